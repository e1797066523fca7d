#include "meteroutputswindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "itemlists.h"
#include "meterexchange.h"
#include "meteroutputsreadpass.h"
#include "meteroutputtable.h"
#include "programmegrid.h"
#include "settingsglobals.h"

#include <memory>
#include <QAction>
#include <QEvent>
#include <QVBoxLayout>

namespace {

constexpr QRgb NumberFill = 0xFF8FBC8F; // dark sea green
constexpr QRgb NameFill = 0xFF008080;   // teal
constexpr int Columns[] = {
    MeterOutputProgrammesWindow::DayColumn,   MeterOutputProgrammesWindow::FromColumn,
    MeterOutputProgrammesWindow::ToColumn,    MeterOutputProgrammesWindow::ParameterColumn,
    MeterOutputProgrammesWindow::StateColumn, MeterOutputProgrammesWindow::ValueColumn,
    MeterOutputProgrammesWindow::OnDColumn,   MeterOutputProgrammesWindow::OffDColumn};

// What Reset puts into the grid: every output on all day, switched by "On - Turn On" with
// the state "Off", except output 4, which follows the water sensor.
constexpr std::uint8_t DefaultParameter = 5;
constexpr std::uint8_t DefaultState = 2;
constexpr int WaterSensorOutput = 4;
constexpr std::uint8_t WaterSensorParameter = 7;
constexpr std::uint8_t WaterSensorState = 1;
// The state Reset gives output 1's record.
constexpr std::uint8_t MeterDefaultState = 1;

// Wide enough for the names, the long time format and the largest numbers at the grid's
// font size.
std::vector<GridColumn> gridColumns()
{
    GridColumn number = GridColumn::text(MeterOutputProgrammesWindow::tr("No."), 30, false);
    number.fill = QColor::fromRgba(NumberFill);
    GridColumn name = GridColumn::text(MeterOutputProgrammesWindow::tr("Output Name"), 120, false);
    name.fill = QColor::fromRgba(NameFill);
    name.bold = true;
    return {
        number,
        name,
        GridColumn::combo(MeterOutputProgrammesWindow::tr("Day of week"), 90, DayList(), 0),
        GridColumn::time(MeterOutputProgrammesWindow::tr("From"), 90),
        GridColumn::time(MeterOutputProgrammesWindow::tr("To"), 90),
        GridColumn::combo(MeterOutputProgrammesWindow::tr("Parameter"), 150, ParameterList(), 1),
        GridColumn::combo(MeterOutputProgrammesWindow::tr("State"), 50, StateList(), 1),
        GridColumn::number(MeterOutputProgrammesWindow::tr("Value"), 60, 0, 65535),
        GridColumn::number(MeterOutputProgrammesWindow::tr("On-d"), 55, 0, 65535),
        GridColumn::number(MeterOutputProgrammesWindow::tr("Off-d"), 55, 0, 65535)};
}

// Writes each record, in order, until its echo comes. `problem` names the row that stopped
// the records taken at the click.
QCoro::Task<> sendRows(DeviceCommand &command, MeterOutputTable &table,
                       std::vector<MeterOutput> outputs, QString problem)
{
    LinkSession &link = command.link();
    if (!link.isUp(Route::ControllerLan) && !command.needs(Route::MeterPort))
        co_return;
    QStringList unconfirmed;
    QStringList unsent;
    std::optional<int> firstNotSent;
    for (const MeterOutput &output : outputs) {
        const int n = output.Number;
        command.setStatus(MeterOutputProgrammesWindow::tr("Save: Output %1").arg(n));
        const MeterOutputWrite write = co_await writeMeterOutput(link, n, output);
        if (write.abandoned) {
            // A record already written may have reached the meter; the rest were not sent.
            if (write.sent)
                unconfirmed.append(QString::number(n));
            firstNotSent = write.sent ? n + 1 : n;
            break;
        }
        table.output(n) = output;
        if (!write.sent)
            unsent.append(QString::number(n));
        else if (!write.confirmed)
            unconfirmed.append(QString::number(n));
        command.step();
    }
    if (!unconfirmed.isEmpty()) {
        command.report(
            MeterOutputProgrammesWindow::tr("VELM did not confirm the programme of output(s) %1.")
                .arg(unconfirmed.join(QStringLiteral(", "))));
    }
    if (!unsent.isEmpty()) {
        command.report(MeterOutputProgrammesWindow::tr(
                           "The link to VELM was lost: output(s) %1 were not sent.")
                           .arg(unsent.join(QStringLiteral(", "))));
    }
    const int last = outputs.empty() ? 0 : outputs.back().Number;
    if (firstNotSent && *firstNotSent == last) {
        command.report(
            MeterOutputProgrammesWindow::tr("Output %1 was not sent to VELM.").arg(last));
    } else if (firstNotSent && *firstNotSent < last) {
        command.report(MeterOutputProgrammesWindow::tr("Outputs %1-%2 were not sent to VELM.")
                           .arg(*firstNotSent)
                           .arg(last));
    }
    if (!problem.isEmpty())
        command.report(problem);
    if (!command.reported()) {
        command.reportSuccess(
            MeterOutputProgrammesWindow::tr("%1 output programmes sent to VELM and confirmed")
                .arg(outputs.size()));
    }
}

} // namespace

