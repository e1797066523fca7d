/*
 * Shows two tick boxes for where the controller's messages are played, and a Play sample button.
 * The ticks are read from the settings file's settings section when the window is built and again
 * each time it is activated. Apply writes both ticks back as "1" or "0". Play sample builds one
 * Modbus write-single request and hands it to the window's CommandRunner, whose coroutine body
 * sends it on the controller LAN route and reports what happened.
 */
#include "audiowindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "inifile.h"
#include "settingsglobals.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keys of the two flags in the settings section; showStoredSettings and applySettings must use the
// same pair.
constexpr QLatin1StringView ExternalKey{"Audio - External"};
constexpr QLatin1StringView ControllerKey{"Audio - DOVIK"};

// Register 2000, value 0x1111: the controller plays its sample sound.
constexpr std::uint16_t SampleRegister = 2000;
constexpr std::uint16_t SampleCommand = 0x1111;

// The only spelling of a set flag that showStoredSettings reads back as ticked.
QString flagText(bool ticked)
{
    return ticked ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

AudioOptionsWindow::AudioOptionsWindow(WindowContext context, QWidget *owner)
    : PanelWindow(QString(), {410, 172}, owner)
    , m_context(std::move(context))
    , m_external(new QCheckBox(QStringLiteral("Play messages to an external device"), this))
    , m_onController(new QCheckBox(QStringLiteral("Play messages on the DOVIK"), this))
{
    setWindowTitle(QStringLiteral("audio Settings"));
    panel()->setFlat(true);
    m_external->setObjectName(QStringLiteral("CheckBox1"));
    m_onController->setObjectName(QStringLiteral("CheckBox2"));

    auto *options = new QGroupBox(QStringLiteral("Message playback options"), this);
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(m_external);
    optionsLayout->addWidget(m_onController);

    // The sample is an action added to the window, and the button only triggers it, so both reach
    // playSample through the one triggered signal.
    auto *play = new QAction(QStringLiteral("Play sample"), this);
    play->setObjectName(QStringLiteral("PlayDafaultTest"));
    addAction(play);
    auto *playButton = new QPushButton(play->text(), this);
    playButton->setObjectName(QStringLiteral("PlayDafaultTestButton"));
    connect(playButton, &QPushButton::clicked, play, &QAction::trigger);
    auto *playColumn = new QVBoxLayout;
    playColumn->addStretch();
    playColumn->addWidget(playButton);

    auto *row = new QHBoxLayout;
    // Stretch factor 1 gives the group box all spare width, so the button column keeps its own
    // size.
    row->addWidget(options, 1);
    row->addLayout(playColumn);
    body()->addLayout(row);

    connect(addBarAction(QStringLiteral("Apply"), QStringLiteral("ApplyButton"),
                         QStringLiteral("Apply")),
            &QAction::triggered, this, &AudioOptionsWindow::applySettings);
    connect(play, &QAction::triggered, this, &AudioOptionsWindow::playSample);
    connect(addBarAction(QStringLiteral("CloseForm"), QStringLiteral("CloseFormButton"),
                         QStringLiteral("Close"), true),
            &QAction::triggered, this, &AudioOptionsWindow::closeWindow);
    m_commands = new CommandRunner(this, m_context, {play, playButton});
    showStoredSettings();
}

// Reloading on WindowActivate replaces ticks not yet applied with the stored values whenever the
// user comes back to the window.
bool AudioOptionsWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        showStoredSettings();
    return PanelWindow::event(event);
}

void AudioOptionsWindow::showStoredSettings()
{
    const auto ini = m_context.openIniFile();
    using settingskeys::SettingsSection;
    // Only exactly "1" ticks a box. A missing key falls back to external off and controller on,
    // and text such as "true" reads as off.
    m_external->setChecked(ini->readString(SettingsSection, ExternalKey, "0") == u"1");
    m_onController->setChecked(ini->readString(SettingsSection, ControllerKey, "1") == u"1");
}

void AudioOptionsWindow::applySettings()
{
    const auto ini = m_context.openIniFile();
    using settingskeys::SettingsSection;
    // The writes are joined by ||, so a failed first write skips the second, and errorString()
    // describes that first failure.
    if (!ini->writeString(SettingsSection, ExternalKey, flagText(m_external->isChecked())) ||
        !ini->writeString(SettingsSection, ControllerKey, flagText(m_onController->isChecked()))) {
        m_context.reportError(
            tr("The audio settings were not stored.\n\n%1").arg(ini->errorString()));
    }
}

void AudioOptionsWindow::playSample()
{
    // The request bytes are built once and captured by value, so the coroutine owns its copy for
    // as long as the exchange takes.
    const QByteArray request = modbus::toByteArray(
        modbus::writeSingleRequest(modbus::ControllerSlave, SampleRegister, SampleCommand));
    m_commands->run({.what = tr("the sample request"),
                     .showsProgress = false,
                     .body = [request](DeviceCommand &command) -> QCoro::Task<> {
                         if (!command.needs(Route::ControllerLan))
                             co_return;
                         // The answer is not read: the next exchange discards it. The wait
                         // after the write is kept, as the controller may be busy playing.
                         const Reply reply = co_await command.exchange(
                             Route::ControllerLan, request, Expect::nothing(), policy::LanCommand);
                         // Only an abandoned exchange with no bytes written is reported as not
                         // sent. Other failures leave no message here, and success is reported
                         // only when the reply tests true.
                         if (reply.failure == ExchangeFailure::Abandoned && reply.writes == 0)
                             command.report(tr("The sample request was not sent to DOVIK."));
                         else if (reply)
                             command.reportSuccess(tr("Sample request sent to DOVIK"));
                     }});
}

void AudioOptionsWindow::closeWindow()
{
    close();
}
