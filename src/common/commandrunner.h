#pragma once

#include "devicelink.h"
#include "poller.h"
#include "windowcontext.h"

#include <functional>
#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class CommandRunner;

// How polling goes on once a command has ended. While it waits and runs, polling is off.
enum class PollingAfter {
    // Timer1 stays off until something switches it on again.
    Off,
    // Timer1 on, whatever the links.
    On,
    // Timer1 on while the meter's port or the controller's link is up, off otherwise.
    OnIfLinkUp,
    // Timer1 and Timer2 on while a link is up, both off otherwise.
    BothIfLinkUp,
    // Timer1 on while the controller's link is up, off otherwise.
    OnIfLanUp,
    // The timers keep the state they had.
    AsItWas,
};

// A command given to a device, as its body sees it while it runs: the link it holds, the
// progress window, and what is to be told to the user once it has ended.
class DeviceCommand
{
    Q_DECLARE_TR_FUNCTIONS(DeviceCommand)

public:
    LinkSession &link() const { return m_session; }
    QCoro::Task<Reply> exchange(Route route, QByteArray request, Expect expect,
                                ExchangePolicy policy) const
    {
        return m_session.exchange(route, std::move(request), expect, policy);
    }

    // The window was closed or the program is closing: every wait of the command ends at
    // once and every exchange reports ExchangeFailure::Abandoned. The command says what it
    // did not send (report()) and returns.
    bool stopped() const { return m_session.cancelled(); }

    // Refuses the command when `route` is down, telling the user which device is not
    // connected and what was therefore not sent.
    bool needs(Route route);
    // Tells the user `text` once the command has ended, in the main window when its own
    // window was closed meanwhile.
    void report(const QString &text);
    bool reported() const { return !m_reports.isEmpty(); }
    // Tells the user briefly, once the command has ended, that it did what it was for; told
    // only when the command reported no error and was not stopped.
    void reportSuccess(const QString &text) { m_success = text; }

    // Advances the progress window, showing `status` when one is given.
    void step(const QString &status = {});
    void setStatus(const QString &status);
    void setProgressMaximum(int steps);

private:
    friend class CommandRunner;
    DeviceCommand(CommandRunner &runner, LinkSession &session);

    CommandRunner &m_runner;
    LinkSession &m_session;
    QStringList m_reports;
    QString m_success;
};

// The one way a window's command talks to a device. Each window has one runner for its
// device commands. run() takes the link, or puts the command off until the link is free,
// saying so in the progress window; holds polling off while the command waits and runs and
// switches it as the command says at the end; disables the window's commands (and Escape)
// until the end, so a second click starts nothing; and tells the user what the command
// reported once the link is free again. The body is a coroutine that runs on while the
// event loop goes on. Closing the window, or destroying the runner, cancels the command at
// its current wait: the body runs to its end there and then, and the runner gives back the
// link, the pause of polling, the window's commands and Escape before the window goes.
//
// The body gets the values to send from its captures: take them from the window when the
// user clicks, not when the body runs. The runner keeps the body alive until it ends, so a
// body may be a lambda coroutine with captures.
class CommandRunner : public QObject
{
    Q_OBJECT
public:
    struct Command
    {
        // What the command sends or fetches, for the messages that refuse it ("the date").
        QString what = QString();
        // The progress window's steps; it stays hidden with `showsProgress` false.
        int steps = 1;
        bool showsProgress = true;
        PollingAfter after = PollingAfter::AsItWas;
        // The display refresh (Timer2) stops when the command is given and stays off.
        bool stopsRefresh = false;
        // Runs in place of the next poll cycle instead of as soon as the link is free.
        bool atNextPollTick = false;
        std::function<QCoro::Task<>(DeviceCommand &)> body;
    };

    // `commands` (actions or buttons) are disabled while a command is under way.
    CommandRunner(QWidget *window, WindowContext context, QList<QObject *> commands = {});
    ~CommandRunner() override;

    // Starts `command`, now or once the link is free. False, starting nothing, while another
    // command of this window is under way or the program is closing.
    bool run(Command command);
    bool busy() const { return m_command != nullptr; }
    // True while the command waits for the link or for its poll tick.
    bool waiting() const { return m_command && !m_running; }

    // The text the progress window shows while a command waits for the link.
    static QString waitingText();

signals:
    // A command ended (done, refused or abandoned); its reports have been shown.
    void finished();
    // A command ended as it should and said so (DeviceCommand::reportSuccess()); emitted
    // before finished(). The window context's reportSuccess tells the user.
    void succeeded(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class DeviceCommand;

    void tryStart();
    QCoro::Task<> runTaken(LinkSession session);
    QCoro::Task<> execute(LinkSession &session);
    void finish();
    // Ends the command that runs at its current wait, or drops the one that waits.
    void cancel();
    void applyPollingRule(PollingAfter after);
    void setCommandsEnabled(bool enabled);
    bool windowClosed() const;

    QPointer<QWidget> m_window;
    WindowContext m_context;
    QList<QPointer<QObject>> m_commands;
    std::unique_ptr<Command> m_command;
    Poller::Pause m_pause;
    QStringList m_reports;
    QString m_success;
    bool m_running = false;
    bool m_ran = false;
    bool m_progressShown = false;
    bool m_cancelled = false;
};