MeterOutputProgrammesWindow::MeterOutputProgrammesWindow(const WindowContext &context,
                                                         QWidget *parent)
    : PanelWindow(tr("VELM Outputs parameters"), {840, 320}, parent)
    , m_context(context)
    , m_grid(new ProgrammeGrid(gridColumns(), MeterOutputCount, this))
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(tr("VELM Output parameters configuration"));
    m_grid->setObjectName(QStringLiteral("TMSFMXGrid1"));
    body()->addWidget(m_grid);

    m_load =
        addAction("LoadFromVELM", tr("Load from VELM"), &MeterOutputProgrammesWindow::loadOutputs);
    m_send = addAction("SentToVELM", tr("Sent to VELM"), &MeterOutputProgrammesWindow::sendOutputs);
    m_reset = addAction("Reset", tr("Reset"), &MeterOutputProgrammesWindow::resetTable);
    m_close = addBarAction(QStringLiteral("FormClose"), QStringLiteral("FormCloseButton"),
                           tr("Close"), true);
    connect(m_close, &QAction::triggered, this, &MeterOutputProgrammesWindow::closeWindow);

    m_commands = new CommandRunner(this, m_context, {m_load, m_send, m_reset, m_close});
    connect(&m_context.meterOutputs, &MeterOutputTable::readPassEnded, this,
            &MeterOutputProgrammesWindow::showRecords);
    showOutputNames();
    showRecords();
    // Another window's read waits for its tick or runs: this one's commands wait with it.
    if (m_context.meterOutputs.MeterOutputsReadPending()) {
        for (QAction *action : {m_load, m_send, m_reset})
            action->setEnabled(false);
        connect(
            &m_context.meterOutputs, &MeterOutputTable::readRequestEnded, this,
            [this] {
                for (QAction *action : {m_load, m_send, m_reset})
                    action->setEnabled(true);
            },
            Qt::SingleShotConnection);
    }
}

QAction *MeterOutputProgrammesWindow::addAction(const char *name, const QString &text,
                                                void (MeterOutputProgrammesWindow::*handler)())
{
    const QString actionName = QLatin1StringView(name);
    QAction *action = addBarAction(actionName, actionName + QStringLiteral("Button"), text);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

bool MeterOutputProgrammesWindow::linkUp() const
{
    return m_context.link.isUp(Route::MeterPort) || m_context.link.isUp(Route::ControllerLan);
}

void MeterOutputProgrammesWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        showTable();
    PanelWindow::changeEvent(event);
}

void MeterOutputProgrammesWindow::showTable()
{
    showOutputNames();
    // While a read waits for its tick or runs, its pass shows the records and gives the tick
    // back itself.
    if (m_context.meterOutputs.MeterOutputsReadPending())
        return;
    // What the user typed and has not sent yet stays: switching to another window and back
    // must not undo it.
    for (int n = 1; n <= MeterOutputCount; ++n) {
        if (!m_grid->isRowEdited(n - 1))
            showRecord(n);
    }
    // The commands come back on, unless a send under way still holds them off.
    if (!m_commands->busy()) {
        for (QAction *action : {m_load, m_send, m_reset, m_close})
            action->setEnabled(true);
    }
    m_context.poller.setPollFlag(true);
}

void MeterOutputProgrammesWindow::showOutputNames()
{
    for (int n = 1; n <= MeterOutputCount; ++n) {
        m_grid->setText(n - 1, NumberColumn, QString::number(n));
        m_grid->setText(n - 1, NameColumn, m_context.settings.OutputNames.at(std::size_t(n - 1)));
    }
}

void MeterOutputProgrammesWindow::showRecords()
{
    for (int n = 1; n <= MeterOutputCount; ++n)
        showRecord(n);
    m_grid->forgetEdits();
}

void MeterOutputProgrammesWindow::showRecord(int n)
{
    const MeterOutput &output = m_context.meterOutputs.output(n);
    if (output.Number != n)
        return;
    const int row = n - 1;
    m_grid->setCode(row, DayColumn, output.Day);
    m_grid->setClockTime(row, FromColumn, {output.FromHour, output.FromMinute});
    m_grid->setClockTime(row, ToColumn, {output.ToHour, output.ToMinute});
    m_grid->setCode(row, ParameterColumn, output.Parameter);
    m_grid->setCode(row, StateColumn, output.State);
    m_grid->setNumber(row, ValueColumn, output.Value);
    m_grid->setNumber(row, OnDColumn, output.OnD);
    m_grid->setNumber(row, OffDColumn, output.OffD);
}

