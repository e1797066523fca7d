#include "meteroutputswindow.h"

#include "clock.h"
#include "devicelink.h"
#include "handlerguard.h"
#include "itemlists.h"
#include "meterexchange.h"
#include "meteroutputtable.h"
#include "programmegrid.h"
#include "progressinfo.h"
#include "serialport.h"
#include "settingsglobals.h"
#include "tcpclient.h"

#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr QRgb NumberFill = 0xFF8FBC8F; // dark sea green
constexpr QRgb NameFill = 0xFF008080;   // teal
constexpr int Columns[] = {TForm4::DayColumn,       TForm4::FromColumn,  TForm4::ToColumn,
                           TForm4::ParameterColumn, TForm4::StateColumn, TForm4::ValueColumn,
                           TForm4::OnDColumn,       TForm4::OffDColumn};

// What Reset puts into the grid: every output on all day, switched by "On - Turn On" with
// the state "Off", except output 4, which follows the water sensor.
constexpr int DefaultParameter = 5;
constexpr int DefaultState = 2;
constexpr int WaterSensorOutput = 4;
constexpr int WaterSensorParameter = 7;
constexpr int WaterSensorState = 1;

// Wide enough for the names, the long time format and the largest numbers at the grid's
// font size.
std::vector<GridColumn> gridColumns()
{
    GridColumn number = GridColumn::text(TForm4::tr("No."), 30, false);
    number.fill = QColor::fromRgba(NumberFill);
    GridColumn name = GridColumn::text(TForm4::tr("Output Name"), 120, false);
    name.fill = QColor::fromRgba(NameFill);
    name.bold = true;
    return {number,
            name,
            GridColumn::combo(TForm4::tr("Day of week"), 90, DayList(), 0),
            GridColumn::time(TForm4::tr("From"), 90),
            GridColumn::time(TForm4::tr("To"), 90),
            GridColumn::combo(TForm4::tr("Parameter"), 150, ParameterList(), 1),
            GridColumn::combo(TForm4::tr("State"), 50, StateList(), 1),
            GridColumn::number(TForm4::tr("Value"), 60, 0, 65535),
            GridColumn::number(TForm4::tr("On-d"), 55, 0, 65535),
            GridColumn::number(TForm4::tr("Off-d"), 55, 0, 65535)};
}

} // namespace

