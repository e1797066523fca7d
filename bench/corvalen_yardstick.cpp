// The windows that Corvalen's start-up is timed against, started and watched the same way: an
// empty main window, or with --label a main window showing one QLabel, which also loads a font
// and lays out and draws text, as every real window does.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (QApplication::arguments().contains(QStringLiteral("--label")))
        window.setCentralWidget(new QLabel(QStringLiteral("Corvalen"), &window));
    window.show();
    return QApplication::exec();
}
