#include "mainwindow.h"
#include "measurementlog.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "settingspath.h"
#include "startoptions.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>

#include <functional>

Q_LOGGING_CATEGORY(lcStartup, "corvalen.startup", QtWarningMsg)

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/corvalen-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Runs its work once, in the event loop's turn after the window's first paint, or after
// LatestMs should the window not be painted (shown minimized, say). What the first sight of
// the window does not need waits until it is up.
class AfterFirstPaint final : public QObject
{
public:
    static constexpr int LatestMs = 1000;

    AfterFirstPaint(QWidget &window, std::function<void()> work)
        : QObject(&window)
        , m_work(std::move(work))
    {
        window.installEventFilter(this);
        QTimer::singleShot(LatestMs, this, &AfterFirstPaint::run);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            qCDebug(lcStartup) << "main window painted";
            watched->removeEventFilter(this);
            // Queued: the paint is flushed to the screen first.
            QMetaObject::invokeMethod(this, &AfterFirstPaint::run, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void run()
    {
        if (m_work)
            std::exchange(m_work, {})();
        deleteLater();
    }

    std::function<void()> m_work;
};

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

    RealClock clock;
    MainWindow mainWindow(makeQtDeviceLink(clock), options.settingsFolder);
    // Decoding the icon's pictures and opening the log's database wait for the first paint.
    new AfterFirstPaint(mainWindow, [&mainWindow, &clock, &options, &started] {
        QApplication::setWindowIcon(programIcon());
        mainWindow.setMeasurementLog(std::make_unique<MeasurementLog>(
            options.logFolder, clock, QDateTime::currentMSecsSinceEpoch() - clock.elapsedMs()));
        qCDebug(lcStartup) << "measurement log open after" << started.elapsed() << "ms";
    });
    // Other windows, or a command waiting inside one, must not keep the program running.
    QObject::connect(&mainWindow, &MainWindow::closing, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow.show();
    qCDebug(lcStartup) << "main window shown after" << started.elapsed() << "ms";
    return app.exec();
}
