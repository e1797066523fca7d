/*
 * Shows two grids of flag buttons, one for the application language and one for the controller's
 * language, plus a bar with Set and Close. A flag click only changes the language ID and stored
 * name in the context's settings, then refreshes the window's texts through showLanguageTexts. Set
 * writes all four language values to the settings file, then hands sendDeviceLanguage to the
 * CommandRunner, which writes the device language ID to a holding register over the serial and LAN
 * links. showLanguageTexts also runs each time the window is activated.
 */
#include "languagewindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "flagpictures.h"
#include "inifile.h"
#include "languagetexts.h"
#include "settingsglobals.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Holding register of the controller's display language, 1 to 7.
constexpr std::uint16_t LanguageRegister = 501;
// This is the logical size of each flag; icons are drawn at ratio 2.0, so 96 by 64 pixels.
constexpr QSize FlagSize{48, 32};
// Passed to link.pause after sending and before success is reported.
constexpr std::uint32_t SettleWait = 2000;

} // namespace

// The footer labels are created in the initialiser list because makePanel places them in the
// panels. Their starting texts remain only if showLanguageTexts finds no texts for the stored IDs.
DeviceLanguageWindow::DeviceLanguageWindow(WindowContext context, QWidget *owner)
    : PanelWindow(QString(), {637, 454}, owner)
    , m_context(std::move(context))
    , m_applicationFooter(new QLabel(QStringLiteral("Selected application language:"), this))
    , m_deviceFooter(new QLabel(QStringLiteral("Selected DOVIK device language:"), this))
{
    setWindowTitle(QStringLiteral("Language settings"));
    panel()->setFlat(true);
    m_applicationFooter->setObjectName(QStringLiteral("ApplicationFooter"));
    m_deviceFooter->setObjectName(QStringLiteral("DeviceFooter"));
    m_applicationPanel =
        makePanel(QStringLiteral("ApplicationPanel"), QStringLiteral("Application languages"),
                  m_applicationFooter, 1, &DeviceLanguageWindow::chooseApplicationLanguage);
    m_devicePanel =
        makePanel(QStringLiteral("DevicePanel"), QStringLiteral("DOVIK device language"),
                  m_deviceFooter, 8, &DeviceLanguageWindow::chooseDeviceLanguage);
    body()->addWidget(m_applicationPanel);
    body()->addWidget(m_devicePanel);

    m_set = addBarAction(QStringLiteral("Set"), QStringLiteral("TMSFMXBarButton2"),
                         QStringLiteral("Set"));
    m_close = addBarAction(QStringLiteral("CloseForm"), QStringLiteral("TMSFMXBarButton1"),
                           QStringLiteral("Close"), true);
    connect(m_set, &QAction::triggered, this, &DeviceLanguageWindow::applyLanguages);
    connect(m_close, &QAction::triggered, this, &DeviceLanguageWindow::closeWindow);
    // It is created after the bar actions because it is given m_set.
    m_commands = new CommandRunner(this, m_context, {m_set});
    // This runs last because it writes into the panels, footers and both actions.
    showLanguageTexts();
}

QGroupBox *DeviceLanguageWindow::makePanel(const QString &name, const QString &caption,
                                           QLabel *footer, int firstButton,
                                           void (DeviceLanguageWindow::*choose)(int))
{
    auto *group = new QGroupBox(caption, this);
    group->setObjectName(name);
    auto *buttons = new QGridLayout;
    for (int id = 1; id <= LanguageCount; ++id) {
        auto *button = new QToolButton(group);
        // For the device panel, firstButton 8 and id 3 give number 10.
        const int number = firstButton + id - 1;
        button->setObjectName(QStringLiteral("TMSFMXSpeedButton%1").arg(number));
        button->setText(QString::fromUtf8(languageTexts(id)->buttonText));
        button->setIcon(QIcon(flagPicture(id, FlagSize, 2.0)));
        button->setIconSize(FlagSize);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setMinimumWidth(110);
        // The lambda captures the member-function pointer and id by value, so each button calls
        // its panel's chooser with its own language.
        connect(button, &QToolButton::clicked, this, [this, choose, id] { (this->*choose)(id); });
        // Four buttons in the first row, three in the second.
        buttons->addWidget(button, (id - 1) / 4, (id - 1) % 4);
    }
    auto *layout = new QVBoxLayout(group);
    layout->addLayout(buttons);
    layout->addStretch();
    layout->addWidget(footer);
    return group;
}

bool DeviceLanguageWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        showLanguageTexts();
    return PanelWindow::event(event);
}

