/*
 * Edits the controller's wired and WiFi addresses, the WiFi SSID and key, and the active port.
 * Saves them to the settings section of the settings file and mirrors them into
 * m_context.settings. Each time the window becomes active, the editors are reloaded from the file,
 * unless an error report set m_keepEditsOnActivation. A send first saves, then runs sendNetwork
 * through m_commands. sendNetwork writes the four frames over the LAN, or over USB when the LAN is
 * down and USB is the chosen port, and collects the frames that were unconfirmed, lost or never
 * sent for its reports. m_addresses must stay in the order of addressKeys.
 */
#include "networkwindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "inifile.h"
#include "settingsglobals.h"
#include "windowhabits.h"
#include "windowparts.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QValidator>
#include <QVBoxLayout>

using namespace network;

namespace {

// Pause passed to link.pause after every frame and once more after a USB send.
constexpr std::uint32_t FramePause = 2000;
// The echo the text frames expect back: function 0x10 (write multiple registers) with the 15
// registers they write.
constexpr Expect TextBlockEcho = Expect::echo(0x10, TextBlockRegisters);
// Four steps come from the frame loop, one per frame; the USB branch adds one more.
constexpr int SendSteps = 5;

// Accepts what can still become four dotted numbers 0 to 255 while the user types.
class Ipv4Validator : public QValidator
{
public:
    using QValidator::QValidator;

    // Returns Acceptable only for a complete address. A fifth part, a part over three characters,
    // a non-digit or a value over 255 is Invalid. Anything else is Intermediate, e.g. "",
    // "192.168." or "10..1".
    State validate(QString &input, int &) const override
    {
        if (parseIpv4(input))
            return Acceptable;
        const QStringList parts = input.split(u'.');
        if (parts.size() > 4)
            return Invalid;
        for (const QString &part : parts) {
            bool ok = part.size() <= 3;
            for (const QChar c : part)
                ok = ok && c >= u'0' && c <= u'9';
            if (!ok || (!part.isEmpty() && part.toInt() > 255))
                return Invalid;
        }
        return Intermediate;
    }
};

// Ties an ini key to the SettingsGlobals member that mirrors it and to the text used when the key
// is absent.
struct SettingKey
{
    QLatin1StringView key;
    QString SettingsGlobals::*global;
    const char *defaultValue;
};

// The six addresses, in the order of the editors.
const SettingKey addressKeys[] = {
    {settingskeys::WiredHostIP, &SettingsGlobals::WiredHostIP, "192.168.1.111"},
    {settingskeys::WiredSubnetMask, &SettingsGlobals::WiredSubnetMask, "255.255.255.0"},
    {settingskeys::WiredGateway, &SettingsGlobals::WiredGateway, "192.168.1.1"},
    {settingskeys::WifiHostIP, &SettingsGlobals::WifiHostIP, "192.168.1.112"},
    {settingskeys::WifiSubnetMask, &SettingsGlobals::WifiSubnetMask, "255.255.255.0"},
    {settingskeys::WifiGateway, &SettingsGlobals::WifiGateway, "192.168.1.1"},
};
const SettingKey ssidKey{settingskeys::WifiSSID, &SettingsGlobals::WifiSSID, "HOME_NETWORK"};
const SettingKey wifiKey{settingskeys::WifiKey, &SettingsGlobals::WifiKey, "5081726394"};

} // namespace

