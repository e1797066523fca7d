#include "alertswindow.h"

#include "devicelink.h"
#include "echoexchange.h"
#include "handlerguard.h"
#include "inifile.h"
#include "itemlists.h"
#include "messagesfile.h"
#include "programmegrid.h"
#include "progressinfo.h"
#include "tcpclient.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcAlerts, "corvalen.notifications.alerts")

enum Column {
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
constexpr int ReadDataWait = 500;
constexpr int SendDataWait = 1000;

std::vector<GridColumn> alertColumns()
{
    const QStringList &header = alertTableHeader();
    return {
        GridColumn::text(header[Number], 35),
        GridColumn::text(header[Name], 75),
        GridColumn::combo(header[Parameter], 125, ParameterList(), 1),
        GridColumn::combo(header[Clause], 75, ClauseList(), 1),
        GridColumn::text(header[Value], 50),
        GridColumn::check(header[Bell], 78),
        GridColumn::check(header[Audio], 90),
        GridColumn::check(header[Sms], 40),
        GridColumn::check(header[Email], 48),
        GridColumn::combo(header[Frequency], 75, FrequencyList(), 1),
        GridColumn::check(header[SoftVelm], 70),
        GridColumn::button(header[Test], 50, QStringLiteral("Test")),
    };
}

QString listed(const QList<int> &messages)
{
    QStringList numbers;
    for (const int message : messages)
        numbers.append(QString::number(message));
    return numbers.join(QStringLiteral(", "));
}

} // namespace

TAlertsForm1::TAlertsForm1(WindowContext context, QWidget *owner)
    : PanelWindow(QStringLiteral("Messages settings"), {880, 413}, owner)
    , m_context(std::move(context))
    , m_grid(new ProgrammeGrid(alertColumns(), MessageRows, this))
    , m_status(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Form15"));
    m_grid->setObjectName(QStringLiteral("TMSFMXGrid1"));
    m_status->setObjectName(QStringLiteral("StatusLine"));
    m_status->hide();
    body()->addWidget(m_grid, 1);
    body()->addWidget(m_status);

    connect(addBarAction(QStringLiteral("LoadFromDOVIK"), QStringLiteral("TMSFMXBarButton4"),
                         QStringLiteral("Load from DOVIK")),
            &QAction::triggered, this, &TAlertsForm1::TMSFMXBarButton4Click);
    connect(addBarAction(QStringLiteral("SentToDOVIK"), QStringLiteral("TMSFMXBarButton2"),
                         QStringLiteral("Sent to DOVIK")),
            &QAction::triggered, this, &TAlertsForm1::TMSFMXBarButton2Click);
    connect(addBarAction(QStringLiteral("AddNew"), QStringLiteral("TMSFMXBarButton3"),
                         QStringLiteral("Add new")),
            &QAction::triggered, this, &TAlertsForm1::TMSFMXBarButton3Click);
    connect(addBarAction(QStringLiteral("Save"), QStringLiteral("TMSFMXBarButton5"),
                         QStringLiteral("Save")),
            &QAction::triggered, this, &TAlertsForm1::TMSFMXBarButton5Click);
    connect(addBarAction(QStringLiteral("CloseForm"), QStringLiteral("TMSFMXBarButton1"),
                         QStringLiteral("Close"), true),
            &QAction::triggered, this, &TAlertsForm1::TMSFMXBarButton1Click);

    TableFormat();
    readMessagesFile();
    m_grid->setRowCount(MessageRows);
    m_grid->selectRow(0);
}

void TAlertsForm1::TableFormat()
{
    // The test buttons have nothing to run.
    for (int row = 0; row < m_grid->rowCount(); ++row)
        m_grid->button(row, Test)->setEnabled(false);
}

QString TAlertsForm1::messagesFilePath() const
{
    const QString settingsPath = m_context.OpenIniFile()->path();
    return QFileInfo(settingsPath).dir().filePath(messagesfile::FileName);
}

AlertRow TAlertsForm1::rowAt(int row) const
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

void TAlertsForm1::showRow(int row, const AlertRow &alert)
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

// Lines past the twentieth message are rows an earlier "Add new" saved: they are dropped.
void TAlertsForm1::readMessagesFile()
{
    const QString path = messagesFilePath();
    const messagesfile::ReadResult file = messagesfile::read(path, FileLines);
    QString problem = file.problem;
    if (file.lines) {
        for (const QStringList &line : *file.lines) {
            if (line.size() != AlertRow::ColumnCount) {
                problem = tr("%1 is malformed: a line does not have %2 fields")
                              .arg(path)
                              .arg(AlertRow::ColumnCount);
            }
        }
    }
    if (!problem.isEmpty()) {
        qCWarning(lcAlerts).noquote() << "messages file not read:" << problem;
        m_status->setText(tr("%1. The table starts empty.").arg(problem));
        m_status->show();
        return;
    }
    if (!file.lines)
        return;
    for (qsizetype line = 1; line < file.lines->size(); ++line)
        showRow(int(line - 1), AlertRow::fromFields(file.lines->at(line)));
}

