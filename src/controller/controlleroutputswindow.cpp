/*
 * Window that shows outputs 7 to 14 in a ProgrammeGrid, one row per output, and moves their
 * programmes to and from the controller through a CommandRunner. Load reads every record in one
 * request and shows each 20-byte slice with showRecord. Send turns the rows into records with
 * rowRecord at the moment of the click and writes them one frame each, gathering the outputs that
 * went unconfirmed or unsent into reports. A poller pause is held from construction until
 * closeEvent, which also restores the polling timers.
 */
#include "controlleroutputswindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "itemlists.h"
#include "programmegrid.h"
#include "settingsglobals.h"
#include "windowhabits.h"
#include "windowparts.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

// The enum order must match outputColumns, because the loops run over the ranges Day to DimmerTime
// and Value to DimmerTime.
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
// The two numbers agree with the function 16 and the 10 announced registers of outputWriteFrame.
constexpr Expect OutputEcho = Expect::echo(0x10, 0x0A);
constexpr std::uint8_t StateOff = 2;
constexpr std::uint8_t ParameterOn = 5;
const QColor NameFill(0x00, 0x80, 0x80);
// Wide enough for a time with seconds in the grid's font.
constexpr int TimeWidth = 76;

// The last argument of each combo column is 0 for Day and 1 for Parameter and State, matching the
// record, whose day is a list position and whose parameter and state are positions plus 1. The
// numeric limits match the width of the record field each column fills: 16 bits for Value, On-d
// and Off-d, and 8 bits for the rest.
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

} // namespace

ControllerOutputsWindow::ControllerOutputsWindow(WindowContext context, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(tr("DOVIK Output parameters configuration"));

    auto *panel = new QGroupBox(tr("DOVIK Outputs parameters"), this);
    m_grid = new ProgrammeGrid(outputColumns(), OutputCount, panel);
    m_grid->setObjectName(QStringLiteral("TMSFMXGrid1"));
    m_grid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The minimum width is the header's total length plus the frame on both sides, so every column
    // fits without a horizontal scroll.
    m_grid->setMinimumWidth(m_grid->horizontalHeader()->length() + 2 * m_grid->frameWidth());
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(m_grid);

    QAction *load = makeAction(QStringLiteral("LoadFromDOVIK"), tr("Load from DOVIK"), this);
    m_send = makeAction(QStringLiteral("SentToDOVIK"), tr("Sent to DOVIK"), this);
    QAction *reset = makeAction(QStringLiteral("Reset"), tr("Reset"), this);
    QAction *closeForm = makeAction(QStringLiteral("CloseForm"), tr("Close"), this);
    connect(load, &QAction::triggered, this, &ControllerOutputsWindow::loadOutputs);
    connect(m_send, &QAction::triggered, this, &ControllerOutputsWindow::sendOutputs);
    connect(reset, &QAction::triggered, this, &ControllerOutputsWindow::resetTable);
    connect(closeForm, &QAction::triggered, this, &ControllerOutputsWindow::closeWindow);
    m_commands = new CommandRunner(this, m_context, {load, m_send, reset, closeForm});
    // The pause lives in the window until closeEvent releases it.
    m_openPause = m_context.poller.pause();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttonRow({load, m_send, reset, closeForm}, this));
    // Only the number and name columns are filled; the programme cells stay empty until a load or
    // a reset.
    showOutputNames();
    adjustSize();
    (new WindowHabits(this))->setCloseAction(closeForm);
}

void ControllerOutputsWindow::changeEvent(QEvent *event)
{
    // Each time the window becomes active again, polling is switched off and the names are re-read
    // from the settings.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        pausePollingAndShowNames();
    QWidget::changeEvent(event);
}

void ControllerOutputsWindow::pausePollingAndShowNames()
{
    m_context.poller.setPolling(false);
    showOutputNames();
}

void ControllerOutputsWindow::showOutputNames()
{
    for (int row = 0; row < OutputCount; ++row) {
        const int output = FirstOutput + row;
        m_grid->setText(row, Number, QString::number(output));
        // OutputNames counts from output 1, so output n sits at n − 1: output 7 reads entry 6.
        m_grid->setText(row, Name, m_context.settings.OutputNames[std::size_t(output - 1)]);
    }
}