// The editors are appended to m_addresses in the order wired IP, mask, gateway, then WiFi IP,
// mask, gateway. addressKeys and networkFromControls depend on this order.
NetworkWindow::NetworkWindow(WindowContext context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_context(std::move(context))
    , m_ssid(new QLineEdit(this))
    , m_key(new QLineEdit(this))
    , m_activePort(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(tr("LAN parameters settings"));

    auto *wired = new QGroupBox(this);
    auto *wiredLayout = new QFormLayout(wired);
    wiredLayout->addRow(colouredLabel(tr("UTP socket"), QColorConstants::Svg::brown, wired));
    // Port names used in the "port" "label" text that error messages quote.
    const QString utp = tr("UTP socket");
    const QString wifi = tr("WiFi port");
    for (const auto &[name, label] : {std::pair{"WiredIP", tr("IP")},
                                      {"WiredSubnetMask", tr("Subnet Mask")},
                                      {"WiredGateway", tr("Gateway")}}) {
        wiredLayout->addRow(colouredLabel(label, QColorConstants::Svg::teal, wired),
                            addressEditor(QLatin1StringView(name), utp, label));
    }

    auto *wireless = new QGroupBox(this);
    auto *wifiLayout = new QFormLayout(wireless);
    wifiLayout->addRow(colouredLabel(tr("WiFi port"), QColorConstants::Svg::brown, wireless));
    for (const auto &[name, label] : {std::pair{"WifiIP", tr("IP")},
                                      {"WifiSubnetMask", tr("Subnet Mask")},
                                      {"WifiGateway", tr("Gateway")}}) {
        wifiLayout->addRow(colouredLabel(label, QColorConstants::Svg::teal, wireless),
                           addressEditor(QLatin1StringView(name), wifi, label));
    }
    m_ssid->setObjectName(QStringLiteral("SSID"));
    m_key->setObjectName(QStringLiteral("Key"));
    m_key->setEchoMode(QLineEdit::Password);
    wifiLayout->addRow(colouredLabel(tr("SSID"), QColorConstants::Svg::teal, wireless), m_ssid);
    wifiLayout->addRow(colouredLabel(tr("Key"), QColorConstants::Svg::teal, wireless), m_key);

    auto *portBox = new QGroupBox(tr("Active port"), this);
    auto *portLayout = new QHBoxLayout(portBox);
    const std::pair<const char *, QString> ports[] = {{"UTPSocket", tr("UTP socket")},
                                                      {"WiFiPort", tr("WiFi port")},
                                                      {"USBPort", tr("USB port")}};
    // Button ids 0 to 2 match the ActivePort values, so stored and sent port numbers are used as
    // ids directly.
    for (int id = 0; id < 3; ++id) {
        auto *radio = new QRadioButton(ports[id].second, portBox);
        radio->setObjectName(QLatin1StringView(ports[id].first));
        m_activePort->addButton(radio, id);
        portLayout->addWidget(radio);
    }
    QPalette blue = m_activePort->button(2)->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    m_activePort->button(2)->setPalette(blue);

    m_save = makeAction(QStringLiteral("SaveToConf"), tr("Save"), this);
    m_send = makeAction(QStringLiteral("SentToDOVIK"), tr("Sent to DOVIK"), this);
    QAction *closeForm = makeAction(QStringLiteral("CloseForm"), tr("Close"), this);
    connect(m_save, &QAction::triggered, this, &NetworkWindow::saveSettings);
    connect(m_send, &QAction::triggered, this, &NetworkWindow::sendSettings);
    connect(closeForm, &QAction::triggered, this, &NetworkWindow::closeWindow);
    // Only save and send go to the runner; close stays out of its list.
    m_commands = new CommandRunner(this, m_context, {m_save, m_send});

    auto *ports2 = new QHBoxLayout;
    ports2->addWidget(wired);
    ports2->addWidget(wireless);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(ports2);
    layout->addWidget(portBox);
    layout->addStretch();
    layout->addLayout(buttonRow({m_save, m_send, closeForm}, this));
    // Nothing is loaded here; the first activation fills the editors through changeEvent.
    resize(594, 349);
    (new WindowHabits(this))->setCloseAction(closeForm);
}

QLineEdit *NetworkWindow::addressEditor(const QString &name, const QString &port,
                                        const QString &label)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    // The validator is parented to its editor, so the editor owns it.
    edit->setValidator(new Ipv4Validator(edit));
    // The quoted "port" "label" text names the editor in saveSettings' error message.
    m_addresses.push_back({edit, QStringLiteral("\"%1\" \"%2\"").arg(port, label)});
    return edit;
}

void NetworkWindow::changeEvent(QEvent *event)
{
    // std::exchange clears the flag as it reads it, so one error skips only the next reload.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        !std::exchange(m_keepEditsOnActivation, false))
        showStoredSettings();
    QWidget::changeEvent(event);
}

void NetworkWindow::reportError(const QString &text)
{
    // Set before the message box appears, so the reactivation it causes keeps the user's edits.
    m_keepEditsOnActivation = true;
    m_context.reportError(text);
}

