#include "mainwindow.h"
#include "measurementlog.h"
#include "programversion.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "settingspath.h"

#include <QApplication>
#include <QDateTime>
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
    mainWindow.setMeasurementLog(
        std::make_unique<MeasurementLog>(MeasurementLog::defaultFolder(), clock,
                                         QDateTime::currentMSecsSinceEpoch() - clock.elapsedMs()));
    mainWindow.show();
    qCDebug(lcStartup) << "main window shown after" << started.elapsed() << "ms";
    return app.exec();
}