bool TAlertsForm1::saveMessagesFile()
{
    QList<QStringList> lines = {alertTableHeader()};
    for (int row = 0; row < m_grid->rowCount(); ++row)
        lines.append(rowAt(row).fields());
    const QString error = messagesfile::write(messagesFilePath(), lines);
    if (error.isEmpty())
        return true;
    m_context.reportError(tr("The messages were not stored.\n\n%1").arg(error));
    return false;
}

void TAlertsForm1::TMSFMXBarButton3Click()
{
    const int row = m_grid->appendRow();
    m_grid->setText(row, Number, QString::number(row + 1));
    m_grid->button(row, Test)->setEnabled(false);
    m_grid->selectRow(row);
}

void TAlertsForm1::TMSFMXBarButton5Click()
{
    saveMessagesFile();
}

void TAlertsForm1::TMSFMXBarButton1Click()
{
    close();
}

// Load: messages 1 to 20 in turn, until one does not come back as asked.
void TAlertsForm1::TMSFMXBarButton4Click()
{
    HandlerGuard guard(this);
    DeviceLink &link = m_context.link;
    TProgressInfoForm1 &progress = m_context.progress;
    m_context.Timer1.stop();
    m_context.Timer2.stop();
    link.Delay(100);
    if (guard.windowClosed())
        return;
    progress.setMaximum(MessageRows);
    progress.Start();
    // The file keeps the table as it was before the load.
    saveMessagesFile();

    TcpClient &lan = link.IdTCPClient1();
    if (lan.isConnected())
        lan.clearInput();
    link.Delay(LanReplyWait);
    for (int message = 1; message <= MessageRows && !guard.windowClosed(); ++message) {
        progress.setStatusText(QStringLiteral("Load Message %1").arg(message));
        if (!loadMessage(message) || guard.windowClosed())
            break;
        showRow(message - 1, AlertRow::fromRecord(AlertMessageRecord::decode(link.rx.RxData())));
        progress.Next();
    }
    if (!guard.windowClosed())
        m_grid->selectRow(0);
    progress.Stop();
}

// One read request; true when its reply came back whole with the message number asked for.
bool TAlertsForm1::loadMessage(int message)
{
    DeviceLink &link = m_context.link;
    TcpClient &lan = link.IdTCPClient1();
    link.ClearReadModBusBuffer();
    if (!lan.isConnected())
        return false;
    lan.write(modbus::toByteArray(alertframes::readRequest(message)));
    link.Delay(LanReplyWait);

    // The request is not written again; a reply first seen in the last pass is left unread.
    int pass = 0;
    bool dataSeen = false;
    while (!dataSeen && pass < RetryCount) {
        ++pass;
        link.Delay(LanReplyWait);
        dataSeen = lan.waitForData(ReadDataWait);
    }
    link.rx.RxValid = false;
    if (dataSeen && pass < RetryCount)
        link.LanRxChar(alertframes::ReadReplyLength);
    if (!link.rx.RxValid)
        link.reportReplyMissing(TrafficLink::ControllerTcp);
    return link.rx.RxValid && link.rx.RxData()[0] == message;
}

// Send: every complete row of messages 1 to 20, each resent a bounded number of times until
// the controller echoes it.
void TAlertsForm1::TMSFMXBarButton2Click()
{
    HandlerGuard guard(this);
    DeviceLink &link = m_context.link;
    TProgressInfoForm1 &progress = m_context.progress;
    m_context.Timer1.stop();
    link.SlaveAddress = modbus::ControllerSlave;
    progress.setMaximum(MessageRows);
    progress.Start();

    QList<int> unconfirmed;
    QString stoppedBy;
    for (int message = 1; message <= MessageRows; ++message) {
        const AlertRow alert = rowAt(message - 1);
        if (!alert.isComplete()) {
            progress.Next();
            continue;
        }
        const auto record = alert.toRecord(message);
        if (!record) {
            stoppedBy = tr("Message %1 was not sent: its value \"%2\" is not a whole number "
                           "from 0 to 65535.")
                            .arg(QString::number(message), alert.value);
            break;
        }
        progress.setStatusText(QStringLiteral("Save: Message %1").arg(message));
        const EchoResult result =
            sendUntilEcho(link, alertframes::writeRequest(*record),
                          {alertframes::WriteFunction, alertframes::RecordRegisters},
                          {LanReplyWait, LanReplyWait, SendDataWait, RetryCount}, RetryCount,
                          [&guard] { return guard.windowClosed(); });
        if (result == EchoResult::Abandoned) {
            progress.Stop();
            return;
        }
        if (result == EchoResult::LinkDown) {
            stoppedBy =
                tr("DOVIK is not connected: messages from %1 on were not sent.").arg(message);
            break;
        }
        if (result == EchoResult::Unconfirmed || result == EchoResult::Busy)
            unconfirmed.append(message);
        progress.Next();
    }
    progress.Stop();

    QStringList report;
    if (!unconfirmed.isEmpty())
        report.append(tr("DOVIK did not confirm messages %1.").arg(listed(unconfirmed)));
    if (!stoppedBy.isEmpty())
        report.append(stoppedBy);
    qCDebug(lcAlerts) << "messages sent; unconfirmed:" << unconfirmed << stoppedBy;
    if (!report.isEmpty())
        m_context.reportError(report.join(u'\n'));
}
