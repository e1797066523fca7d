/*
 * Shows the controller's twenty alert messages as grid rows, mirrors them in a file beside the
 * settings file, and moves them to and from the controller through a CommandRunner. The
 * constructor fills the grid from the file. Load first saves the table to that file, then reads
 * messages 1 to 20 one request at a time into rows 0 to 19. Send takes the complete rows as
 * records at the click and writes them one by one, waiting for each echo. rowAt and showRow are
 * the bridges between grid cells and AlertRow.
 */
#include "alertswindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "inifile.h"
#include "itemlists.h"
#include "messagesfile.h"
#include "programmegrid.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcAlerts, "corvalen.notifications.alerts")

enum Column {
    // These positions must match the order of alertTableHeader, from which alertColumns picks its
    // titles, and of AlertRow::fields.
    Number,
    Name,
    Parameter,
    Clause,
    Value,
    Bell,
    Audio,
    Sms,
    Email,
    Frequency,
    SoftVelm,
    Test,
};

constexpr int MessageRows = alertframes::MessageCount;
// The header line and one line per message.
constexpr qsizetype FileLines = MessageRows + 1;
// The controller confirms a write by echoing function 16 with the count of 10 registers.
constexpr Expect MessageEcho =
    Expect::echo(alertframes::WriteFunction, alertframes::RecordRegisters);

QString messagesFilePath(const WindowContext &context)
{
    const QString settingsPath = context.openIniFile()->path();
    // The file is placed in the settings file's directory.
    return QFileInfo(settingsPath).dir().filePath(messagesfile::FileName);
}

std::vector<GridColumn> alertColumns()
{
    const QStringList &header = alertTableHeader();
    return {
        GridColumn::text(header[Number], 35),
        GridColumn::text(header[Name], 75),
        GridColumn::combo(header[Parameter], 125, ParameterList(), 1),
        GridColumn::combo(header[Clause], 75, ClauseList(), 1),
        GridColumn::number(header[Value], 50, 0, 0xFFFF),
        GridColumn::check(header[Bell], 78),
        GridColumn::check(header[Audio], 90),
        GridColumn::check(header[Sms], 40),
        GridColumn::check(header[Email], 48),
        GridColumn::combo(header[Frequency], 75, FrequencyList(), 1),
        GridColumn::check(header[SoftVelm], 70),
        GridColumn::button(header[Test], 50, QStringLiteral("Test")),
    };
}

