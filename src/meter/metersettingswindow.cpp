/*
 * Reads the meter's clock and stored settings over its serial port into editors, and sends the
 * editors' date and time back to the meter. Every exchange runs as a command through the window's
 * CommandRunner: loadSettings reads the ten registers in turn and shows them only when all of them
 * came, while sendDate and sendTime build one request each and share sendClock. The twelve corner
 * buttons and three bar actions are created in the constructor and then wired to a few handlers.
 * enableCommands sets which bar actions are on, each time the window becomes active and after each
 * command.
 */
#include "metersettingswindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "meterexchange.h"
#include "timetext.h"

#include <QAction>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Corner buttons are numbered from 4, so button n is element n − 4 of m_cornerButtons, and the
// twelve buttons run from 4 to 15.
constexpr int FirstCornerButton = 4;
constexpr std::uint16_t DateRegister = 400;
constexpr std::uint16_t TimeRegister = 405;
constexpr QRgb FieldText = 0xFF00008B; // dark blue
constexpr int FieldFontPixels = 14;

// The registers a load reads, in the order it reads them.
enum LoadedRegister {
    Day,
    Month,
    Year,
    PH1At4,
    PH1At9,
    PH2At4,
    PH2At7,
    DensityLow,
    SetTemperature,
    HourMinute,
    LoadedCount
};
// Element i is the address of the LoadedRegister with value i, so this list and the enum must stay
// in the same order. Its size comes from the enum's LoadedCount and LoadedValues' size from the
// class's LoadedCount; both are 10, and loadRegisters writes values[i] for every i here.
constexpr std::array<std::uint16_t, LoadedCount> LoadedRegisters = {400, 401, 402, 6, 8,
                                                                    14,  16,  4,   2, 405};

// showLoaded takes day, month, year and minute from the low byte only; for example 0x1234 gives
// 0x34.
std::uint8_t lowByte(std::uint16_t value)
{
    return std::uint8_t(value & 0xFF);
}

} // namespace

// The editors show this fixed date and time until a load or a reset replaces them.
MeterParametersWindow::MeterParametersWindow(const WindowContext &context, QWidget *parent)
    : PanelWindow(tr("VELM settings"), {497, 413}, parent)
    , m_context(context)
    , m_date(new QDateEdit(QDate(2014, 8, 26), this))
    , m_time(new QTimeEdit(QTime(20, 3), this))
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(tr("VELM parameter settings"));
    m_date->setObjectName(QStringLiteral("CalendarEdit1"));
    m_date->setCalendarPopup(true);
    m_time->setObjectName(QStringLiteral("TimeEdit1"));
    m_time->setDisplayFormat(longTimeFormat());

    QFont fieldFont = font();
    fieldFont.setPixelSize(FieldFontPixels);
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        auto *edit = new QLineEdit(QStringLiteral("0"), this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setFont(fieldFont);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, QColor::fromRgba(FieldText));
        edit->setPalette(palette);
        m_edits[i] = edit;
    }
    for (std::size_t i = 0; i < m_cornerButtons.size(); ++i) {
        // Even numbers are "Reset" and odd numbers "Sent to VELM": i = 0 gives button 4 (Reset),
        // and i = 1 gives button 5 (Sent).
        const int number = FirstCornerButton + int(i);
        auto *button = new QPushButton(number % 2 == 0 ? tr("Reset") : tr("Sent to VELM"), this);
        button->setObjectName(QStringLiteral("CornerButton%1").arg(number));
        m_cornerButtons[i] = button;
    }

    m_load = addBarAction(QStringLiteral("LoadFromVELM"), QStringLiteral("LoadFromVELMButton"),
                          tr("Load from VELM"));
    connect(m_load, &QAction::triggered, this, &MeterParametersWindow::loadSettings);
    m_reset = addBarAction(QStringLiteral("Reset"), QStringLiteral("ResetButton"), tr("Reset"));
    m_close = addBarAction(QStringLiteral("CloseForm"), QStringLiteral("CloseFormButton"),
                           tr("Close"), true);
    connect(m_close, &QAction::triggered, this, &MeterParametersWindow::closeWindow);
    m_sendDate = addAction("SentDateToVELM", tr("Sent to VELM"), &MeterParametersWindow::sendDate);
    m_sendTime = addAction("SentTimeToVELM", tr("Sent to VELM"), &MeterParametersWindow::sendTime);

    // Every "Reset" but the date's puts the current time into the time editor, and every
    // "Sent to VELM" but the time's sends the date: the settings groups show what is stored
    // in the meter and send nothing of their own.
    connect(cornerButton(4), &QPushButton::clicked, this, &MeterParametersWindow::resetDate);
    connect(cornerButton(7), &QPushButton::clicked, m_sendTime, &QAction::trigger);
    for (const int number : {6, 8, 10, 12, 14})
        connect(cornerButton(number), &QPushButton::clicked, this,
                &MeterParametersWindow::resetTime);
    for (const int number : {5, 9, 11, 13, 15})
        connect(cornerButton(number), &QPushButton::clicked, m_sendDate, &QAction::trigger);

    auto *groups = new QGridLayout;
    // Each group takes its two corner buttons from the number given and the next one: Date gets 4
    // and 5, Time 6 and 7, and so on up to Set Temperature with 14 and 15.
    groups->addWidget(buildGroup(tr("Date"), {{QString(), m_date}}, 4), 0, 0);
    groups->addWidget(buildGroup(tr("Time"), {{QString(), m_time}}, 6), 0, 1);
    groups->addWidget(buildGroup(tr("Set pH(1)"), {{tr("pH9"), edit(1)}, {tr("pH4"), edit(2)}}, 8),
                      1, 0);
    groups->addWidget(buildGroup(tr("Set pH(2)"), {{tr("pH7"), edit(3)}, {tr("pH4"), edit(4)}}, 10),
                      1, 1);
    groups->addWidget(
        buildGroup(tr("Set Density"), {{tr("High"), edit(5)}, {tr("Low"), edit(6)}}, 12), 2, 0);
    groups->addWidget(buildGroup(tr("Set Temperature"), {{QString(), edit(7)}}, 14), 2, 1);

    body()->addLayout(groups);

    // The three actions that reach the meter and the six odd "Sent to VELM" buttons go to the
    // runner; m_reset and m_close are left out, and enableCommands switches them on.
    QList<QObject *> commands = {m_load, m_sendDate, m_sendTime};
    for (const int number : {5, 7, 9, 11, 13, 15})
        commands.append(cornerButton(number));
    m_commands = new CommandRunner(this, m_context, commands);
    // "Load from VELM" stays off without the meter's port.
    connect(m_commands, &CommandRunner::finished, this, &MeterParametersWindow::enableCommands);
}

