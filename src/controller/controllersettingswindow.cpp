/*
 * Builds the controller settings window: date and time editors, one group of two calibration rows
 * per pair of calibration fields, the 0-10 V switch and the load, reset and close buttons. Every
 * exchange with the controller goes through m_commands, whose body gets a DeviceCommand for the
 * link, progress and reports. Calibration texts live in the settings file's calibration section.
 * resetFields reads them back, and each calibration command writes them. fetchStatus overwrites
 * the editors with what the controller's status reply holds. m_fields maps each field's address to
 * its editor, so calibrate must get the same field object that buildCalibrationGroup registered.
 */
#include "controllersettingswindow.h"

#include "controllersettings.h"
#include "devicelink.h"
#include "inifile.h"
#include "windowhabits.h"
#include "windowparts.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

using controller::CalibrationField;

namespace {

// Step count shared by the request in loadStatus and the progress maximum set in fetchStatus; both
// read this one constant.
constexpr int LoadSteps = 12;

// Copies the label's own font before making it bold, so its family and size stay as they were.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Quotes a field's group and label for messages; a field with group G and label L gives "G" "L".
QString fieldName(const CalibrationField &field)
{
    return QStringLiteral("\"%1\" \"%2\"")
        .arg(QLatin1StringView(field.group), QLatin1StringView(field.label));
}

// What a command closed before its frame went out tells the user.
QString notSentText(const QString &what)
{
    // The %1 is a lower-case phrase from the caller, such as "the date" or "the calibration "G"
    // "L"".
    return ControllerSettingsWindow::tr("The window was closed: %1 was not sent to DOVIK.")
        .arg(what);
}

} // namespace

ControllerSettingsWindow::ControllerSettingsWindow(WindowContext context, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(std::move(context))
    , m_date(new QDateEdit(this))
    , m_time(new QTimeEdit(this))
    , m_switch(new QCheckBox(tr("On"), this))
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(tr("DOVIK parameter settings"));
    resize(611, 341);

    m_date->setObjectName(QStringLiteral("DateEdit1"));
    m_date->setCalendarPopup(true);
    m_time->setObjectName(QStringLiteral("TimeEdit1"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_switch->setObjectName(QStringLiteral("Switch1"));

    QAction *sendDate = makeAction(QStringLiteral("SendDateToDOVIK"), tr("Sent to DOVIK"), this);
    QAction *sendTime = makeAction(QStringLiteral("SendTimeToDOVIK"), tr("Sent to DOVIK"), this);
    QAction *sendSwitch =
        makeAction(QStringLiteral("SendSwitchToDOVIK"), tr("Sent to DOVIK"), this);
    QAction *resetDate = makeAction(QStringLiteral("ResetDate"), tr("Reset"), this);
    QAction *resetTime = makeAction(QStringLiteral("ResetTime"), tr("Reset"), this);
    QAction *load = makeAction(QStringLiteral("LoadFromDOVIK"), tr("Load from DOVIK"), this);
    QAction *reset = makeAction(QStringLiteral("Reset"), tr("Reset"), this);
    QAction *closeForm = makeAction(QStringLiteral("CloseForm"), tr("Close"), this);
    connect(sendDate, &QAction::triggered, this, &ControllerSettingsWindow::sendDate);
    connect(sendTime, &QAction::triggered, this, &ControllerSettingsWindow::sendTime);
    connect(sendSwitch, &QAction::triggered, this, &ControllerSettingsWindow::sendAnalogMode);
    connect(resetDate, &QAction::triggered, this,
            [this] { m_date->setDate(QDate::currentDate()); });
    connect(resetTime, &QAction::triggered, this,
            [this] { m_time->setTime(QTime::currentTime()); });
    connect(load, &QAction::triggered, this, &ControllerSettingsWindow::loadStatus);
    connect(reset, &QAction::triggered, this, &ControllerSettingsWindow::resetFields);
    connect(closeForm, &QAction::triggered, this, &ControllerSettingsWindow::closeWindow);
    // Seeds the list handed to the runner with the five command actions; buildCalibrationGroup
    // appends one action per calibration row later. Close and the per-row date and time resets are
    // never added.
    m_commandActions = {sendDate, sendTime, sendSwitch, load, reset};

    auto *panel = new QGroupBox(tr("DOVIK parameters"), this);
    auto *grid = new QGridLayout(panel);
    auto *clock = new QGridLayout;
    clock->addWidget(new QLabel(tr("Date"), panel), 0, 0);
    clock->addWidget(m_date, 0, 1);
    clock->addLayout(buttonRow({resetDate, sendDate}, panel), 0, 2);
    clock->addWidget(new QLabel(tr("Time"), panel), 1, 0);
    clock->addWidget(m_time, 1, 1);
    clock->addLayout(buttonRow({resetTime, sendTime}, panel), 1, 2);
    grid->addLayout(clock, 0, 0, 1, 4);

    // Fields are taken two at a time as a high and low pair; with an odd count the last field gets
    // no group.
    const auto fields = controller::calibrationFields();
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        const int group = int(i / 2);
        // Group g goes to row 1 + g / 4, column g % 4. With 14 fields, groups 0-3 fill row 1 and
        // groups 4-6 fill columns 0-2 of row 2, leaving column 3 of row 2 for the switch group
        // placed below.
        grid->addWidget(buildCalibrationGroup(fields[i], fields[i + 1]), 1 + group / 4, group % 4);
    }

    auto *switchGroup = new QWidget(panel);
    auto *switchLayout = new QGridLayout(switchGroup);
    switchLayout->addWidget(heading(tr("Output 7-10"), switchGroup), 0, 0);
    switchLayout->addWidget(colouredLabel(tr("0-10V"), QColorConstants::Svg::crimson, switchGroup),
                            1, 0);
    switchLayout->addWidget(m_switch, 1, 1);
    switchLayout->addLayout(buttonRow({sendSwitch}, switchGroup), 2, 0, 1, 2);
    grid->addWidget(switchGroup, 2, 3);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttonRow({load, reset, closeForm}, this));

    // Built only after every calibration group has appended its action, so the list it is given is
    // complete.
    m_commands = new CommandRunner(this, m_context, m_commandActions);
    (new WindowHabits(this))->setCloseAction(closeForm);
    // Fills the editors at start: clock at now, calibration rows from the settings file.
    resetFields();
}

