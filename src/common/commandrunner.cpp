/*
 * Runs one device command per window over a shared link. run() either asks the poller for its next
 * pass or calls tryStart(), which takes the link or waits for its freed signal. Both paths reach
 * execute(), which runs the body with a DeviceCommand that gathers reports and a success text.
 * finish() is the single end point: it drops the command, stops progress, applies the polling
 * rule, releases the polling pause, enables the window's commands again and shows the result.
 * cancel() either wakes the clock so a running body ends at its next wait, or unhooks a waiting
 * command and finishes it directly.
 */
#include "commandrunner.h"

#include "clock.h"
#include "progressinfo.h"
#include "windowhabits.h"

#include <QEvent>
#include <QWidget>

DeviceCommand::DeviceCommand(CommandRunner &runner, LinkSession &session)
    : m_runner(runner)
    , m_session(session)
{}

bool DeviceCommand::needs(Route route)
{
    // A route that is up accepts the command; otherwise the message names the device and `what`,
    // and the method returns false.
    if (m_session.isUp(route))
        return true;
    const QString what = m_runner.m_command->what;
    switch (route) {
    case Route::MeterPort:
        report(tr("VELM is not connected: %1 was not sent. Connect to the VELM first.").arg(what));
        break;
    case Route::ControllerLan:
        report(tr("DOVIK is not connected: %1 was not sent. Connect to the DOVIK system first.")
                   .arg(what));
        break;
    case Route::ControllerUsb:
        report(tr("The DOVIK's USB port %1 is not open: %2 was not sent.")
                   .arg(m_session.link().portName(route), what));
        break;
    }
    return false;
}

void DeviceCommand::report(const QString &text)
{
    m_reports.append(text);
}

void DeviceCommand::step(const QString &status)
{
    if (!status.isEmpty())
        setStatus(status);
    // The progress bar advances even when no status text is given.
    m_runner.m_context.progress.Next();
}

void DeviceCommand::setStatus(const QString &status)
{
    m_runner.m_context.progress.setStatusText(status);
}

void DeviceCommand::setProgressMaximum(int steps)
{
    m_runner.m_context.progress.setMaximum(steps);
}

CommandRunner::CommandRunner(QWidget *window, WindowContext context, QList<QObject *> commands)
    : QObject(window)
    , m_window(window)
    , m_context(std::move(context))
{
    for (QObject *command : commands)
        m_commands.append(command);
    // The context's reportSuccess receives the text of every succeeded() emission.
    connect(this, &CommandRunner::succeeded, this, m_context.reportSuccess);
    // Closing the window ends its command.
    window->installEventFilter(this);
}

bool CommandRunner::eventFilter(QObject *watched, QEvent *event)
{
    // A close with a command pending cancels it; the event is still passed on, so the close goes
    // ahead.
    if (watched == m_window && event->type() == QEvent::Close && m_command)
        cancel();
    return QObject::eventFilter(watched, event);
}

CommandRunner::~CommandRunner()
{
    cancel();
}

void CommandRunner::cancel()
{
    if (!m_command)
        return;
    if (m_running) {
        // Every wait of the command sees the cancel and ends at once, so the body runs to
        // its end inside this wake and finish() has run when it returns.
        m_cancelled = true;
        m_context.link.clock().wake();
        // A command still present means the wake did not carry the body through to finish().
        if (m_command)
            qCWarning(lcLink) << "a cancelled command did not end at once";
        return;
    }
    // A waiting command may be hooked to the link's freed signal or to the poller's pass; both
    // hooks are removed so neither can start it after it is dropped.
    disconnect(&m_context.link, &DeviceLink::freed, this, &CommandRunner::tryStart);
    if (m_command->atNextPollTick) {
        disconnect(&m_context.poller, &Poller::passEnded, this, &CommandRunner::finish);
        m_context.poller.cancelPass();
    }
    finish();
}

QString CommandRunner::waitingText()
{
    return tr("Waiting for the poll cycle...");
}

bool CommandRunner::run(Command command)
{
    // Refused while a command is waiting or running, or once the clock abandons waits.
    if (m_command || m_context.link.clock().waitsAbandoned())
        return false;
    m_command = std::make_unique<Command>(std::move(command));
    m_reports.clear();
    m_success.clear();
    m_ran = false;
    m_cancelled = false;
    setCommandsEnabled(false);
    // The pause handle holds polling off until finish() releases it.
    m_pause = m_context.poller.pause();
    if (m_command->stopsRefresh)
        m_context.poller.setRefreshing(false);

    if (m_command->atNextPollTick) {
        const bool asked =
            m_context.poller.requestPass([this](LinkSession &session) { return execute(session); });
        // On refusal, everything run() set up is undone, leaving the runner idle.
        if (!asked) {
            // Another window's pass is waiting for the same tick.
            m_command.reset();
            m_pause.release();
            setCommandsEnabled(true);
            return false;
        }
        // The progress window is up from the request to the end of the pass.
        m_context.progress.setMaximum(m_command->steps);
        m_context.progress.Start();
        m_progressShown = true;
        connect(&m_context.poller, &Poller::passEnded, this, &CommandRunner::finish,
                Qt::SingleShotConnection);
        return true;
    }
    tryStart();
    return true;
}