// Reads every key with its default and writes the result into the globals too. The globals
// therefore follow the file each time the window is shown.
void NetworkWindow::showStoredSettings()
{
    SettingsGlobals &settings = m_context.settings;
    const auto ini = m_context.openIniFile();
    const auto read = [&](const SettingKey &setting) {
        settings.*setting.global = ini->readString(settingskeys::SettingsSection, setting.key,
                                                   QLatin1StringView(setting.defaultValue));
        return settings.*setting.global;
    };
    // Pairs editor i with addressKeys[i]; both hold six entries in the same order.
    for (std::size_t i = 0; i < m_addresses.size(); ++i)
        m_addresses[i].edit->setText(read(addressKeys[i]));
    m_ssid->setText(read(ssidKey));
    m_key->setText(read(wifiKey));
    settings.ActiveNetworkPort =
        readByteSetting(*ini, settingskeys::SettingsSection, settingskeys::ActiveNetworkPort, 0);

    // Exclusivity is lifted so all buttons can be unchecked. A stored port outside 0 to 2 has no
    // button, so none stays checked.
    m_activePort->setExclusive(false);
    for (QAbstractButton *button : m_activePort->buttons())
        button->setChecked(button == m_activePort->button(settings.ActiveNetworkPort));
    m_activePort->setExclusive(true);
}

// USB wins, then WiFi. With nothing checked, the choice is 0, the UTP socket.
int NetworkWindow::activePortChoice() const
{
    if (m_activePort->button(2)->isChecked())
        return 2;
    return m_activePort->button(1)->isChecked() ? 1 : 0;
}

// Checks every address before writing anything. Once a write fails, the && skips the later writes.
// The globals change only after all writes succeed.
bool NetworkWindow::saveSettings()
{
    for (const AddressEditor &address : m_addresses) {
        if (!parseIpv4(address.edit->text())) {
            reportError(tr("%1: \"%2\" is not an IPv4 address (four numbers from 0 to 255 "
                           "separated by points). Nothing was saved.")
                            .arg(address.field, address.edit->text()));
            return false;
        }
    }

    const auto ini = m_context.openIniFile();
    bool written = true;
    const auto write = [&](const SettingKey &setting, const QString &text) {
        written = written && ini->writeString(settingskeys::SettingsSection, setting.key, text);
    };
    for (std::size_t i = 0; i < m_addresses.size(); ++i)
        write(addressKeys[i], m_addresses[i].edit->text());
    write(ssidKey, m_ssid->text());
    write(wifiKey, m_key->text());
    written = written && ini->writeInteger(settingskeys::SettingsSection,
                                           settingskeys::ActiveNetworkPort, activePortChoice());
    if (!written) {
        reportError(tr("The network settings were not saved.\n\n%1").arg(ini->errorString()));
        return false;
    }

    SettingsGlobals &settings = m_context.settings;
    for (std::size_t i = 0; i < m_addresses.size(); ++i)
        settings.*addressKeys[i].global = m_addresses[i].edit->text();
    settings.WifiSSID = m_ssid->text();
    settings.WifiKey = m_key->text();
    settings.ActiveNetworkPort = std::uint8_t(activePortChoice());
    return true;
}

// Index i / 3 picks the wired (0-2) or WiFi (3-5) addresses, and i % 3 picks ip, mask or gateway.
// For example, i = 4 sets wifi.subnetMask.
std::optional<ControllerNetwork> NetworkWindow::networkFromControls()
{
    ControllerNetwork network;
    PortAddresses *ports[] = {&network.wired, &network.wifi};
    for (std::size_t i = 0; i < m_addresses.size(); ++i) {
        const std::optional<Ipv4> address = parseIpv4(m_addresses[i].edit->text());
        if (!address)
            return std::nullopt;
        PortAddresses &port = *ports[i / 3];
        (i % 3 == 0 ? port.ip : i % 3 == 1 ? port.subnetMask : port.gateway) = *address;
    }
    network.ssid = m_ssid->text();
    network.key = m_key->text();
    network.activePort = ActivePort(activePortChoice());
    return network;
}

void NetworkWindow::sendSettings()
{
    // A failed save sends nothing; its error has already been reported.
    if (!saveSettings())
        return;
    const std::optional<ControllerNetwork> network = networkFromControls();
    if (!network)
        return;
    m_commands->run({.what = tr("the network configuration"),
                     .steps = SendSteps,
                     .after = PollingAfter::OnIfLanUp,
                     .body = [this, network = *network](DeviceCommand &command) {
                         return sendNetwork(command, network);
                     }});
}

