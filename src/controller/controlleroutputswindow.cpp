#include "controlleroutputswindow.h"

#include "devicelink.h"
#include "echoexchange.h"
#include "handlerguard.h"
#include "itemlists.h"
#include "programmegrid.h"
#include "progressinfo.h"
#include "settingsglobals.h"
#include "tcpclient.h"
#include "windowparts.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum Column {
    Number,
    Name,
    Day,
    From,
    To,
    Parameter,
    State,
    Value,
    OnD,
    OffD,
    Bright,
    BrightTime,
    Dimmer,
    DimmerTime,
};

constexpr int OutputCount = ControllerOutputRecord::OutputCount;
constexpr int FirstOutput = ControllerOutputRecord::FirstOutput;
constexpr int ReadAttempts = RetryCount;
constexpr int ReadDataWait = 1000;
constexpr EchoRule OutputEcho{0x10, 0x0A};
constexpr EchoWaits OutputWaits{0, LanReplyWait, 1000, 5};
constexpr std::uint8_t StateOff = 2;
constexpr std::uint8_t ParameterOn = 5;
const QColor NameFill(0x00, 0x80, 0x80);
// Wide enough for a time with seconds in the grid's font.
constexpr int TimeWidth = 76;

std::vector<GridColumn> outputColumns()
{
    GridColumn name = GridColumn::text(QStringLiteral("Output Name"), 100);
    name.fill = NameFill;
    name.bold = true;
    return {
        GridColumn::text(QStringLiteral("No."), 20, false),
        name,
        GridColumn::combo(QStringLiteral("Day of week"), 80, DayList(), 0),
        GridColumn::time(QStringLiteral("From"), TimeWidth),
        GridColumn::time(QStringLiteral("To"), TimeWidth),
        GridColumn::combo(QStringLiteral("Parameter"), 130, ParameterList(), 1),
        GridColumn::combo(QStringLiteral("State"), 50, StateList(), 1),
        GridColumn::number(QStringLiteral("Value"), 40, 0, 0xFFFF),
        GridColumn::number(QStringLiteral("On-d"), 40, 0, 0xFFFF),
        GridColumn::number(QStringLiteral("Off-d"), 40, 0, 0xFFFF),
        GridColumn::number(QStringLiteral("Bright"), 70, 0, 0xFF),
        GridColumn::number(QStringLiteral("Time"), 70, 0, 0xFF),
        GridColumn::number(QStringLiteral("Dimmer"), 70, 0, 0xFF),
        GridColumn::number(QStringLiteral("Time"), 70, 0, 0xFF),
    };
}

record::ClockTime clockTime(QTime time)
{
    return {std::uint8_t(time.hour()), std::uint8_t(time.minute())};
}

} // namespace

TForm6::TForm6(WindowContext context, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(tr("DOVIK Output parameters configuration"));

    auto *panel = new QGroupBox(tr("DOVIK Outputs parameters"), this);
    m_grid = new ProgrammeGrid(outputColumns(), OutputCount, panel);
    m_grid->setObjectName(QStringLiteral("TMSFMXGrid1"));
    m_grid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_grid->setMinimumWidth(m_grid->horizontalHeader()->length() + 2 * m_grid->frameWidth());
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(m_grid);

    QAction *load = makeAction(QStringLiteral("LoadFromDOVIK"), tr("Load from DOVIK"), this);
    m_sentToDovik = makeAction(QStringLiteral("SentToDOVIK"), tr("Sent to DOVIK"), this);
    QAction *reset = makeAction(QStringLiteral("Reset"), tr("Reset"), this);
    QAction *closeForm = makeAction(QStringLiteral("CloseForm"), tr("Close"), this);
    connect(load, &QAction::triggered, this, &TForm6::LoadFromDOVIKExecute);
    connect(m_sentToDovik, &QAction::triggered, this, &TForm6::SentToDOVIKExecute);
    connect(reset, &QAction::triggered, this, &TForm6::ResetExecute);
    connect(closeForm, &QAction::triggered, this, &TForm6::CloseFormExecute);
    m_actions = {load, m_sentToDovik, reset, closeForm};

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttonRow({load, m_sentToDovik, reset, closeForm}, this));
    TableFormat();
    adjustSize();
}

void TForm6::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QWidget::changeEvent(event);
}