// The heading comes from the high field's group only. The rows are the high field in row 1 and the
// low field in row 2.
QWidget *ControllerSettingsWindow::buildCalibrationGroup(const CalibrationField &high,
                                                         const CalibrationField &low)
{
    auto *group = new QWidget(this);
    auto *layout = new QGridLayout(group);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(heading(QLatin1StringView(high.group), group), 0, 0, 1, 3);
    int row = 1;
    for (const CalibrationField *field : {&high, &low}) {
        auto *edit = new QLineEdit(group);
        edit->setObjectName(QLatin1StringView(field->key));
        edit->setFixedWidth(56);
        // The key is the field's address, which calibrate later looks up with m_fields.at. The
        // field objects passed here must therefore outlive the window.
        m_fields.emplace(field, edit);

        QAction *calibrateAction =
            makeAction(QStringLiteral("Calibr_") + QLatin1StringView(field->key),
                       QLatin1StringView(field->button), this);
        // For NotSent fields, calibrate only stores the text and runs no device command; the
        // tooltip says so.
        if (field->value == controller::CalibrationValue::NotSent)
            calibrateAction->setToolTip(tr("The controller takes no calibration command for KH: "
                                           "this button only stores the value."));
        // Captures the field pointer, not a copy, so the lookup in calibrate finds the map entry
        // by the same address.
        connect(calibrateAction, &QAction::triggered, this, [this, field] { calibrate(*field); });
        m_commandActions.append(calibrateAction);

        layout->addWidget(
            colouredLabel(QLatin1StringView(field->label), QColorConstants::Svg::teal, group), row,
            0);
        layout->addWidget(edit, row, 1);
        auto *button = new QToolButton(group);
        button->setDefaultAction(calibrateAction);
        layout->addWidget(button, row, 2);
        ++row;
    }
    return group;
}

// Does not touch the 0-10 V switch. A key missing from the settings file gives the field's
// defaultValue.
void ControllerSettingsWindow::resetFields()
{
    m_date->setDate(QDate::currentDate());
    m_time->setTime(QTime::currentTime());
    const auto ini = m_context.openIniFile();
    for (const auto &[field, edit] : m_fields) {
        edit->setText(ini->readString(controller::CalibrationSection, QLatin1StringView(field->key),
                                      QLatin1StringView(field->defaultValue)));
    }
}

// The body only forwards to fetchStatus, which does the reading and the reporting.
void ControllerSettingsWindow::loadStatus()
{
    m_commands->run({.what = tr("the request for its settings"),
                     .steps = LoadSteps,
                     .after = PollingAfter::On,
                     .body = [this](DeviceCommand &command) {
                         return fetchStatus(command);
                     }});
}

// Returns without reading when the LAN route is not available.
QCoro::Task<> ControllerSettingsWindow::fetchStatus(DeviceCommand &command)
{
    if (!command.needs(Route::ControllerLan))
        co_return;
    const Reply reply = co_await command.link().readControllerLan(controller::StatusRead);
    // Checked right after the await: once stopped, no widget is touched and only the not-loaded
    // report is made.
    if (command.stopped()) {
        command.report(tr("The settings were not loaded from DOVIK."));
        co_return;
    }
    // The maximum is set only once a reply is in; the single step that follows is all the progress
    // this command shows.
    command.setProgressMaximum(LoadSteps);
    command.step();
    if (!reply) {
        command.report(tr("DOVIK did not answer: its settings were not loaded."));
        co_return;
    }
    const auto status = controller::ControllerStatus::decode(reply.data());
    // The switch is always set from the reply. The date, the time and each field change only when
    // the decoded status carries them; otherwise the editor keeps its text.
    m_switch->setChecked(status.analogModeOn);
    if (status.time)
        m_time->setTime(*status.time);
    if (status.date)
        m_date->setDate(*status.date);
    for (const auto &[field, edit] : m_fields) {
        if (const auto text = status.fieldText(*field))
            edit->setText(*text);
    }
    command.reportSuccess(tr("Settings loaded from DOVIK"));
}

