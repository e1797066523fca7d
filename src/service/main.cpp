// corvalen-service: polls one setup's devices without a window, keeps its measurement log and
// publishes its values, until SIGTERM or SIGINT.
#include "measurementlog.h"
#include "monitoringservice.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "settingspath.h"
#include "startoptions.h"
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstring>

int main(int argc, char **argv)
{
    ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    nameApplication();
    const StartOptions options = parseStartOptions(
        app.arguments(), {settingsFolder(), MeasurementLog::defaultFolder()},
        {QStringLiteral("corvalen-service"),
         QCoreApplication::translate(
             "StartOptions", "Polls one setup's devices without a window; logs and publishes "
                             "their values.")});
    if (options.action != StartOptions::Action::Run)
        return finishWithText(options);

    // Before the clock, the log and the publisher start threads of their own.
    TerminationSignals termination;
    if (!termination.isValid()) {
        qCCritical(lcService).noquote() << "cannot watch for SIGTERM:" << termination.errorString();
        return 1;
    }
    RealClock clock;
    auto log = std::make_unique<MeasurementLog>(
        options.logFolder, clock, QDateTime::currentMSecsSinceEpoch() - clock.elapsedMs());
    MonitoringService service(makeQtDeviceLink(clock), options.settingsFolder, std::move(log));
    QObject::connect(&termination, &TerminationSignals::received, &app, [&](int signalNumber) {
        qCInfo(lcService).noquote() << "ending on" << strsignal(signalNumber);
        service.stop();
        QCoreApplication::quit();
    });
    service.start();
    const int status = app.exec();
    return service.finishLog() ? status : 1;
}