void TForm6::FormActivate()
{
    m_context.Timer1.stop();
    TableFormat();
}

void TForm6::TableFormat()
{
    for (int row = 0; row < OutputCount; ++row) {
        const int output = FirstOutput + row;
        m_grid->setText(row, Number, QString::number(output));
        m_grid->setText(row, Name, m_context.settings.OutputNames[std::size_t(output - 1)]);
    }
}

void TForm6::ResetData()
{
    for (int row = 0; row < OutputCount; ++row) {
        m_grid->setCode(row, Day, 0);
        m_grid->setTime(row, From, QTime(0, 0));
        m_grid->setTime(row, To, QTime(23, 59));
        m_grid->setCode(row, Parameter, ParameterOn);
        m_grid->setCode(row, State, StateOff);
        for (int column = Value; column <= DimmerTime; ++column)
            m_grid->setNumber(row, column, 0);
    }
}

void TForm6::ResetExecute()
{
    ResetData();
    m_sentToDovik->setEnabled(true);
}

void TForm6::showRecord(int row, const ControllerOutputRecord &record)
{
    m_grid->setCode(row, Day, record.day);
    m_grid->setTime(row, From, QTime(record.from.hour, record.from.minute));
    m_grid->setTime(row, To, QTime(record.to.hour, record.to.minute));
    m_grid->setCode(row, Parameter, record.parameter);
    m_grid->setCode(row, State, record.state);
    m_grid->setNumber(row, Value, record.value);
    m_grid->setNumber(row, OnD, record.onD);
    m_grid->setNumber(row, OffD, record.offD);
    m_grid->setNumber(row, Bright, record.brightness);
    m_grid->setNumber(row, BrightTime, record.brightnessTime);
    m_grid->setNumber(row, Dimmer, record.dimmer);
    m_grid->setNumber(row, DimmerTime, record.dimmerTime);
}

std::optional<ControllerOutputRecord> TForm6::rowRecord(int row)
{
    for (int column = Day; column <= DimmerTime; ++column) {
        const QString problem = m_grid->cellProblem(row, column);
        if (!problem.isEmpty()) {
            m_context.reportError(tr("Output %1: %2. Outputs from this one on were not sent.")
                                      .arg(FirstOutput + row)
                                      .arg(problem));
            return std::nullopt;
        }
    }
    ControllerOutputRecord record;
    record.output = std::uint8_t(FirstOutput + row);
    record.day = std::uint8_t(*m_grid->code(row, Day));
    record.from = clockTime(*m_grid->time(row, From));
    record.to = clockTime(*m_grid->time(row, To));
    record.parameter = std::uint8_t(*m_grid->code(row, Parameter));
    record.state = std::uint8_t(*m_grid->code(row, State));
    record.value = std::uint16_t(*m_grid->number(row, Value));
    record.onD = std::uint16_t(*m_grid->number(row, OnD));
    record.offD = std::uint16_t(*m_grid->number(row, OffD));
    record.brightness = std::uint8_t(*m_grid->number(row, Bright));
    record.brightnessTime = std::uint8_t(*m_grid->number(row, BrightTime));
    record.dimmer = std::uint8_t(*m_grid->number(row, Dimmer));
    record.dimmerTime = std::uint8_t(*m_grid->number(row, DimmerTime));
    return record;
}

void TForm6::LoadFromDOVIKExecute()
{
    HandlerGuard guard(this);
    QScopedValueRollback exchanging(m_exchanging, true);
    DeviceLink &link = m_context.link;
    TProgressInfoForm1 &progress = m_context.progress;

    m_context.Timer1.stop();
    m_context.Timer2.stop();
    progress.setMaximum(OutputCount);
    progress.Start();
    BusyCommands busy(m_actions);

    TcpClient &lan = link.IdTCPClient1();
    if (lan.isConnected())
        lan.clearInput();
    link.Delay(LanReplyWait);
    std::uint8_t cc = RetryCount;
    if (!guard.windowClosed())
        Read_data_outs(controller::OutputsRead, cc);
    if (guard.windowClosed()) {
        progress.Stop();
        resumePolling();
        return;
    }

    const ReceiveState &rx = link.rx;
    const bool outputsReply = cc < RetryCount && rx.RxValid &&
                              rx.RxFrame[0] == modbus::ControllerSlave && rx.RxFrame[1] == 3 &&
                              rx.RxFrame[2] == OutputCount * ControllerOutputRecord::StoredLength;
    for (int row = 0; row < OutputCount; ++row) {
        progress.setStatusText(tr("Read: Output %1").arg(FirstOutput + row));
        progress.Next();
        if (outputsReply) {
            showRecord(row, ControllerOutputRecord::decode(rx.RxData().subspan(
                                std::size_t(row * ControllerOutputRecord::StoredLength),
                                ControllerOutputRecord::StoredLength)));
        }
    }
    progress.Stop();
    FormActivate();
}