void ControllerSettingsWindow::sendClockOrSwitch(const QString &what, const QString &sent,
                                                 const QByteArray &frame, bool showsProgress,
                                                 PollingAfter after)
{
    // what, sent and frame are captured by value, so the body never refers to the caller's
    // arguments after this function has returned.
    m_commands->run({.what = what,
                     .steps = 1,
                     .showsProgress = showsProgress,
                     .after = after,
                     .body = [what, sent, frame](DeviceCommand &command) -> QCoro::Task<> {
                         if (!command.needs(Route::ControllerLan))
                             co_return;
                         // Expect::nothing means no answer is read back for these frames.
                         const Reply reply = co_await command.exchange(
                             Route::ControllerLan, frame, Expect::nothing(), policy::LanCommand);
                         // Closed after the write, only the controller's time to take it
                         // was cut short.
                         if (command.stopped() && reply.writes == 0)
                             command.report(notSentText(what));
                         else if (reply)
                             command.reportSuccess(sent);
                     }});
}

void ControllerSettingsWindow::sendDate()
{
    // The date frame is already a QByteArray. The date also alone uses BothIfLinkUp polling
    // afterwards; the time and switch use On.
    sendClockOrSwitch(tr("the date"), tr("Date sent to DOVIK"),
                      controller::dateFrame(m_date->date()), false, PollingAfter::BothIfLinkUp);
}

void ControllerSettingsWindow::sendTime()
{
    sendClockOrSwitch(tr("the time"), tr("Time sent to DOVIK"),
                      modbus::toByteArray(controller::timeFrame(m_time->time())), false,
                      PollingAfter::On);
}

void ControllerSettingsWindow::sendAnalogMode()
{
    // Only the switch send shows progress; the date and time sends pass false.
    sendClockOrSwitch(tr("the 0-10V mode"), tr("0-10V mode sent to DOVIK"),
                      modbus::toByteArray(controller::analogModeFrame(m_switch->isChecked())), true,
                      PollingAfter::On);
}

// Runs in order: store-only fields, then parse, then send. A text that fails to parse is neither
// sent nor stored.
void ControllerSettingsWindow::calibrate(const CalibrationField &field)
{
    // std::map::at throws if the field was never registered by buildCalibrationGroup.
    const QString text = m_fields.at(&field)->text();
    if (field.value == controller::CalibrationValue::NotSent) {
        // The store-only path reports through the window context, since no command is running to
        // report through.
        if (const QString error = storeCalibration(field, text); !error.isEmpty())
            m_context.reportError(error);
        return;
    }
    const std::optional<std::uint16_t> value = controller::calibrationValue(field, text);
    if (!value) {
        m_context.reportError(
            tr("%1: \"%2\" is not %3. Nothing was sent.")
                .arg(fieldName(field), text, controller::expectedCalibrationText(field)));
        return;
    }
    // The frame is built before run, so an invalid value never starts a command.
    const QByteArray frame = modbus::toByteArray(controller::calibrationFrame(field, *value));
    m_commands->run({.what = tr("the calibration %1").arg(fieldName(field)),
                     .steps = 1,
                     .after = PollingAfter::On,
                     .body = [this, frame, &field, text](DeviceCommand &command) {
                         return sendCalibration(command, field, frame, text);
                     }});
}

QCoro::Task<> ControllerSettingsWindow::sendCalibration(DeviceCommand &command,
                                                        const CalibrationField &field,
                                                        QByteArray frame, QString text)
{
    // Without a LAN route the exchange is skipped, but the text is still stored below.
    if (command.needs(Route::ControllerLan)) {
        // The answer is left on the link; the next exchange discards it.
        const Reply reply = co_await command.exchange(
            Route::ControllerLan, std::move(frame), Expect::anyData(), policy::CalibrationCommand);
        // Closed after the write: no report here, and the success message below is skipped as
        // well.
        if (command.stopped()) {
            if (reply.writes == 0)
                command.report(notSentText(tr("the calibration %1").arg(fieldName(field))));
        } else if (!reply) {
            command.report(tr("DOVIK did not answer the calibration %1.").arg(fieldName(field)));
        }
    }
    // The value is kept whether or not the controller took it.
    if (const QString error = storeCalibration(field, text); !error.isEmpty())
        command.report(error);
    // A storage failure counts as reported, so it suppresses the success message even when the
    // controller answered.
    if (!command.reported() && !command.stopped())
        command.reportSuccess(tr("Calibration %1 sent to DOVIK").arg(fieldName(field)));
}

QString ControllerSettingsWindow::storeCalibration(const CalibrationField &field,
                                                   const QString &text)
{
    const auto ini = m_context.openIniFile();
    if (ini->writeString(controller::CalibrationSection, QLatin1StringView(field.key), text))
        return {};
    // An empty string from this function means stored; otherwise the file's own error text follows
    // a blank line.
    return tr("The calibration value was not stored.\n\n%1").arg(ini->errorString());
}

void ControllerSettingsWindow::closeWindow()
{
    close();
}