void MeterOutputProgrammesWindow::loadOutputs()
{
    MeterOutputTable &table = m_context.meterOutputs;
    if (table.MeterOutputsReadPending())
        return;
    // Held by the command: it goes with it, whether the pass ran or not.
    auto pending = std::make_shared<MeterOutputTable::PendingRead>(table);
    const bool asked = m_commands->run(
        {.what = tr("the request for the outputs' programmes"),
         .steps = MeterOutputCount + 1,
         .after = PollingAfter::OnIfLinkUp,
         .atNextPollTick = true,
         .body = [&table, pending](DeviceCommand &command) -> QCoro::Task<> {
             if (!command.link().isUp(Route::ControllerLan) && !command.needs(Route::MeterPort))
                 co_return;
             co_await runMeterOutputsReadPass(command, table);
             // An output that did not answer is left out of the table without a report.
             int loaded = 0;
             for (int n = 1; n <= MeterOutputCount; ++n)
                 loaded += table.output(n).Number == n ? 1 : 0;
             if (!command.reported() && loaded > 0)
                 command.reportSuccess(tr("%1 output programmes loaded from VELM").arg(loaded));
         }});
    // The window may still be closed while the read waits for its tick.
    if (asked)
        m_close->setEnabled(true);
}

std::optional<MeterOutput> MeterOutputProgrammesWindow::recordFromRow(int n, QString &problem) const
{
    const int row = n - 1;
    for (const int column : Columns) {
        const QString cell = m_grid->cellProblem(row, column);
        if (!cell.isEmpty()) {
            problem = tr("Output %1 was not sent: %2.").arg(n).arg(cell);
            return std::nullopt;
        }
    }
    const record::ClockTime from = *m_grid->clockTime(row, FromColumn);
    const record::ClockTime to = *m_grid->clockTime(row, ToColumn);
    MeterOutput output;
    output.Number = std::uint8_t(n);
    output.Day = std::uint8_t(*m_grid->code(row, DayColumn));
    output.FromHour = from.hour;
    output.FromMinute = from.minute;
    output.ToHour = to.hour;
    output.ToMinute = to.minute;
    output.Parameter = std::uint8_t(*m_grid->code(row, ParameterColumn));
    output.State = std::uint8_t(*m_grid->code(row, StateColumn));
    output.Value = std::uint16_t(*m_grid->number(row, ValueColumn));
    output.OnD = std::uint16_t(*m_grid->number(row, OnDColumn));
    output.OffD = std::uint16_t(*m_grid->number(row, OffDColumn));
    return output;
}

void MeterOutputProgrammesWindow::sendOutputs()
{
    // The rows as they are at the click: the send may wait for the poll cycle to end.
    std::vector<MeterOutput> outputs;
    QString problem;
    for (int n = 1; n <= MeterOutputCount; ++n) {
        const std::optional<MeterOutput> output = recordFromRow(n, problem);
        if (!output)
            break;
        outputs.push_back(*output);
    }
    m_commands->run(
        {.what = tr("the outputs' programme"),
         .steps = MeterOutputCount,
         .after = PollingAfter::OnIfLinkUp,
         .body = [&table = m_context.meterOutputs, outputs, problem](DeviceCommand &command) {
             return sendRows(command, table, outputs, problem);
         }});
}

void MeterOutputProgrammesWindow::resetTable()
{
    m_reset->setEnabled(true);
    for (int n = 1; n <= MeterOutputCount; ++n) {
        const bool waterSensor = n == WaterSensorOutput;
        MeterOutput shown;
        shown.Number = std::uint8_t(n);
        shown.ToHour = 23;
        shown.ToMinute = 59;
        shown.Parameter = waterSensor ? WaterSensorParameter : DefaultParameter;
        shown.State = waterSensor ? WaterSensorState : DefaultState;
        // Output 1's record takes the meter's own defaults, which its row shows once the
        // window is activated again; the others keep what their rows show, so that a
        // window opened later shows the same.
        MeterOutput &record = m_context.meterOutputs.output(n);
        record = shown;
        if (n == 1)
            record.State = MeterDefaultState;

        const int row = n - 1;
        m_grid->setCode(row, DayColumn, shown.Day);
        m_grid->setText(row, FromColumn, QStringLiteral("00:00"));
        m_grid->setText(row, ToColumn, QStringLiteral("23:59"));
        m_grid->setCode(row, ParameterColumn, shown.Parameter);
        m_grid->setCode(row, StateColumn, shown.State);
        for (const int column : {ValueColumn, OnDColumn, OffDColumn})
            m_grid->setNumber(row, column, 0);
    }
    m_grid->forgetEdits();
    m_send->setEnabled(linkUp());
    m_load->setEnabled(linkUp());
    m_close->setEnabled(true);
}

void MeterOutputProgrammesWindow::closeWindow()
{
    close();
}