// Runs of consecutive messages are shown as ranges: "1, 5-20".
QString listed(const QList<int> &messages)
{
    QStringList parts;
    // Each pass extends last while the next number is one more, then emits one item: [1, 5, 6, 7]
    // gives "1, 5-7".
    for (qsizetype first = 0; first < messages.size();) {
        qsizetype last = first;
        while (last + 1 < messages.size() && messages[last + 1] == messages[last] + 1)
            ++last;
        parts.append(last == first
                         ? QString::number(messages[first])
                         : QStringLiteral("%1-%2").arg(messages[first]).arg(messages[last]));
        first = last + 1;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

AlertMessagesWindow::AlertMessagesWindow(WindowContext context, QWidget *owner)
    : PanelWindow(QStringLiteral("Messages settings"), {880, 413}, owner)
    , m_context(std::move(context))
    , m_file(messagesFilePath(m_context), FileLines, AlertRow::ColumnCount)
    , m_grid(new ProgrammeGrid(alertColumns(), MessageRows, this))
{
    setWindowTitle(QStringLiteral("Form15"));
    m_grid->setObjectName(QStringLiteral("TMSFMXGrid1"));
    body()->addWidget(m_grid, 1);

    QAction *load =
        addBarAction(QStringLiteral("LoadFromDOVIK"), QStringLiteral("TMSFMXBarButton4"),
                     QStringLiteral("Load from DOVIK"));
    QAction *send = addBarAction(QStringLiteral("SentToDOVIK"), QStringLiteral("TMSFMXBarButton2"),
                                 QStringLiteral("Sent to DOVIK"));
    connect(load, &QAction::triggered, this, &AlertMessagesWindow::loadMessages);
    connect(send, &QAction::triggered, this, &AlertMessagesWindow::sendMessages);
    connect(addBarAction(QStringLiteral("AddNew"), QStringLiteral("TMSFMXBarButton3"),
                         QStringLiteral("Add new")),
            &QAction::triggered, this, &AlertMessagesWindow::addMessage);
    connect(addBarAction(QStringLiteral("Save"), QStringLiteral("TMSFMXBarButton5"),
                         QStringLiteral("Save")),
            &QAction::triggered, this, &AlertMessagesWindow::saveMessages);
    connect(addBarAction(QStringLiteral("CloseForm"), QStringLiteral("TMSFMXBarButton1"),
                         QStringLiteral("Close"), true),
            &QAction::triggered, this, &AlertMessagesWindow::closeWindow);
    m_commands = new CommandRunner(this, m_context, {load, send});

    // The test buttons are disabled first and the file then fills the rows; the table ends with
    // exactly MessageRows rows.
    disableTestButtons();
    readMessagesFile();
    m_grid->setRowCount(MessageRows);
    m_grid->selectRow(0);
}

void AlertMessagesWindow::disableTestButtons()
{
    // The test buttons have nothing to run.
    for (int row = 0; row < m_grid->rowCount(); ++row)
        m_grid->button(row, Test)->setEnabled(false);
}

// Combo cells are read as their shown text, and AlertRow turns that text into a code.
AlertRow AlertMessagesWindow::rowAt(int row) const
{
    AlertRow alert;
    alert.number = m_grid->text(row, Number);
    alert.name = m_grid->text(row, Name);
    alert.parameter = m_grid->text(row, Parameter);
    alert.clause = m_grid->text(row, Clause);
    alert.value = m_grid->text(row, Value);
    alert.bell = m_grid->isChecked(row, Bell);
    alert.audio = m_grid->isChecked(row, Audio);
    alert.sms = m_grid->isChecked(row, Sms);
    alert.email = m_grid->isChecked(row, Email);
    alert.frequency = m_grid->text(row, Frequency);
    alert.softVelm = m_grid->isChecked(row, SoftVelm);
    return alert;
}

// Every column but Test is written, so a row filled from a loaded record replaces any edits it
// held.
void AlertMessagesWindow::showRow(int row, const AlertRow &alert)
{
    m_grid->setText(row, Number, alert.number);
    m_grid->setText(row, Name, alert.name);
    m_grid->setText(row, Parameter, alert.parameter);
    m_grid->setText(row, Clause, alert.clause);
    m_grid->setText(row, Value, alert.value);
    m_grid->setChecked(row, Bell, alert.bell);
    m_grid->setChecked(row, Audio, alert.audio);
    m_grid->setChecked(row, Sms, alert.sms);
    m_grid->setChecked(row, Email, alert.email);
    m_grid->setText(row, Frequency, alert.frequency);
    m_grid->setChecked(row, SoftVelm, alert.softVelm);
}

// Lines past the twentieth message are rows an earlier "Add new" saved: they are dropped. The
// header line names the columns the table has anyway.
void AlertMessagesWindow::readMessagesFile()
{
    const QList<messagesfile::Line> lines = m_file.read();
    bool anyRow = false;
    for (qsizetype line = 1; line < lines.size(); ++line) {
        if (const auto &fields = lines[line].fields) {
            showRow(int(line - 1), AlertRow::fromFields(*fields));
            anyRow = true;
        }
    }
    // An empty problem means the file was read whole, and no status is shown.
    if (m_file.problem().isEmpty())
        return;
    qCWarning(lcAlerts).noquote() << "messages file not read whole:" << m_file.problem();
    QString status = anyRow ? tr("%1. The other rows were read.").arg(m_file.problem())
                            : tr("%1. The table starts empty.").arg(m_file.problem());
    if (m_file.keepsCopy())
        status += u' ' + tr("Saving the table first keeps a copy of the file as it is.");
    showStatus(status);
}

QString AlertMessagesWindow::saveMessagesFile()
{
    QList<QStringList> lines = {alertTableHeader()};
    for (int row = 0; row < m_grid->rowCount(); ++row)
        lines.append(rowAt(row).fields());
    // Read before the write, which may change it; the kept-copy status is shown only when the file
    // as read needed keeping and a copy name came back.
    const bool keepsCopy = m_file.keepsCopy();
    const QString error = m_file.write(lines);
    if (keepsCopy && !m_file.keptCopy().isEmpty()) {
        qCWarning(lcAlerts).noquote() << "messages file as it was kept as" << m_file.keptCopy();
        showStatus(
            tr("%1. The file as it was is kept as %2.").arg(m_file.problem(), m_file.keptCopy()));
    }
    if (error.isEmpty())
        return {};
    return tr("The messages were not stored.\n\n%1").arg(error);
}

void AlertMessagesWindow::addMessage()
{
    // The new row is numbered one past its index, so a 21st row gets "21".
    const int row = m_grid->appendRow();
    m_grid->setText(row, Number, QString::number(row + 1));
    m_grid->button(row, Test)->setEnabled(false);
    m_grid->selectRow(row);
}

void AlertMessagesWindow::saveMessages()
{
    if (const QString error = saveMessagesFile(); !error.isEmpty())
        m_context.reportError(error);
}

void AlertMessagesWindow::closeWindow()
{
    close();
}

// Load: messages 1 to 20 in turn, until one does not come back as asked.
void AlertMessagesWindow::loadMessages()
{
    // The file keeps the table as it was before the load.
    const QString saveError = saveMessagesFile();
    // The save runs at the click, and its error is captured by value and reported through the
    // command alongside the load's results.
    m_commands->run({.what = tr("the request for the messages"),
                     .steps = MessageRows,
                     .after = PollingAfter::Off,
                     .stopsRefresh = true,
                     .body = [this, saveError](DeviceCommand &command) -> QCoro::Task<> {
                         if (!saveError.isEmpty())
                             command.report(saveError);
                         co_await fetchMessages(command);
                     }});
}

QCoro::Task<> AlertMessagesWindow::fetchMessages(DeviceCommand &command)
{
    // Without the controller route nothing is requested, and the table stays as it was.
    if (!command.needs(Route::ControllerLan))
        co_return;
    for (int message = 1; message <= MessageRows; ++message) {
        command.setStatus(QStringLiteral("Load Message %1").arg(message));
        const Reply reply = co_await fetchMessage(command, message);
        // A stop while fetching message 7 reports "Messages 7-20"; a stop while fetching message
        // 20 uses the singular text.
        if (command.stopped()) {
            // The window is closing, perhaps being destroyed: nothing of it is touched.
            command.report(message == MessageRows
                               ? tr("Message %1 was not loaded from DOVIK.").arg(message)
                               : tr("Messages %1-%2 were not loaded from DOVIK.")
                                     .arg(message)
                                     .arg(MessageRows));
            co_return;
        }
        if (!reply) {
            // writes == 0 means the request never went out because the link was already down; a
            // link lost after sending is reported as no answer.
            if (reply.failure == ExchangeFailure::LinkDown && reply.writes == 0)
                command.report(tr("The link to DOVIK was lost: messages from %1 on were not "
                                  "loaded.")
                                   .arg(message));
            else
                command.report(tr("DOVIK did not answer the request for message %1: messages "
                                  "from %1 on were not loaded.")
                                   .arg(message));
            // A failed message ends the load: earlier rows keep what was loaded, and later rows
            // keep what they showed.
            break;
        }
        // Message k fills row k - 1, the row rowAt reads back as message k.
        showRow(message - 1, AlertRow::fromRecord(AlertMessageRecord::decode(reply.data())));
        command.step();
        // Success is reported only once all twenty messages have come back.
        if (message == MessageRows)
            command.reportSuccess(tr("%1 messages loaded from DOVIK").arg(MessageRows));
    }
    // Reached after a full or a failed load, but not after a stop, when the window may be gone.
    m_grid->selectRow(0);
}

QCoro::Task<Reply> AlertMessagesWindow::fetchMessage(DeviceCommand &command, int message)
{
    Reply reply = co_await command.link().read(
        Route::ControllerLan, alertframes::readRequest(message), policy::AlertMessageRead);
    // A reply for another message does not count.
    if (reply && reply.data()[0] != message)
        reply.failure = ExchangeFailure::Unanswered;
    co_return reply;
}

// Send: every complete row of messages 1 to 20, each resent a bounded number of times until
// the controller echoes it.
void AlertMessagesWindow::sendMessages()
{
    // The rows as they are at the click: the send may wait for the poll cycle to end.
    std::vector<std::pair<int, AlertMessageRecord>> records;
    QString stoppedBy;
    for (int message = 1; message <= MessageRows; ++message) {
        const AlertRow alert = rowAt(message - 1);
        // Incomplete rows are skipped without a message, and their numbers are left out of the
        // send.
        if (!alert.isComplete())
            continue;
        const auto record = alert.toRecord(message);
        // The first bad value stops the collection; the records gathered before it are still sent,
        // and this text is reported after them.
        if (!record) {
            stoppedBy = tr("Message %1 was not sent: its value \"%2\" is not a whole number "
                           "from 0 to 65535.")
                            .arg(QString::number(message), alert.value);
            break;
        }
        records.emplace_back(message, *record);
    }
    m_commands->run({.what = tr("the list of messages"),
                     .steps = MessageRows,
                     .after = PollingAfter::Off,
                     .body = [records, stoppedBy](DeviceCommand &command) -> QCoro::Task<> {
                         co_await writeMessages(command, records, stoppedBy);
                     }});
}

QCoro::Task<>
AlertMessagesWindow::writeMessages(DeviceCommand &command,
                                   std::vector<std::pair<int, AlertMessageRecord>> records,
                                   QString stoppedBy)
{
    if (!command.needs(Route::ControllerLan))
        co_return;
    QList<int> unconfirmed;
    QList<int> unsent;
    QString stopped = std::move(stoppedBy);
    // next is the first message whose progress step is still due: with records for 2 and 5, steps
    // are taken for 1, then 2, then 3 and 4, then 5.
    int next = 1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto &[message, record] = records[i];
        // Incomplete rows before this one are skipped, and still advance the progress.
        for (; next < message; ++next)
            command.step();
        next = message + 1;
        command.setStatus(QStringLiteral("Save: Message %1").arg(message));
        const Reply reply =
            co_await command.exchange(Route::ControllerLan, alertframes::writeRequest(record),
                                      MessageEcho, policy::RecordWrite);
        if (reply.failure == ExchangeFailure::Abandoned) {
            // The window was closed: a message already written went unconfirmed, and the
            // ones after it were never written.
            if (reply.writes > 0)
                unconfirmed.append(message);
            // With records 3, 4 and 6, abandoned at 4 after it was written: 4 is unconfirmed and 6
            // is unsent; abandoned before the write: 4 and 6 are unsent.
            for (std::size_t rest = reply.writes > 0 ? i + 1 : i; rest < records.size(); ++rest)
                unsent.append(records[rest].first);
            break;
        }
        if (reply.failure == ExchangeFailure::LinkDown) {
            if (reply.writes > 0)
                unconfirmed.append(message);
            stopped = tr("The link to DOVIK was lost: messages from %1 on were not sent.")
                          .arg(reply.writes > 0 ? message + 1 : message);
            break;
        }
        // Any other failure marks the message unconfirmed, but the send goes on to the next one.
        if (!reply)
            unconfirmed.append(message);
        command.step();
    }
    // Reports come in a fixed order: unconfirmed messages, then why the send stopped, then what
    // was not sent.
    if (!unconfirmed.isEmpty())
        command.report(tr("DOVIK did not confirm messages %1.").arg(listed(unconfirmed)));
    if (!stopped.isEmpty())
        command.report(stopped);
    if (!unsent.isEmpty())
        command.report(unsent.size() == 1
                           ? tr("Message %1 was not sent to DOVIK.").arg(unsent.front())
                           : tr("Messages %1 were not sent to DOVIK.").arg(listed(unsent)));
    qCDebug(lcAlerts) << "messages sent; unconfirmed:" << unconfirmed << stopped
                      << "not sent:" << unsent;
    // Success needs no earlier report and at least one record, so an empty send reports nothing
    // here.
    if (!command.reported() && !records.empty())
        command.reportSuccess(tr("%1 messages sent to DOVIK and confirmed").arg(records.size()));
}