void DeviceLanguageWindow::showLanguageTexts()
{
    const SettingsGlobals &settings = m_context.settings;
    // A stored ID outside 1 to 7 makes languageTexts return nullptr, and the texts stay as they
    // are.
    if (const LanguageTexts *texts = languageTexts(settings.LanguageID)) {
        setWindowTitle(QString::fromUtf8(texts->windowTitle));
        m_applicationPanel->setTitle(QString::fromUtf8(texts->panelCaption));
        m_applicationFooter->setText(QString::fromUtf8(texts->panelFooter));
        m_close->setText(QString::fromUtf8(texts->closeButton));
        m_set->setText(QString::fromUtf8(texts->setButton));
    }
    if (const LanguageTexts *texts = languageTexts(settings.DeviceLanguageID)) {
        m_devicePanel->setTitle(QString::fromUtf8(texts->devicePanelCaption));
        m_deviceFooter->setText(QString::fromUtf8(texts->devicePanelFooter));
    }
}

void DeviceLanguageWindow::chooseApplicationLanguage(int id)
{
    // Only the in-memory settings change here; the file is written when Set runs storeLanguages.
    m_context.settings.LanguageID = std::uint8_t(id);
    // id comes from the button loop and is always 1 to 7, so languageTexts cannot return null
    // here.
    m_context.settings.LanguageName = QString::fromUtf8(languageTexts(id)->storedName);
    showLanguageTexts();
}

void DeviceLanguageWindow::chooseDeviceLanguage(int id)
{
    m_context.settings.DeviceLanguageID = std::uint8_t(id);
    m_context.settings.DeviceLanguageName = QString::fromUtf8(languageTexts(id)->storedName);
    showLanguageTexts();
}

void DeviceLanguageWindow::applyLanguages()
{
    storeLanguages();
    // The ID is read before the command starts and copied into the lambda, so the send uses the
    // value as it was when Set was pressed.
    const std::uint8_t languageId = m_context.settings.DeviceLanguageID;
    m_commands->run({.what = tr("the device language"),
                     .steps = 1,
                     .after = PollingAfter::BothIfLinkUp,
                     .body = [languageId](DeviceCommand &command) -> QCoro::Task<> {
                         co_await sendDeviceLanguage(command, languageId);
                     }});
}

void DeviceLanguageWindow::closeWindow()
{
    close();
}

void DeviceLanguageWindow::storeLanguages()
{
    const SettingsGlobals &settings = m_context.settings;
    const auto ini = m_context.openIniFile();
    using namespace settingskeys;
    // The writes are chained with ||, so the first failing write skips the rest and only one error
    // is reported.
    if (!ini->writeInteger(SettingsSection, LanguageID, settings.LanguageID) ||
        !ini->writeString(SettingsSection, LanguageName, settings.LanguageName) ||
        !ini->writeInteger(SettingsSection, DeviceLanguageID, settings.DeviceLanguageID) ||
        !ini->writeString(SettingsSection, DeviceLanguageName, settings.DeviceLanguageName)) {
        m_context.reportError(
            tr("The language settings were not stored.\n\n%1").arg(ini->errorString()));
    }
}

// The request goes to every open link, the serial one first; no reply is examined.
QCoro::Task<> DeviceLanguageWindow::sendDeviceLanguage(DeviceCommand &command,
                                                       std::uint8_t languageId)
{
    // Nothing is sent when the serial port is down and the command does not need the LAN route.
    LinkSession &link = command.link();
    const bool serial = link.isUp(Route::MeterPort);
    if (!serial && !command.needs(Route::ControllerLan))
        co_return;
    // One Modbus write-single request to the controller slave serves both links.
    const QByteArray request = modbus::toByteArray(
        modbus::writeSingleRequest(modbus::ControllerSlave, LanguageRegister, languageId));
    bool sentOnSerial = false;
    if (serial) {
        const Reply reply = co_await link.exchange(Route::MeterPort, request, Expect::nothing(),
                                                   policy::SerialCommand);
        // The request counts as sent on this link when the exchange reports any writes; no answer
        // is expected.
        sentOnSerial = reply.writes > 0;
    }
    const bool lan = link.isUp(Route::ControllerLan);
    bool sentOnLan = false;
    // The LAN send is skipped if the command was stopped, for example during the serial exchange.
    if (lan && !command.stopped()) {
        const Reply reply = co_await link.exchange(Route::ControllerLan, request, Expect::nothing(),
                                                   policy::LanCommand);
        sentOnLan = reply.writes > 0;
    }
    // A stopped command reports only a missing or partial send, and skips the wait and the success
    // message.
    if (command.stopped()) {
        if (!sentOnSerial && !sentOnLan)
            command.report(tr("The device language was not sent to DOVIK."));
        else if (lan && !sentOnLan)
            command.report(tr("The device language was sent to DOVIK on the serial line only, "
                              "not on the LAN link."));
        co_return;
    }
    // The controller answers nothing while it changes its language.
    co_await link.pause(SettleWait);
    // Success is reported only when at least one link took the request and the command was not
    // stopped during the pause.
    if (!command.stopped() && (sentOnSerial || sentOnLan))
        command.reportSuccess(tr("Device language sent to DOVIK"));
}