void CommandRunner::tryStart()
{
    if (!m_command || m_running)
        return;
    // When waits are abandoned, the waiting command is dropped instead of taking the link.
    if (m_context.link.clock().waitsAbandoned()) {
        finish();
        return;
    }
    std::optional<LinkSession> session = m_context.link.take();
    if (!session) {
        if (!m_progressShown) {
            m_context.progress.setMaximum(m_command->steps);
            m_context.progress.Start();
            m_progressShown = true;
        }
        m_context.progress.setStatusText(waitingText());
        // UniqueConnection keeps repeated calls from stacking hooks; queued delivery runs tryStart
        // only after the freed emission has returned; single shot fires it once.
        connect(&m_context.link, &DeviceLink::freed, this, &CommandRunner::tryStart,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection |
                                   Qt::UniqueConnection));
        return;
    }
    runTaken(std::move(*session));
}

QCoro::Task<> CommandRunner::runTaken(LinkSession session)
{
    // The session is a by-value parameter, so it lives in the coroutine frame across the co_await.
    co_await execute(session);
    // The link is given back before the reports are shown.
    session.release();
    finish();
}

QCoro::Task<> CommandRunner::execute(LinkSession &session)
{
    m_running = true;
    m_ran = true;
    ProgressWindow &progress = m_context.progress;
    if (m_command->showsProgress) {
        progress.setMaximum(m_command->steps);
        // A poll-tick command already started the progress window in run().
        if (!m_command->atNextPollTick)
            progress.Start();
        m_progressShown = true;
    } else if (m_progressShown) {
        progress.Stop();
        m_progressShown = false;
    }
    // From here on, the session counts as cancelled once the window is gone or cancel() sets the
    // flag, so the body's waits end.
    session.cancelAlsoWhen([this] { return windowClosed(); });
    DeviceCommand command(*this, session);
    co_await m_command->body(command);
    m_reports.append(command.m_reports);
    // A success text counts only if the body reported nothing and was not stopped.
    if (command.m_reports.isEmpty() && !command.stopped())
        m_success = command.m_success;
}

void CommandRunner::finish()
{
    if (!m_command)
        return;
    // Moving the command out first makes any later or re-entrant call return at the guard above.
    const std::unique_ptr<Command> command = std::move(m_command);
    m_running = false;
    if (m_progressShown) {
        m_context.progress.Stop();
        m_progressShown = false;
    }
    // While closing, polling is left alone and nothing is shown to the user.
    const bool closing = m_context.link.clock().waitsAbandoned();
    // A command dropped before it ran leaves the timers as they were.
    if (m_ran && !closing)
        applyPollingRule(command->after);
    m_pause.release();
    // Given back whether or not the window was closed: a window that is only hidden comes
    // back with them.
    setCommandsEnabled(true);
    if (!closing && !m_reports.isEmpty())
        m_context.reportError(m_reports.join(u'\n'));
    else if (!closing && !m_success.isEmpty())
        emit succeeded(m_success);
    m_reports.clear();
    m_success.clear();
    m_cancelled = false;
    emit finished();
}

void CommandRunner::applyPollingRule(PollingAfter after)
{
    const DeviceLink &link = m_context.link;
    // Either the meter port or the controller LAN counts as a link being up; the controller's USB
    // route does not.
    const bool linkUp = link.isUp(Route::MeterPort) || link.isUp(Route::ControllerLan);
    Poller &poller = m_context.poller;
    switch (after) {
    case PollingAfter::Off:
        poller.setPolling(false);
        break;
    case PollingAfter::On:
        poller.setPolling(true);
        break;
    case PollingAfter::OnIfLinkUp:
        poller.setPolling(linkUp);
        break;
    case PollingAfter::BothIfLinkUp:
        poller.setTimers(linkUp);
        break;
    case PollingAfter::OnIfLanUp:
        poller.setPolling(link.isUp(Route::ControllerLan));
        break;
    case PollingAfter::AsItWas:
        break;
    }
}

void CommandRunner::setCommandsEnabled(bool enabled)
{
    for (const QPointer<QObject> &command : std::as_const(m_commands)) {
        // QPointer becomes null once an action or button is deleted, so deleted ones are skipped.
        if (command)
            command->setProperty("enabled", enabled);
    }
    if (!m_window)
        return;
    // Only a WindowHabits that is a direct child of the window is switched.
    if (auto *habits = m_window->findChild<WindowHabits *>(QString(), Qt::FindDirectChildrenOnly))
        habits->setEscapeCloses(enabled);
}

bool CommandRunner::windowClosed() const
{
    // A null m_window means the window has been destroyed.
    return m_cancelled || !m_window;
}