void ControllerOutputsWindow::fillDefaults()
{
    for (int row = 0; row < OutputCount; ++row) {
        m_grid->setCode(row, Day, 0);
        m_grid->setTime(row, From, QTime(0, 0));
        m_grid->setTime(row, To, QTime(23, 59));
        m_grid->setCode(row, Parameter, ParameterOn);
        m_grid->setCode(row, State, StateOff);
        // The range relies on Value to DimmerTime being contiguous in the enum.
        for (int column = Value; column <= DimmerTime; ++column)
            m_grid->setNumber(row, column, 0);
    }
}

void ControllerOutputsWindow::resetTable()
{
    fillDefaults();
    // The Send action is enabled after a reset whatever state it was in before.
    m_send->setEnabled(true);
}

void ControllerOutputsWindow::showRecord(int row, const ControllerOutputRecord &record)
{
    m_grid->setCode(row, Day, record.day);
    m_grid->setClockTime(row, From, record.from);
    m_grid->setClockTime(row, To, record.to);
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

std::optional<ControllerOutputRecord> ControllerOutputsWindow::rowRecord(int row,
                                                                         QString &problem) const
{
    // Every editable cell of the row is checked before any is read, so the dereferences below only
    // touch cells with no problem. The message says that this row and later rows were not sent,
    // because sendOutputs stops at the first bad row.
    for (int column = Day; column <= DimmerTime; ++column) {
        const QString cell = m_grid->cellProblem(row, column);
        if (!cell.isEmpty()) {
            problem = tr("Output %1: %2. Outputs from this one on were not sent.")
                          .arg(FirstOutput + row)
                          .arg(cell);
            return std::nullopt;
        }
    }
    ControllerOutputRecord record;
    record.output = std::uint8_t(FirstOutput + row);
    record.day = std::uint8_t(*m_grid->code(row, Day));
    record.from = *m_grid->clockTime(row, From);
    record.to = *m_grid->clockTime(row, To);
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

void ControllerOutputsWindow::loadOutputs()
{
    m_commands->run({.what = tr("the request for the outputs' programme"),
                     .steps = OutputCount,
                     .after = PollingAfter::Off,
                     .stopsRefresh = true,
                     .body = [this](DeviceCommand &command) {
                         return fetchOutputs(command);
                     }});
}

QCoro::Task<> ControllerOutputsWindow::fetchOutputs(DeviceCommand &command)
{
    // Nothing is read when the command cannot use the controller LAN route.
    if (!command.needs(Route::ControllerLan))
        co_return;
    const Reply reply = co_await readOutputsBlock(command.link());
    // A stopped command leaves the grid as it was and only reports.
    if (command.stopped()) {
        command.report(tr("The outputs' programme was not loaded from DOVIK."));
        co_return;
    }
    for (int row = 0; row < OutputCount; ++row) {
        command.step(tr("Read: Output %1").arg(FirstOutput + row));
        // The step advances for every row even without a reply, so the progress still reaches its
        // end. Row r starts at byte r × 20 of the reply data, so row 2 starts at byte 40.
        if (reply) {
            showRecord(row, ControllerOutputRecord::decode(reply.data().subspan(
                                std::size_t(row * ControllerOutputRecord::StoredLength),
                                ControllerOutputRecord::StoredLength)));
        }
    }
    if (reply)
        command.reportSuccess(tr("%1 outputs loaded from DOVIK").arg(OutputCount));
    else
        command.report(tr("DOVIK did not answer: the outputs' programme was not loaded."));
    // Polling is switched off again and the names refreshed, as on activation.
    pausePollingAndShowNames();
}

QCoro::Task<Reply> ControllerOutputsWindow::readOutputsBlock(LinkSession &link)
{
    return link.read(Route::ControllerLan, controller::OutputsRead, policy::ControllerOutputsRead);
}

QCoro::Task<Reply> ControllerOutputsWindow::writeOutputFrame(LinkSession &link, QByteArray frame)
{
    return link.exchange(Route::ControllerLan, std::move(frame), OutputEcho,
                         policy::ControllerOutputWrite);
}

void ControllerOutputsWindow::sendOutputs()
{
    // The rows as they are at the click: the send may wait for the poll cycle to end.
    std::vector<ControllerOutputRecord> records;
    QString problem;
    // The loop stops at the first row with a problem. records holds the rows before it and problem
    // holds its message, and both are copied into the body. If row 0 is bad, nothing is written
    // and only the problem is reported.
    for (int row = 0; row < OutputCount; ++row) {
        const std::optional<ControllerOutputRecord> record = rowRecord(row, problem);
        if (!record)
            break;
        records.push_back(*record);
    }
    m_commands->run({.what = tr("the outputs' programme"),
                     .steps = OutputCount,
                     .after = PollingAfter::Off,
                     .body = [this, records, problem](DeviceCommand &command) {
                         return writeOutputs(command, records, problem);
                     }});
}

QCoro::Task<> ControllerOutputsWindow::writeOutputs(DeviceCommand &command,
                                                    std::vector<ControllerOutputRecord> records,
                                                    QString problem)
{
    if (!command.needs(Route::ControllerLan))
        co_return;
    QStringList unconfirmed;
    QStringList unsent;
    // The first output left out when the window was closed; 0 while none was.
    int leftFrom = 0;
    // Records run in output order from 7, so the output after this one is output + 1.
    for (const ControllerOutputRecord &record : records) {
        const int output = record.output;
        command.setStatus(tr("Save: Output %1").arg(output));
        const Reply reply =
            co_await writeOutputFrame(command.link(), controller::outputWriteFrame(record));
        // Abandoned is the case where the window was closed. If the frame was written at least
        // once, this output counts as unconfirmed and the remainder starts after it; otherwise the
        // remainder starts at it. If output 10 was written once before abandonment out of eight
        // records, 10 is unconfirmed and outputs 11-14 are reported as not sent.
        if (reply.failure == ExchangeFailure::Abandoned) {
            if (reply.writes > 0)
                unconfirmed.append(QString::number(output));
            leftFrom = reply.writes > 0 ? output + 1 : output;
            break;
        }
        // When the link is lost, the current output is unconfirmed if it was written and unsent if
        // it was not, and every later output in records is unsent. With records 7 to 12 and the
        // loss at 9 before any write, 9, 10, 11 and 12 are unsent.
        if (reply.failure == ExchangeFailure::LinkDown) {
            (reply.writes > 0 ? unconfirmed : unsent).append(QString::number(output));
            for (int rest = output + 1; rest < FirstOutput + int(records.size()); ++rest)
                unsent.append(QString::number(rest));
            break;
        }
        // Any other failure marks only this output as unconfirmed, and the loop goes on to the
        // next one.
        if (!reply)
            unconfirmed.append(QString::number(output));
        // No step is added after output 14.
        if (output < ControllerOutputRecord::LastOutput)
            command.step();
    }
    if (!unconfirmed.isEmpty()) {
        command.report(tr("DOVIK did not confirm the programme of output(s) %1.")
                           .arg(unconfirmed.join(QStringLiteral(", "))));
    }
    if (!unsent.isEmpty()) {
        command.report(tr("The link to DOVIK was lost: output(s) %1 were not sent.")
                           .arg(unsent.join(QStringLiteral(", "))));
    }
    // leftFrom above the last record's output means the record written when the window closed was
    // the last one, so nothing is reported. leftFrom 14 with last 14 takes the singular message.
    if (const int last = records.empty() ? 0 : records.back().output;
        leftFrom > 0 && leftFrom <= last) {
        command.report(leftFrom == last
                           ? tr("Output %1 was not sent to DOVIK.").arg(last)
                           : tr("Outputs %1-%2 were not sent to DOVIK.").arg(leftFrom).arg(last));
    }
    // The row problem is reported after the results of the rows that were sent.
    if (!problem.isEmpty())
        command.report(problem);
    // Success is reported only when nothing above was reported.
    if (!command.reported())
        command.reportSuccess(tr("%1 outputs sent to DOVIK and confirmed").arg(records.size()));
}

void ControllerOutputsWindow::closeWindow()
{
    close();
}

void ControllerOutputsWindow::closeEvent(QCloseEvent *event)
{
    // The close has already ended a command under way and switched polling as its end says;
    // polling now comes back as closing says.
    m_context.poller.setTimers(m_context.link.isUp(Route::ControllerLan));
    m_openPause.release();
    QWidget::closeEvent(event);
}