QAction *MeterParametersWindow::addAction(const char *name, const QString &text,
                                          void (MeterParametersWindow::*handler)())
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1StringView(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

QWidget *MeterParametersWindow::buildGroup(const QString &caption,
                                           const QList<std::pair<QString, QWidget *>> &fields,
                                           int firstButton)
{
    auto *group = new QGroupBox(caption, this);
    auto *layout = new QGridLayout(group);
    int row = 0;
    for (const auto &[label, field] : fields) {
        if (!label.isEmpty())
            layout->addWidget(new QLabel(label, group), row, 0);
        // row++ puts each field on its own row, so the two buttons land on the row after the last
        // field: row 2 for the pH and density groups, and row 1 for the others.
        layout->addWidget(field, row++, 1);
    }
    layout->addWidget(cornerButton(firstButton), row, 0);
    layout->addWidget(cornerButton(firstButton + 1), row, 1);
    return group;
}

QPushButton *MeterParametersWindow::cornerButton(int number) const
{
    // at() throws std::out_of_range for any number outside 4 to 15.
    return m_cornerButtons.at(std::size_t(number - FirstCornerButton));
}

bool MeterParametersWindow::serialOpen() const
{
    return m_context.link.isUp(Route::MeterPort);
}

void MeterParametersWindow::changeEvent(QEvent *event)
{
    // The port may have opened or closed while another window was active, so the bar is checked
    // again whenever this one becomes active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        enableCommands();
    PanelWindow::changeEvent(event);
}

void MeterParametersWindow::enableCommands()
{
    // While a command is running its state is left alone, and the finished signal calls this again
    // afterwards.
    if (m_commands->busy())
        return;
    m_load->setEnabled(serialOpen());
    m_reset->setEnabled(true);
    m_close->setEnabled(true);
}

QCoro::Task<std::optional<std::uint16_t>>
MeterParametersWindow::readRegister(DeviceCommand &command, std::uint16_t address)
{
    const std::optional<std::uint16_t> value = co_await readMeterRegister(command.link(), address);
    // The progress moves on only for a register that answered; a failed read leaves it where it
    // was.
    if (value)
        command.step();
    co_return value;
}

void MeterParametersWindow::loadSettings()
{
    // A full load steps ten times, once for each register read.
    m_commands->run({.what = tr("the request for its settings"),
                     .steps = int(LoadedCount) + 1,
                     .after = PollingAfter::On,
                     .body = [this](DeviceCommand &command) {
                         return loadRegisters(command);
                     }});
}

QCoro::Task<> MeterParametersWindow::loadRegisters(DeviceCommand &command)
{
    if (!command.needs(Route::MeterPort))
        co_return;
    LoadedValues values{};
    for (std::size_t i = 0; i < LoadedRegisters.size(); ++i) {
        const std::optional<std::uint16_t> value =
            co_await readRegister(command, LoadedRegisters[i]);
        // The window is closing: it shows nothing more.
        if (command.stopped()) {
            command.report(tr("Nothing was loaded from VELM."));
            co_return;
        }
        if (!value) {
            command.report(tr("The VELM did not answer; nothing was loaded."));
            co_return;
        }
        // showLoaded runs only after all ten values came, so a read that fails halfway leaves
        // every editor unchanged.
        values[i] = *value;
    }
    showLoaded(values);
    command.reportSuccess(tr("Settings loaded from VELM"));
}

void MeterParametersWindow::showLoaded(const LoadedValues &read)
{
    // A clock that holds no valid date or time leaves its editor as it was.
    const QTime time(read[HourMinute] >> 8, lowByte(read[HourMinute]));
    if (time.isValid())
        m_time->setTime(time);
    // The year register holds two digits in its low byte: 14 gives 2014, and an impossible day
    // such as 31 February makes the date invalid.
    const QDate date(2000 + lowByte(read[Year]), lowByte(read[Month]), lowByte(read[Day]));
    if (date.isValid())
        m_date->setDate(date);

    const auto show = [this](int field, int value) {
        edit(field)->setText(QString::number(value));
    };
    // Integer division drops the remainder: a stored 72 shows as 7. Field 1 is labelled pH9 and
    // shows the PH1At9 register.
    show(1, read[PH1At9] / 10);
    show(2, read[PH1At4] / 10);
    show(3, read[PH2At7] / 10);
    show(4, read[PH2At4] / 10);
    // No register is read for "High", so field 5 always shows 0 after a load.
    show(5, 0);
    show(6, read[DensityLow] / 1000);
    // Read as a signed value, so 0xFFFF shows as −1.
    show(7, std::int16_t(read[SetTemperature]));
}

void MeterParametersWindow::sendClock(const QByteArray &request, const QString &what,
                                      const QString &unsent, const QString &confirmed)
{
    // The body holds copies of the request and the texts and never touches the window itself.
    m_commands->run(
        {.what = what,
         .steps = 1,
         .after = PollingAfter::On,
         .body = [request, what, unsent, confirmed](DeviceCommand &command) -> QCoro::Task<> {
             if (!command.needs(Route::MeterPort))
                 co_return;
             const Reply reply = co_await sendToMeterUntilEcho(command.link(), request);
             // Stopped before the request went out, nothing reached the meter.
             if (reply.failure == ExchangeFailure::Abandoned && reply.writes == 0)
                 command.report(unsent);
             else if (!reply)
                 command.report(tr("The VELM did not confirm %1.").arg(what));
             else
                 command.reportSuccess(confirmed);
         }});
}

void MeterParametersWindow::sendDate()
{
    const QDate date = m_date->date();
    // Four bytes: day, month, two-digit year and QDate's weekday (1 for Monday to 7 for Sunday).
    // For 26 August 2014 they are 26, 8, 14 and 2, sent as two registers from DateRegister.
    const QByteArray payload = QByteArray(1, char(date.day())) + char(date.month()) +
                               char(date.year() % 100) + char(date.dayOfWeek());
    sendClock(modbus::writeMultipleRequest(modbus::MeterSlave, DateRegister, 2, payload),
              tr("the date"), tr("The date was not sent to VELM."),
              tr("Date sent to VELM and confirmed"));
}

void MeterParametersWindow::sendTime()
{
    const QTime time = m_time->time();
    // Packed in the same layout showLoaded reads, hour high and minute low: 20:03 becomes 0x1403.
    sendClock(
        modbus::toByteArray(modbus::writeSingleRequest(
            modbus::MeterSlave, TimeRegister, std::uint16_t(time.hour() << 8 | time.minute()))),
        tr("the time"), tr("The time was not sent to VELM."),
        tr("Time sent to VELM and confirmed"));
}

// Takes the PC's date; nothing goes to the meter until "Sent to VELM" is pressed.
void MeterParametersWindow::resetDate()
{
    m_date->setDate(QDate::currentDate());
}

void MeterParametersWindow::resetTime()
{
    m_time->setTime(QTime::currentTime());
}

void MeterParametersWindow::closeWindow()
{
    close();
}