void TForm6::Read_data_outs(const modbus::Frame &buf_Data, std::uint8_t &cc)
{
    HandlerGuard guard(this);
    DeviceLink &link = m_context.link;
    TcpClient &lan = link.IdTCPClient1();
    link.ClearReadModBusBuffer();
    cc = RetryCount;
    link.rx.RxValid = false;
    if (!lan.isConnected() || guard.windowClosed())
        return;

    const QByteArray request = modbus::toByteArray(buf_Data);
    bool dataSeen = false;
    int attempt = 0;
    while (!dataSeen && attempt < ReadAttempts) {
        ++attempt;
        lan.write(request);
        link.Delay(LanReplyWait);
        if (guard.windowClosed())
            return;
        dataSeen = lan.waitForData(ReadDataWait);
    }
    link.rx.RxValid = false;
    // As in every read, data first seen in the last attempt is not taken.
    if (dataSeen && attempt < ReadAttempts && lan.bytesAvailable() > 0)
        link.LanRxChar(controller::OutputsReplyLength);
    cc = link.rx.RxValid ? 0 : RetryCount;
}

EchoResult TForm6::Send_data_outs(const QByteArray &buf_data)
{
    HandlerGuard guard(this);
    return sendUntilEcho(m_context.link, buf_data, OutputEcho, OutputWaits, RetryCount,
                         [&guard] { return guard.windowClosed(); });
}

void TForm6::SentToDOVIKExecute()
{
    HandlerGuard guard(this);
    QScopedValueRollback exchanging(m_exchanging, true);
    DeviceLink &link = m_context.link;
    TProgressInfoForm1 &progress = m_context.progress;
    m_context.Timer1.stop();
    link.SlaveAddress = modbus::ControllerSlave;
    if (!link.IdTCPClient1().isConnected()) {
        m_context.reportError(tr("DOVIK is not connected: no output was sent. Connect to the "
                                 "DOVIK system first."));
        return;
    }

    BusyCommands busy(m_actions);
    progress.setMaximum(OutputCount);
    progress.Start();
    QStringList unconfirmed;
    for (int row = 0; row < OutputCount; ++row) {
        const int output = FirstOutput + row;
        progress.setStatusText(tr("Save: Output %1").arg(output));
        link.Delay(LanReplyWait);
        if (guard.windowClosed())
            break;
        const std::optional<ControllerOutputRecord> record = rowRecord(row);
        if (!record)
            break;
        const EchoResult result = Send_data_outs(controller::outputWriteFrame(*record));
        if (result == EchoResult::Abandoned)
            break;
        if (result == EchoResult::LinkDown) {
            for (int rest = output; rest <= ControllerOutputRecord::LastOutput; ++rest)
                unconfirmed.append(QString::number(rest));
            break;
        }
        if (result == EchoResult::Unconfirmed || result == EchoResult::Busy)
            unconfirmed.append(QString::number(output));
        if (output < ControllerOutputRecord::LastOutput)
            progress.Next();
    }
    progress.Stop();
    if (guard.windowClosed()) {
        resumePolling();
        return;
    }
    if (!unconfirmed.isEmpty()) {
        m_context.reportError(tr("DOVIK did not confirm the programme of output(s) %1.")
                                  .arg(unconfirmed.join(QStringLiteral(", "))));
    }
}

void TForm6::CloseFormExecute()
{
    close();
}

void TForm6::closeEvent(QCloseEvent *event)
{
    if (!m_exchanging)
        resumePolling();
    QWidget::closeEvent(event);
}

void TForm6::resumePolling()
{
    if (!m_context.link.IdTCPClient1().isConnected())
        return;
    m_context.Timer1.start();
    m_context.Timer2.start();
}