TForm4::TForm4(const WindowContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
    , m_grid(new ProgrammeGrid(gridColumns(), MeterOutputCount, this))
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(tr("VELM Output parameters configuration"));
    m_grid->setObjectName(QStringLiteral("TMSFMXGrid1"));

    auto *panel = new QGroupBox(tr("VELM Outputs parameters"), this);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(m_grid);

    auto *toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_loadFromVelm = addAction("LoadFromVELM", tr("Load from VELM"), &TForm4::LoadFromVELMExecute);
    m_sentToVelm = addAction("SentToVELM", tr("Sent to VELM"), &TForm4::SentToVELMExecute);
    m_reset = addAction("Reset", tr("Reset"), &TForm4::ResetExecute);
    m_formClose = addAction("FormClose", tr("Close"), &TForm4::FormCloseExecute);
    toolBar->addActions({m_loadFromVelm, m_sentToVelm, m_reset});
    auto *spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    toolBar->addAction(m_formClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addWidget(toolBar);
    resize(840, 320);
    if (parent)
        move(parent->window()->frameGeometry().center() - rect().center());

    connect(&m_context.meterOutputs, &MeterOutputTable::readPassEnded, this, [this] {
        showRecords();
        if (!m_sending)
            setActionsEnabled(true);
    });
    TableFormat();
    showRecords();
    if (m_context.meterOutputs.MeterOutputsReadPending) {
        for (QAction *action : {m_loadFromVelm, m_sentToVelm, m_reset})
            action->setEnabled(false);
    }
}

QAction *TForm4::addAction(const char *name, const QString &text, void (TForm4::*handler)())
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1StringView(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TForm4::setActionsEnabled(bool enabled)
{
    for (QAction *action : {m_loadFromVelm, m_sentToVelm, m_reset, m_formClose})
        action->setEnabled(enabled);
}

bool TForm4::linkUp() const
{
    return m_context.link.ComPort1().isOpen() || m_context.link.IdTCPClient1().isConnected();
}

void TForm4::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QWidget::changeEvent(event);
}

void TForm4::FormActivate()
{
    TableFormat();
    // While a read is pending the tick still belongs to the read pass, which ends the
    // request itself.
    if (m_context.meterOutputs.MeterOutputsReadPending)
        return;
    if (!m_sending)
        setActionsEnabled(true);
    m_context.PollFlag = true;
}

void TForm4::TableFormat()
{
    for (int n = 1; n <= MeterOutputCount; ++n) {
        m_grid->setText(n - 1, NumberColumn, QString::number(n));
        m_grid->setText(n - 1, NameColumn, m_context.settings.OutputNames.at(std::size_t(n - 1)));
    }
}

void TForm4::showRecords()
{
    for (int n = 1; n <= MeterOutputCount; ++n) {
        const MeterOutput &output = m_context.meterOutputs.output(n);
        if (output.Number != n)
            continue;
        const int row = n - 1;
        m_grid->setCode(row, DayColumn, output.Day);
        m_grid->setTime(row, FromColumn, QTime(output.FromHour, output.FromMinute));
        m_grid->setTime(row, ToColumn, QTime(output.ToHour, output.ToMinute));
        m_grid->setCode(row, ParameterColumn, output.Parameter);
        m_grid->setCode(row, StateColumn, output.State);
        m_grid->setNumber(row, ValueColumn, output.Value);
        m_grid->setNumber(row, OnDColumn, output.OnD);
        m_grid->setNumber(row, OffDColumn, output.OffD);
    }
}

void TForm4::LoadFromVELMExecute()
{
    m_context.Timer1.start();
    MeterOutputTable &table = m_context.meterOutputs;
    if (table.MeterOutputsReadPending)
        return;
    m_context.PollFlag = false;
    table.MeterOutputsReadPending = true;
    for (QAction *action : {m_loadFromVelm, m_sentToVelm, m_reset})
        action->setEnabled(false);
    m_context.progress.setMaximum(MeterOutputCount);
    m_context.progress.Start();
}

std::optional<MeterOutput> TForm4::recordFromRow(int n, QString &problem) const
{
    const int row = n - 1;
    for (const int column : Columns) {
        const QString cell = m_grid->cellProblem(row, column);
        if (!cell.isEmpty()) {
            problem = tr("Output %1 was not sent: %2.").arg(n).arg(cell);
            return std::nullopt;
        }
    }
    const QTime from = *m_grid->time(row, FromColumn);
    const QTime to = *m_grid->time(row, ToColumn);
    MeterOutput output;
    output.Number = std::uint8_t(n);
    output.Day = std::uint8_t(*m_grid->code(row, DayColumn));
    output.FromHour = std::uint8_t(from.hour());
    output.FromMinute = std::uint8_t(from.minute());
    output.ToHour = std::uint8_t(to.hour());
    output.ToMinute = std::uint8_t(to.minute());
    output.Parameter = std::uint8_t(*m_grid->code(row, ParameterColumn));
    output.State = std::uint8_t(*m_grid->code(row, StateColumn));
    output.Value = std::uint16_t(*m_grid->number(row, ValueColumn));
    output.OnD = std::uint16_t(*m_grid->number(row, OnDColumn));
    output.OffD = std::uint16_t(*m_grid->number(row, OffDColumn));
    return output;
}

void TForm4::SentToVELMExecute()
{
    DeviceLink &link = m_context.link;
    if (!linkUp() || deferWhileBusy(link, this, &TForm4::SentToVELMExecute))
        return;
    HandlerGuard guard(this);
    m_sending = true;
    setActionsEnabled(false);
    const QString problem = sendRows(guard);
    if (guard.windowClosed())
        return;
    m_sending = false;
    setActionsEnabled(true);
    if (!problem.isEmpty())
        m_context.reportError(problem);
}

QString TForm4::sendRows(const HandlerGuard &guard)
{
    DeviceLink &link = m_context.link;
    const LinkClaim claim(link);
    m_context.Timer1.stop();
    link.SlaveAddress = modbus::MeterSlave;
    m_context.progress.setMaximum(MeterOutputCount);
    m_context.progress.Start();

    QString problem;
    for (int n = 1; n <= MeterOutputCount; ++n) {
        m_context.progress.setStatusText(tr("Save: Output %1").arg(n));
        link.Delay(LanReplyWait);
        if (guard.windowClosed())
            break;
        const std::optional<MeterOutput> output = recordFromRow(n, problem);
        if (!output)
            break;
        m_context.meterOutputs.output(n) = *output;
        writeMeterOutput(link, n, *output);
        if (guard.windowClosed())
            break;
        m_context.progress.Next();
    }

    if (linkUp() && !link.clock().waitsAbandoned())
        m_context.Timer1.start();
    m_context.progress.Stop();
    return problem;
}

void TForm4::ResetExecute()
{
    ResetData();
}

void TForm4::ResetData()
{
    m_reset->setEnabled(true);
    for (int n = 1; n <= MeterOutputCount; ++n) {
        MeterOutput &output = m_context.meterOutputs.output(n);
        output = MeterOutput{};
        // Only output 1 keeps its record shown; the others wait for the next read.
        output.Number = n == 1 ? 1 : 0;
        output.ToHour = 23;
        output.ToMinute = 59;
        output.Parameter = DefaultParameter;
        output.State = 1;

        const int row = n - 1;
        const bool waterSensor = n == WaterSensorOutput;
        m_grid->setCode(row, DayColumn, 0);
        m_grid->setText(row, FromColumn, QStringLiteral("00:00"));
        m_grid->setText(row, ToColumn, QStringLiteral("23:59"));
        m_grid->setCode(row, ParameterColumn,
                        waterSensor ? WaterSensorParameter : DefaultParameter);
        m_grid->setCode(row, StateColumn, waterSensor ? WaterSensorState : DefaultState);
        for (const int column : {ValueColumn, OnDColumn, OffDColumn})
            m_grid->setNumber(row, column, 0);
    }
    m_sentToVelm->setEnabled(linkUp());
    m_loadFromVelm->setEnabled(linkUp());
    m_formClose->setEnabled(true);
}

void TForm4::FormCloseExecute()
{
    close();
}
