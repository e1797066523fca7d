#include "mainwindow.h"
#include "programversion.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "settingspath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStartup, "corvalen.startup", QtWarningMsg)

int main(int argc, char **argv)
{
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvalen"));
    QCoreApplication::setApplicationVersion(QLatin1StringView(ProgramVersion));

    RealClock clock;
    TForm1 mainWindow(makeQtDeviceLink(clock), settingsFolder());
    mainWindow.show();
    qCDebug(lcStartup) << "main window shown after" << started.elapsed() << "ms";
    return app.exec();
}