QCoro::Task<> NetworkWindow::sendNetwork(DeviceCommand &command, ControllerNetwork network)
{
    LinkSession &link = command.link();
    // The route is chosen once here; a LAN that drops mid-send does not switch the rest to USB.
    const bool overTcp = link.isUp(Route::ControllerLan);
    if (!overTcp) {
        // Without the LAN and without USB chosen, the result of needs is ignored and nothing is
        // sent.
        if (network.activePort != ActivePort::UsbPort) {
            command.needs(Route::ControllerLan);
            co_return;
        }
        if (!link.open(Route::ControllerUsb)) {
            command.report(tr("Cannot open the serial port %1: %2")
                               .arg(link.link().portName(Route::ControllerUsb),
                                    link.errorString(Route::ControllerUsb)));
            co_return;
        }
    }

    // QT_TR_NOOP only marks the texts; tr translates them when each step is shown. Entry i follows
    // frame i.
    static const char *const stepTexts[] = {
        QT_TR_NOOP("Sending WiFi data..."), QT_TR_NOOP("Setting up changes..."),
        QT_TR_NOOP("Waiting for confirm..."), QT_TR_NOOP("Ending save data...")};
    QStringList unconfirmed;
    QStringList unsent;
    const std::vector<NetworkFrame> frames = networkFrames(network);
    // The frames from this one on were left out when the window was closed.
    std::size_t leftFrom = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QString name = QLatin1StringView(frames[i].name);
        const Reply reply = co_await sendFrame(command, frames[i], overTcp);
        // If closed during frame i, a frame that was written counts as unconfirmed and the
        // left-out list starts after it. Closed during the WiFi key with bytes written, the key is
        // unconfirmed and both address frames are left out.
        if (command.stopped()) {
            if (reply.writes > 0)
                unconfirmed.append(name);
            leftFrom = reply.writes > 0 ? i + 1 : i;
            break;
        }
        // The USB port gives no answer and no loss to note.
        if (overTcp) {
            // A LinkDown frame counts as unconfirmed if any bytes went out, or as unsent if none
            // did. Busy and Unanswered count as unconfirmed.
            switch (reply.failure) {
            case ExchangeFailure::None:
            case ExchangeFailure::Abandoned:
                break;
            case ExchangeFailure::LinkDown:
                (reply.writes > 0 ? unconfirmed : unsent).append(name);
                break;
            case ExchangeFailure::Busy:
            case ExchangeFailure::Unanswered:
                unconfirmed.append(name);
                break;
            }
        }
        // The controller takes each frame in before it listens again.
        co_await link.pause(FramePause);
        // Closed during the pause: frame i went out, so only the frames after it are left out.
        if (command.stopped()) {
            leftFrom = i + 1;
            break;
        }
        command.step(tr(stepTexts[i]));
    }

    if (!command.stopped()) {
        // If the LAN dropped during the send, neither the reconnection nor the USB step runs.
        if (overTcp && link.isUp(Route::ControllerLan)) {
            co_await m_context.connectController(link);
        } else if (!overTcp) {
            command.step(tr("Sended via USB"));
            co_await link.pause(FramePause);
        }
    }

    // Up to three reports can stack: unconfirmed, lost and left-out frames.
    if (!unconfirmed.isEmpty())
        command.report(tr("The controller did not confirm: %1.").arg(unconfirmed.join(u", ")));
    if (!unsent.isEmpty())
        command.report(
            tr("The link to the controller was lost; not sent: %1.").arg(unsent.join(u", ")));
    QStringList left;
    for (std::size_t i = leftFrom; i < frames.size(); ++i)
        left.append(QLatin1StringView(frames[i].name));
    if (!left.isEmpty())
        command.report(tr("The window was closed; not sent to DOVIK: %1.").arg(left.join(u", ")));
    // The error box takes the activation away and gives it back; the edits it is about must
    // survive that. A closed window gets no activation back: it must not keep them.
    m_keepEditsOnActivation = command.reported() && !command.stopped();
    // The success wording depends on the route chosen at the start.
    if (!command.reported() && !command.stopped())
        command.reportSuccess(overTcp ? tr("Network settings sent to DOVIK and confirmed")
                                      : tr("Network settings sent to DOVIK over USB"));
}

// Returns the exchange's task without awaiting it. USB frames are always write-only, and over the
// LAN only the echoed text frames wait for TextBlockEcho.
QCoro::Task<Reply> NetworkWindow::sendFrame(DeviceCommand &command, NetworkFrame frame,
                                            bool overTcp)
{
    if (!overTcp)
        return command.exchange(Route::ControllerUsb, std::move(frame.bytes), Expect::nothing(),
                                policy::WriteOnly);
    return command.exchange(Route::ControllerLan, std::move(frame.bytes),
                            frame.echoed ? TextBlockEcho : Expect::nothing(),
                            frame.echoed ? policy::NetworkTextWrite : policy::WriteOnly);
}

void NetworkWindow::closeWindow()
{
    // Not deleted on close: closing only hides it, and stops a send under way.
    close();
}
