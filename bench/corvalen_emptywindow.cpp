// An empty main window: the yardstick that Corvalen's start-up is timed against, started and
// watched the same way.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    return QApplication::exec();
}
