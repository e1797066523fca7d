#include "mainwindow.h"
#include "measurementlog.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "settingspath.h"
#include "startoptions.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStartup, "corvalen.startup", QtWarningMsg)

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/corvalen-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char **argv)
{
    ignoreFileSizeSignal();
    QElapsedTimer started;
    started.start();
    nameApplication();
    StartOptions options;
    {
        // The line is judged before the window system starts, so help, the version and a
        // mistaken option are printed on a console without a display too.
        const QCoreApplication console(argc, argv);
        options = parseStartOptions(console.arguments(),
                                    {settingsFolder(), MeasurementLog::defaultFolder()});
    }
    if (options.action != StartOptions::Action::Run)
        return finishWithText(options);

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvalen.Corvalen"));
    QApplication::setWindowIcon(programIcon());

    RealClock clock;
    MainWindow mainWindow(makeQtDeviceLink(clock), options.settingsFolder);
    mainWindow.setMeasurementLog(std::make_unique<MeasurementLog>(
        options.logFolder, clock, QDateTime::currentMSecsSinceEpoch() - clock.elapsedMs()));
    // Other windows, or a command waiting inside one, must not keep the program running.
    QObject::connect(&mainWindow, &MainWindow::closing, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow.show();
    qCDebug(lcStartup) << "main window shown after" << started.elapsed() << "ms";
    return app.exec();
}
