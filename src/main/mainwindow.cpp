/*
 * Builds the main window from two tables, one of actions and one of menus, and adds the value
 * panels, the output lamp column, the tool and chart tabs and a status bar. The poller's
 * refreshDue drives refreshDisplay, which redraws values and lamps and, on each history clock
 * tick, the charts. The core's updated signal carries a snapshot that showSnapshot keeps in
 * m_shown and turns into link lamps, messages and stale looks. Device commands run either through
 * the CommandRunner or in windows built from windowContext(), which bundles the shared link,
 * poller, settings and callbacks. Closing first lets the measurement log store what it holds,
 * asking the user when cycles remain.
 */
#include "mainwindow.h"

#include "aboutbox.h"
#include "alertswindow.h"
#include "aquariumstyle.h"
#include "aquariumtypewindow.h"
#include "audiowindow.h"
#include "bigview.h"
#include "brokerlamp.h"
#include "clock.h"
#include "commandrunner.h"
#include "controlleroutputswindow.h"
#include "controllersettingswindow.h"
#include "devicelink.h"
#include "fadedicon.h"
#include "firmwarewindow.h"
#include "historychart.h"
#include "historyexport.h"
#include "inifile.h"
#include "languagewindow.h"
#include "ledlamp.h"
#include "linklampcolors.h"
#include "measuredvalues.h"
#include "measureinputswindow.h"
#include "measurementlog.h"
#include "measurementlogwindow.h"
#include "meteroutputsreadpass.h"
#include "meteroutputswindow.h"
#include "meteroutputtable.h"
#include "metersettingswindow.h"
#include "mqttpublishingwindow.h"
#include "networkwindow.h"
#include "programversion.h"
#include "progressinfo.h"
#include "recipientswindow.h"
#include "serialportswindow.h"
#include "settingspath.h"
#include "timetext.h"
#include "trafficmonitorwindow.h"
#include "valueformat.h"
#include "valuepanel.h"
#include "verticalscale.h"

#include <algorithm>
#include <cmath>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Set in the constructor after the combo box is connected, so the change reaches
// measurePeriodChosen and sets the history clock's period.
constexpr int InitialPeriodIndex = 4;
// The status bar's messages take no less, so that a long one wraps to a few lines at most.
constexpr int MessageMinimumWidth = 240;
// How long the output lamps keep the highlight colour in highlightReading before their own state
// comes back.
constexpr std::uint32_t LampHighlightMs = 20;
// The controller restarts after a reset and answers nothing meanwhile: polling stays off.
constexpr std::uint32_t ResetShownMs = 2000;

// The look of an output while its readings refresh; showOutputColors swaps these for the stale
// pair and back.
constexpr QRgb OutputLampOn = 0xFF00FF00;
constexpr QRgb OutputLampOff = 0xFF800000;
constexpr QRgb OutputNameColor = 0xFF4682B4;
// Values and names that no longer refresh: dark grey and in italics, still readable (over 5:1
// against the lightest background), with the time of the last reading in their tool tip.
constexpr QRgb StaleColor = 0xFF4D4D4D;
constexpr QRgb StaleLampOn = 0xFF8FA88F;
constexpr QRgb StaleLampOff = 0xFF8A8A8A;
// How long the status bar tells that a command succeeded, or why a lost link is not back yet.
constexpr int NoticeShownMs = 10000;

// Stale takes precedence over negative, so a stale negative value is grey rather than red.
QRgb valueColor(const MeasuredValue &value, const MonitoringSnapshot &snapshot,
                const MeasuredValues &values)
{
    if (snapshot.reading(value.quantity).stale())
        return StaleColor;
    if (value.negativeInRed && value.shown(values) < 0)
        return NegativeValueColor;
    return ValueColor;
}

// The tool tip of a stale value or name: when the shown reading was taken.
QString staleTip(bool stale, const QDateTime &taken)
{
    if (!stale)
        return QString();
    // Uses the default locale at the time of the call, so the tip follows a later change of the
    // default locale.
    return QCoreApplication::translate("MainWindow", "Last reading at %1; not refreshed since.")
        .arg(QLocale().toString(taken, QLocale::ShortFormat));
}

// No picture: the action appears in menus only.
constexpr auto NoIcon = QStyle::SP_CustomBase;

// One row of actionEntries: the object name that menus and code look up, the source text for tr,
// the slot to connect, an optional icon and an optional shortcut. A null handler leaves the action
// disabled.
struct ActionEntry
{
    const char *name;
    const char *text;
    void (MainWindow::*handler)();
    QStyle::StandardPixmap icon = NoIcon;
    const char *shortcut = nullptr;
};

// Actions whose windows are not part of this build stay disabled. The letter after "&" opens
// the entry from its menu; each is unique within the menus that list the action.
const ActionEntry actionEntries[] = {
    {"ConnectToVELM", QT_TRANSLATE_NOOP("MainWindow", "&Connect to VELM"),
     &MainWindow::connectToMeter, QStyle::SP_MediaPlay},
    {"DisconnectFromVELM", QT_TRANSLATE_NOOP("MainWindow", "Disconnect &from VELM"),
     &MainWindow::disconnectFromMeter, QStyle::SP_MediaStop},
    {"ConnectToDOVIKSystem", QT_TRANSLATE_NOOP("MainWindow", "Connect &to DOVIK System"),
     &MainWindow::connectToController, QStyle::SP_MediaPlay},
    {"DisconnectFromDOVIKSystem", QT_TRANSLATE_NOOP("MainWindow", "D&isconnect from DOVIK System"),
     &MainWindow::disconnectFromController, QStyle::SP_MediaStop},
    {"Reset_DOVIK", QT_TRANSLATE_NOOP("MainWindow", "&Reset DOVIK"), &MainWindow::resetController},
    {"VELMOutputParams", QT_TRANSLATE_NOOP("MainWindow", "VELM &Outputs Parameters"),
     &MainWindow::openMeterOutputs, QStyle::SP_FileDialogListView},
    {"VELMParamSet", QT_TRANSLATE_NOOP("MainWindow", "&VELM Settings..."),
     &MainWindow::openMeterSettings, QStyle::SP_FileDialogDetailedView},
    {"DOVIKOutputParams", QT_TRANSLATE_NOOP("MainWindow", "DOVIK O&utputs Parameters"),
     &MainWindow::openControllerOutputs, QStyle::SP_FileDialogListView},
    {"DOVIKParamSet", QT_TRANSLATE_NOOP("MainWindow", "&DOVIK Settings..."),
     &MainWindow::openControllerSettings, QStyle::SP_FileDialogDetailedView},
    {"EnableMeasures", QT_TRANSLATE_NOOP("MainWindow", "&Enable measures..."),
     &MainWindow::openEnabledMeasures},
    {"ChangeAquaType", QT_TRANSLATE_NOOP("MainWindow", "Change &Aquarium type"),
     &MainWindow::chooseAquariumType},
    {"Language", QT_TRANSLATE_NOOP("MainWindow", "&Language..."), &MainWindow::openLanguage},
    {"VELM_FirmwareUpdate", QT_TRANSLATE_NOOP("MainWindow", "&VELM: Firmware update..."),
     &MainWindow::updateMeterFirmware},
    {"DOVIK_FirmwareUpdate", QT_TRANSLATE_NOOP("MainWindow", "D&OVIK/KESTO: Firmware update..."),
     &MainWindow::updateControllerFirmware},
    {"TrafficMonitor", QT_TRANSLATE_NOOP("MainWindow", "Traffic &monitor"),
     &MainWindow::openTrafficMonitor},
    {"MqttPublishing", QT_TRANSLATE_NOOP("MainWindow", "M&QTT publishing..."),
     &MainWindow::openMqttPublishing},
    {"USBConnectionSettings", QT_TRANSLATE_NOOP("MainWindow", "&USB connection settings..."),
     &MainWindow::openUsbConnectionSettings},
    {"LANParameters", QT_TRANSLATE_NOOP("MainWindow", "&LAN parameters"),
     &MainWindow::openLanParameters, QStyle::SP_DriveNetIcon},
    {"DOVIKMessages", QT_TRANSLATE_NOOP("MainWindow", "&Messages settings"),
     &MainWindow::openAlertMessages, QStyle::SP_MessageBoxInformation},
    {"DOVIK_MessageRecipients", QT_TRANSLATE_NOOP("MainWindow", "Messages &recipients..."),
     &MainWindow::openMessageRecipients},
    {"DOVIKAudioTests", QT_TRANSLATE_NOOP("MainWindow", "Audio"), &MainWindow::openAudioTests},
    {"SaveData", QT_TRANSLATE_NOOP("MainWindow", "&Save"), &MainWindow::saveHistory, NoIcon,
     "Ctrl+S"},
    {"SaveDataAs", QT_TRANSLATE_NOOP("MainWindow", "Save &as..."), &MainWindow::saveHistoryAs},
    {"MeasurementLog", QT_TRANSLATE_NOOP("MainWindow", "&Measurement log"),
     &MainWindow::openMeasurementLog},
    {"Closing", QT_TRANSLATE_NOOP("MainWindow", "&Close"), &MainWindow::closeFromMenu, NoIcon,
     "Ctrl+F4"},
    {"About", QT_TRANSLATE_NOOP("MainWindow", "&About Corvalen"), &MainWindow::showAbout},
};

// A menu entry is an action's name, or "-" for a separator; "name=text" shows the action
// under a text of the menu's own.
struct MenuEntry
{
    // A source string for tr, translated when the menu is built.
    const char *title;
    std::initializer_list<const char *> entries;
};

// Every name listed must exist in actionEntries, since action() looks it up with at(). A menu with
// no entries, like the weather menu, is still added to the bar, empty.
const MenuEntry menuEntries[] = {
    {QT_TRANSLATE_NOOP("MainWindow", "&File"),
     {"SaveData", "SaveDataAs", "MeasurementLog", "-", "Closing"}},
    {QT_TRANSLATE_NOOP("MainWindow", "&Setup"),
     {"VELMOutputParams", "VELMParamSet", "-", "DOVIKOutputParams", "DOVIKParamSet", "-",
      "EnableMeasures", "ChangeAquaType", "-", "Language"}},
    {QT_TRANSLATE_NOOP("MainWindow", "&Tools"),
     {"VELM_FirmwareUpdate", "DOVIK_FirmwareUpdate", "-", "ConnectToVELM", "DisconnectFromVELM",
      "ConnectToDOVIKSystem", "DisconnectFromDOVIKSystem", "TrafficMonitor", "-",
      "USBConnectionSettings", "MqttPublishing", "-", "Reset_DOVIK"}},
    {QT_TRANSLATE_NOOP("MainWindow", "&Network"), {"LANParameters"}},
    {QT_TRANSLATE_NOOP("MainWindow", "&Messages"), {"DOVIKMessages", "DOVIK_MessageRecipients"}},
    {QT_TRANSLATE_NOOP("MainWindow", "&Audio"), {"DOVIKAudioTests=&Audio settings"}},
    {QT_TRANSLATE_NOOP("MainWindow", "&Weather"), {}},
    {QT_TRANSLATE_NOOP("MainWindow", "&Help"), {"About"}},
};

// A label in a bold copy of its own default font, used for the captions of the side column, the
// tool tabs and the charts.
QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// The order of steps matters: the actions exist before the CommandRunner and the menus look them
// up, and the panels and lamps exist before buildStatusBar paints the first snapshot into them.
MainWindow::MainWindow(std::unique_ptr<DeviceLink> link, QString settingsFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_settingsFolder(std::move(settingsFolder))
    , m_core(std::move(link), [this](std::uint8_t label) { highlightReading(label); })
    , m_link(&m_core.link())
    , m_meterOutputs(new MeterOutputTable(this))
    , m_reportError([this](const QString &text) {
        // Every error this window reports goes through here, as a modal box titled with the
        // application's name.
        QMessageBox::critical(this, QCoreApplication::applicationName(), text);
    })
    , m_progress(new ProgressWindow(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(
        QStringLiteral("Corvalen5 v.%1 (32bit version)").arg(QLatin1StringView(ProgramVersion)));
    // Lets the window paint its palette background, which the aquarium type sets.
    setAutoFillBackground(true);

    const auto ini = openIniFile();
    readStartupSettings(*ini, m_settings);
    if (!ini->errorString().isEmpty()) {
        // Shown once the event loop runs, over the main window.
        const QString text = tr("%1\n\nCorvalen starts with the default settings and leaves the "
                                "file unchanged.")
                                 .arg(ini->errorString());
        // The text is captured by value because the lambda runs after the constructor has
        // returned.
        QMetaObject::invokeMethod(
            this, [this, text] { m_reportError(text); }, Qt::QueuedConnection);
    }
    // Port names from the settings reach the commands before any connect can be issued.
    m_core.commands().setPortNames(m_settings.MeterPortName, m_settings.ControllerPortName);

    connect(&m_core.poller(), &Poller::refreshDue, this, &MainWindow::refreshDisplay);
    // The read pass closes the controller's link that answered for the meter.
    connect(m_meterOutputs, &MeterOutputTable::readPassEnded, this, [this] {
        // This closes the link only when no connect command holds it and its status is not already
        // Down, so a link the user connected stays open.
        if (!m_core.commands().controllerConnected() &&
            m_core.linkStatus().state(Device::Controller) != LinkStatus::State::Down)
            m_core.closed(Device::Controller, LinkStatus::Closing::AfterMeterRead);
    });
    connect(m_link, &DeviceLink::lampChanged, this, &MainWindow::showLinkLamp);
    connect(m_link, &DeviceLink::progressStep, m_progress, &ProgressWindow::Next);

    buildActions();
    // Takes the connect, disconnect and reset actions by name, so buildActions must have run
    // first.
    m_commandRunner = new CommandRunner(this, windowContext(),
                                        {action(QStringLiteral("ConnectToVELM")),
                                         action(QStringLiteral("ConnectToDOVIKSystem")),
                                         action(QStringLiteral("DisconnectFromDOVIKSystem")),
                                         action(QStringLiteral("Reset_DOVIK"))});
    // Enabled once the program hands the window a log.
    action(QStringLiteral("MeasurementLog"))->setEnabled(false);
    // Built after the actions, because each entry is looked up among them.
    buildMenus();

    auto *left = new QVBoxLayout;
    left->addLayout(buildValuePanels());
    // The tabs take the left column's spare height; the value panels keep their fixed size above
    // them.
    left->addWidget(buildTabs(), 1);
    auto *body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(buildSideColumn());
    auto *central = new QWidget(this);
    auto *rows = new QVBoxLayout(central);
    rows->setContentsMargins(4, 0, 4, 4);
    rows->addWidget(buildTopBar());
    rows->addLayout(body, 1);
    setCentralWidget(central);
    // Needs the panels, the relay mark and the output lamps built above, because it ends by
    // painting the current snapshot.
    buildStatusBar();
    // Connected after the first snapshot has been painted, so every later update repaints through
    // showSnapshot.
    connect(&m_core, &MonitoringCore::updated, this, &MainWindow::showSnapshot);
    connect(&m_core, &MonitoringCore::retryFailed, this,
            [this](Device device, const QString &reason, std::int64_t nextDelayMs) {
                // Whole seconds by integer division, so 2500 ms shows as "2 s"; simplified() folds
                // line breaks so the reason stays within the status bar's message.
                showNotice(tr("%1 not back yet, trying again in %2 s: %3")
                               .arg(deviceName(device))
                               .arg(nextDelayMs / 1000)
                               .arg(reason.simplified()));
            });
    // m_brokerLamp was made in buildStatusBar, which must run before this connect.
    connect(&m_core.publishing(), &CyclePublisher::statusChanged, m_brokerLamp,
            &BrokerLamp::setStatus);
    // Publishing starts from the MQTT settings in the same settings file, with the output names as
    // the settings hold them.
    m_core.publishing().start(readMqttSettings(*ini, CyclePublisher::setupName(m_settingsFolder)),
                              m_settings.OutputNames);

    connect(m_periodBox, &QComboBox::currentIndexChanged, this, &MainWindow::measurePeriodChosen);
    // The combo box's current index after addItems is 0, so changing it here emits
    // currentIndexChanged and runs measurePeriodChosen.
    m_periodBox->setCurrentIndex(InitialPeriodIndex);
    m_tabs->setCurrentIndex(0);

    // The menu bar's and status bar's heights are added, so the area between them gets the same
    // height whatever the style makes those bars.
    resize(992, 626 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    // screen() can be null before the window is placed; the window is then left where the system
    // puts it.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

UsbPortsWindow *MainWindow::serialPortsWindow()
{
    // Neither window shows in the first frame: they are made when the user first opens them,
    // and keep their state from then on.
    if (!m_serialPortsWindow)
        m_serialPortsWindow = new UsbPortsWindow(windowContext(), this);
    return m_serialPortsWindow;
}

// Made on first use, like the serial ports window, and reused afterwards.
NetworkWindow *MainWindow::networkWindow()
{
    if (!m_networkWindow)
        m_networkWindow = new NetworkWindow(windowContext(), this);
    return m_networkWindow;
}

MainWindow::~MainWindow()
{
    // A command or a cycle still under way ends here, and the windows that run commands go
    // while the link, the poller and the progress window they use are still there.
    m_link->clock().abandonWaits();
    // The core goes before the widgets it paints: it tells them nothing more.
    disconnect(&m_core, nullptr, this, nullptr);
    // findChildren returns its list before the loop, so deleting one window does not disturb the
    // iteration; the progress window is skipped here and goes later with the other children.
    for (QWidget *window : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (window->isWindow() && window != m_progress)
            delete window;
    }
    // Deleted after the windows that may have run commands through it.
    delete m_commandRunner;
}

MeterBigView *MainWindow::meterView() const
{
    return m_meterView;
}

ControllerBigView *MainWindow::controllerView() const
{
    return m_controllerView;
}

AquariumTypePicker *MainWindow::aquariumTypeWindow() const
{
    return m_aquariumTypeWindow;
}

// A fresh reader each time, so every caller sees the file as it is now, including changes made by
// other windows.
std::unique_ptr<IniFile> MainWindow::openIniFile() const
{
    return std::make_unique<IniFile>(settingsFilePath(m_settingsFolder));
}

WindowContext MainWindow::windowContext()
{
    // The callbacks capture this, so a window holding this context must not outlive the main
    // window.
    return {*this,
            *m_link,
            *m_progress,
            m_core.poller(),
            m_settings,
            *m_meterOutputs,
            [this] { return openIniFile(); },
            [this](const QString &text) { m_reportError(text); },
            [this](const QString &text) { showNotice(text); },
            [this](LinkSession &link) {
                return connectControllerForWindow(link);
            }};
}

void MainWindow::buildActions()
{
    // Actions of both devices share pictures: each is looked up in the icon theme and its
    // files read once.
    std::map<QStyle::StandardPixmap, QIcon> icons;
    for (const ActionEntry &item : actionEntries) {
        auto *action = new QAction(tr(item.text), this);
        action->setObjectName(QLatin1StringView(item.name));
        if (item.icon != NoIcon) {
            // try_emplace inserts an empty icon only for the first action that uses a picture;
            // added says whether it still needs to be loaded.
            const auto [icon, added] = icons.try_emplace(item.icon);
            if (added)
                icon->second = fadedWhenDisabled(style()->standardIcon(item.icon));
            action->setIcon(icon->second);
        }
        if (item.shortcut)
            action->setShortcut(QKeySequence(QLatin1StringView(item.shortcut)));
        // A handler connects the action's trigger to that slot; without one, the action stays
        // disabled.
        if (item.handler)
            connect(action, &QAction::triggered, this, item.handler);
        else
            action->setEnabled(false);
        // Keyed by object name, which is what action(), the menus and the tool tabs look up.
        m_actions.emplace(action->objectName(), action);
    }
}

QAction *MainWindow::action(const QString &name) const
{
    // at() fails on an unknown name instead of returning null, so a misspelt name is caught at the
    // call.
    return m_actions.at(name);
}

void MainWindow::buildMenus()
{
    for (const MenuEntry &item : menuEntries) {
        QMenu *menu = menuBar()->addMenu(tr(item.title));
        for (const char *entry : item.entries) {
            const QString text = QLatin1StringView(entry);
            if (text == QLatin1StringView("-")) {
                menu->addSeparator();
                continue;
            }
            // "DOVIKAudioTests=&Audio settings" splits into the name "DOVIKAudioTests" and the
            // menu's own text "&Audio settings".
            const QString name = text.section(QLatin1Char('='), 0, 0);
            // Everything after the first '='; empty when the entry has no '=', which adds the
            // shared action itself.
            const QString ownText = text.section(QLatin1Char('='), 1);
            QAction *target = action(name);
            if (ownText.isEmpty()) {
                menu->addAction(target);
                continue;
            }
            // A separate action for the menu's own text, so the shared action keeps its text in
            // the other menus and tool bars.
            QAction *entryAction = menu->addAction(tr(qPrintable(ownText)));
            // Starts with the target's enabled state and then follows it through enabledChanged; a
            // trigger is passed on to the target, so the target's handler runs once.
            entryAction->setEnabled(target->isEnabled());
            connect(entryAction, &QAction::triggered, target, &QAction::trigger);
            connect(target, &QAction::enabledChanged, entryAction, &QAction::setEnabled);
        }
    }
}

QLayout *MainWindow::buildValuePanels()
{
    m_meterPanel = new ValuePanel(gaugesOf(Device::Meter, false), 16, 8, this);
    m_meterPanel->setObjectName(QStringLiteral("Panel2"));
    m_meterPanel->setFixedSize(281, 241);
    // Above the meter's panel, where it covers none of its headings; its room is kept while
    // hidden so that the panels do not move.
    m_relayMark = new QLabel(tr("via DOVIK"), this);
    m_relayMark->setObjectName(QStringLiteral("MeterRelayMark"));
    QFont markFont = m_relayMark->font();
    markFont.setItalic(true);
    m_relayMark->setFont(markFont);
    m_relayMark->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // As wide as the meter's panel, so the right-aligned mark ends at the panel's right edge.
    m_relayMark->setFixedWidth(m_meterPanel->width());
    QSizePolicy markPolicy = m_relayMark->sizePolicy();
    markPolicy.setRetainSizeWhenHidden(true);
    m_relayMark->setSizePolicy(markPolicy);
    // Stays hidden until showValueColors finds the meter's values relayed.
    m_relayMark->hide();
    connect(m_meterPanel, &ValuePanel::clicked, this, &MainWindow::openMeterView);
    m_controllerPanel = new ValuePanel(gaugesOf(Device::Controller, false), 16, 8, this);
    m_controllerPanel->setObjectName(QStringLiteral("Panel4"));
    m_controllerPanel->setFixedSize(465, 241);
    connect(m_controllerPanel, &ValuePanel::clicked, this, &MainWindow::openControllerView);

    auto *panels = new QHBoxLayout;
    panels->addWidget(m_meterPanel);
    panels->addWidget(m_controllerPanel);
    // The stretch keeps both panels packed to the left when the window is wider.
    panels->addStretch();
    auto *column = new QVBoxLayout;
    column->addWidget(m_relayMark);
    column->addLayout(panels);
    return column;
}

QLayout *MainWindow::buildSideColumn()
{
    auto *right = new QVBoxLayout;
    right->addWidget(buildOutputPanel());
    right->addSpacing(8);
    right->addWidget(captionLabel(tr("Measure periods"), this));
    m_periodBox = new QComboBox(this);
    m_periodBox->setObjectName(QStringLiteral("ComboBox1"));
    m_periodBox->addItems(measurePeriodItems());
    // The filter lets eventFilter see a mouse press on the box before its list opens.
    m_periodBox->installEventFilter(this);
    right->addWidget(m_periodBox);
    right->addStretch();
    auto *product = new QLabel(QStringLiteral("Corvalen5"), this);
    product->setAlignment(Qt::AlignCenter);
    right->addWidget(product);
    return right;
}

QWidget *MainWindow::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setFixedHeight(48);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addStretch();
    auto *logo = new QLabel(QStringLiteral("CORVALEN"), bar);
    logo->setObjectName(QStringLiteral("Logo"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(20);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    logo->setFont(font);
    setTextColor(logo, ValueColor);
    layout->addWidget(logo);
    return bar;
}

QWidget *MainWindow::buildOutputPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedSize(169, 361);
    auto *layout = new QGridLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setVerticalSpacing(2);
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPixelSize(14);

    int row = 0;
    // Outputs are numbered from 1; the meter's come first, then the controller's.
    for (int output = 1; output <= SettingsGlobals::OutputCount; ++output) {
        // A spacer row of 10 pixels goes before the first controller output, separating the two
        // devices' lamps.
        if (output == SettingsGlobals::MeterOutputCount + 1)
            layout->setRowMinimumHeight(row++, 10);
        auto *lamp = new LedLamp(panel);
        lamp->setObjectName(QStringLiteral("hhAled%1").arg(output));
        lamp->setOnColor(QColor::fromRgba(OutputLampOn));
        lamp->setOffColor(QColor::fromRgba(OutputLampOff));
        auto *name = new QLabel(m_settings.OutputNames[std::size_t(output - 1)], panel);
        name->setObjectName(QStringLiteral("Label%1").arg(output));
        name->setFont(nameFont);
        setTextColor(name, OutputNameColor);
        layout->addWidget(lamp, row, 0);
        layout->addWidget(name, row, 1);
        ++row;
        // Stored 0-based: indexes below MeterOutputCount belong to the meter, which
        // showOutputLamps, showOutputColors and highlightReading rely on.
        m_outputLamps[std::size_t(output - 1)] = lamp;
        m_outputLabels[std::size_t(output - 1)] = name;
    }
    // The names take the extra width; the lamps keep their own size.
    layout->setColumnStretch(1, 1);
    return panel;
}

QWidget *MainWindow::buildTabs()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabControl1"));
    m_tabs->setMinimumSize(801, 280);

    // Each link lamp is registered under its LinkLamp value, so showLinkLamp can find it with
    // at().
    const auto lamp = [this](LinkLamp which, const char *name) {
        auto *led = new LedLamp(this);
        led->setObjectName(QLatin1StringView(name));
        led->setOnColor(QColor::fromRgba(LinkLampOn));
        led->setOffColor(QColor::fromRgba(LinkLampOff));
        m_linkLamps.emplace(which, led);
        return led;
    };

    // The dimmer button has no command.
    auto *dimmer =
        new QAction(fadedWhenDisabled(style()->standardIcon(QStyle::SP_TitleBarShadeButton)),
                    tr("Dimmer"), this);
    dimmer->setObjectName(QStringLiteral("Dimmer"));
    dimmer->setEnabled(false);

    // A null entry in the button list becomes a vertical separator in buildToolTab. The tabs come
    // in this order: controller tools, meter tools, then the two chart tabs.
    m_tabs->addTab(buildToolTab(tr("DOVIK Control"),
                                {action(QStringLiteral("ConnectToDOVIKSystem")),
                                 action(QStringLiteral("DisconnectFromDOVIKSystem")), nullptr,
                                 action(QStringLiteral("LANParameters")),
                                 action(QStringLiteral("DOVIKMessages")),
                                 action(QStringLiteral("DOVIKOutputParams")),
                                 action(QStringLiteral("DOVIKParamSet")), nullptr, dimmer},
                                tr("NET:"), lamp(LinkLamp::LanRequest, "TMSFMXLED1"),
                                lamp(LinkLamp::LanReply, "TMSFMXLED2")),
                   tr("DOVIK functions"));
    m_tabs->addTab(buildToolTab(tr("VELM Control"),
                                {action(QStringLiteral("ConnectToVELM")),
                                 action(QStringLiteral("DisconnectFromVELM")), nullptr,
                                 action(QStringLiteral("VELMOutputParams")),
                                 action(QStringLiteral("VELMParamSet")), nullptr},
                                tr("USB:"), lamp(LinkLamp::SerialRequest, "TMSFMXLED3"),
                                lamp(LinkLamp::SerialReply, "TMSFMXLED4")),
                   tr("VELM functions"));

    // Only values of the given device with a nonzero historyChart get a chart, one column each.
    const auto chartTab = [this](Device device) {
        std::vector<const MeasuredValue *> charted;
        for (const MeasuredValue &value : measuredValues) {
            if (value.device == device && value.historyChart != 0)
                charted.push_back(&value);
        }
        // Sorted by historyChart, so the columns follow that number, not the order of
        // measuredValues.
        std::ranges::sort(charted, {}, &MeasuredValue::historyChart);
        // Created without a parent; addTab reparents it to the tab widget.
        auto *tab = new QWidget;
        auto *layout = new QGridLayout(tab);
        int column = 0;
        for (const MeasuredValue *value : charted) {
            auto *chart = new HistoryChart(QStringLiteral("Chart%1").arg(value->historyChart), tab);
            layout->addWidget(captionLabel(QLatin1StringView(value->historyCaption), tab), 0,
                              column);
            layout->addWidget(chart, 1, column++);
            // Keyed by historyChart, which showHistory uses to find the chart for each value.
            m_charts.emplace(value->historyChart, chart);
        }
        return tab;
    };
    m_tabs->addTab(chartTab(Device::Meter), tr("Basic parameters"));
    m_tabs->addTab(chartTab(Device::Controller), tr("Extended parameters"));
    return m_tabs;
}

QWidget *MainWindow::buildToolTab(const QString &caption, const QList<QAction *> &buttons,
                                  const QString &lampsCaption, LedLamp *requestLamp,
                                  LedLamp *replyLamp)
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(captionLabel(caption, tab));

    auto *row = new QHBoxLayout;
    for (QAction *button : buttons) {
        // A null action marks a separator, not a button.
        if (!button) {
            auto *separator = new QFrame(tab);
            separator->setFrameShape(QFrame::VLine);
            row->addWidget(separator);
            continue;
        }
        auto *tool = new QToolButton(tab);
        tool->setDefaultAction(button);
        tool->setIconSize(QSize(40, 40));
        tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tool->setAutoRaise(true);
        row->addWidget(tool);
    }
    row->addStretch();
    layout->addLayout(row);
    // The stretch pushes the lamp row to the bottom of the tab.
    layout->addStretch();

    auto *status = new QHBoxLayout;
    status->addWidget(new QLabel(lampsCaption, tab));
    status->addWidget(requestLamp);
    status->addWidget(replyLamp);
    status->addStretch();
    layout->addLayout(status);
    return tab;
}

void MainWindow::buildStatusBar()
{
    // A long message takes a second line rather than squeeze the lamps or be cut off.
    const auto messageLabel = [this](const QString &name) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        label->setWordWrap(true);
        // Expanding width with height-for-width, so a wrapped message gets the height of its extra
        // lines.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        label->setMinimumWidth(MessageMinimumWidth);
        return label;
    };
    m_linkMessage = messageLabel(QStringLiteral("LinkMessage"));
    // Stretch 2 against the notice's 1: the link message gets twice the notice's share of the
    // spare width.
    statusBar()->addWidget(m_linkMessage, 2);
    m_notice = messageLabel(QStringLiteral("Notice"));
    m_notice->hide();
    statusBar()->addWidget(m_notice, 1);
    // Single shot and restarted by each showNotice, so a new notice gets the full time and the
    // previous one's timeout does not hide it early.
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(NoticeShownMs);
    connect(&m_noticeTimer, &QTimer::timeout, m_notice, &QLabel::hide);
    for (const Device device : {Device::Meter, Device::Controller}) {
        auto *lamp = new LedLamp(this);
        lamp->setObjectName(QStringLiteral("LinkLamp%1").arg(deviceName(device)));
        // Only the off colour is set here; showSnapshot picks the on colour from each link's
        // state.
        lamp->setOffColor(QColor::fromRgba(LinkLampOff));
        lamp->setFixedSize(lamp->sizeHint());
        statusBar()->addPermanentWidget(lamp);
        statusBar()->addPermanentWidget(new QLabel(deviceName(device), this));
        m_statusLamps.emplace(device, lamp);
    }
    m_logStatus = new QLabel(this);
    m_logStatus->setObjectName(QStringLiteral("MeasurementLogStatus"));
    // Shown once a measurement log reports non-empty status text.
    m_logStatus->hide();
    statusBar()->addPermanentWidget(m_logStatus);
    m_brokerLamp = new BrokerLamp(this);
    statusBar()->addPermanentWidget(m_brokerLamp);
    // Paints the core's current snapshot at once, before its first updated signal.
    showSnapshot(m_core.snapshot());
}

void MainWindow::setMeasurementLog(std::unique_ptr<MeasurementLog> log)
{
    // The core may hold no log after this; the menu action follows whether it does.
    m_core.setMeasurementLog(std::move(log));
    MeasurementLog *opened = m_core.measurementLog();
    action(QStringLiteral("MeasurementLog"))->setEnabled(opened != nullptr);
    if (!opened)
        return;
    const auto showStatus = [this](const QString &text) {
        m_logStatus->setText(text);
        m_logStatus->setToolTip(text);
        m_logStatus->setVisible(!text.isEmpty());
    };
    connect(opened, &MeasurementLog::statusChanged, this, showStatus);
    // Shows the present status at once rather than waiting for the first statusChanged.
    showStatus(opened->statusText());
}

void MainWindow::openMeasurementLog()
{
    if (!m_core.measurementLog())
        return;
    if (!m_logWindow) {
        m_logWindow = new MeasurementLogWindow(*m_core.measurementLog(), this);
        // Deleted when closed.
        m_logWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_logWindow->show();
    m_logWindow->raise();
    m_logWindow->activateWindow();
}

void MainWindow::openMqttPublishing()
{
    // Made once and kept, so reopening shows the same window with its state.
    if (!m_mqttWindow) {
        m_mqttWindow = new MqttPublishingWindow(windowContext(),
                                                CyclePublisher::setupName(m_settingsFolder), this);
        connect(m_mqttWindow, &MqttPublishingWindow::saved, this,
                [this](const MqttSettings &settings) {
                    // A saved setup restarts publishing with the new settings and the present
                    // output names.
                    m_core.publishing().start(settings, m_settings.OutputNames);
                });
    }
    m_mqttWindow->show();
    m_mqttWindow->raise();
    m_mqttWindow->activateWindow();
}

void MainWindow::changeEvent(QEvent *event)
{
    // Each time the window becomes active, the aquarium type is read from the file again, so a
    // type stored elsewhere takes effect here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        applyStoredAquariumType();
    QMainWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Any mouse press on the period box stops polling before its list opens; the event is passed
    // on, so the box still opens.
    if (watched == m_periodBox && event->type() == QEvent::MouseButtonPress)
        measurePeriodBoxClicked();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The log has one more go at what it holds; the user decides whether what is left may go.
    const MeasurementLog::Unstored unstored = m_closingAnyway || !measurementLog()
                                                  ? MeasurementLog::Unstored()
                                                  : measurementLog()->storeQueued();
    // When the user chose "Close anyway", or there is no log, nothing is stored and nothing is
    // asked.
    if (unstored.count > 0) {
        // Singular and plural use separate sentences, so a translator can word each one.
        const QString text =
            unstored.count == 1
                ? tr("1 measurement cycle is not stored yet: %1.").arg(unstored.cause)
                : tr("%1 measurement cycles are not stored yet: %2.")
                      .arg(unstored.count)
                      .arg(unstored.cause);
        // Waiting keeps polling and the log's tries going.
        if (!m_askToCloseAnyway) {
            // With no callback set, the question opens without blocking and this close is refused;
            // "Close anyway" closes again later.
            askToCloseAnyway(text);
            event->ignore();
            return;
        }
        // A callback, when set, answers at once: false refuses the close, true goes on closing.
        if (!m_askToCloseAnyway(text)) {
            event->ignore();
            return;
        }
    }
    // Polling stops before the window closes, so no further cycle starts.
    StopTimers();
    // A handler still waiting for a device must not keep the program alive.
    m_link->clock().abandonWaits();
    QMainWindow::closeEvent(event);
    // Emitted only once the close has gone through, after every refusal above has returned.
    emit closing();
}

void MainWindow::askToCloseAnyway(const QString &text)
{
    // Asked without a nested event loop: polling and the log's tries go on while it is open.
    if (m_closeQuestion) {
        // A question already open is reused: only its text changes, to the latest count and cause.
        m_closeQuestion->setText(text);
        m_closeQuestion->raise();
        return;
    }
    m_closeQuestion = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(),
                                      text, QMessageBox::NoButton, this);
    m_closeQuestion->setObjectName(QStringLiteral("CloseQuestion"));
    m_closeQuestion->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal, so it blocks only this window, and open() returns at once instead of running
    // its own loop.
    m_closeQuestion->setWindowModality(Qt::WindowModal);
    QPushButton *wait = m_closeQuestion->addButton(tr("Wait"), QMessageBox::RejectRole);
    QPushButton *closeAnyway =
        m_closeQuestion->addButton(tr("Close anyway"), QMessageBox::AcceptRole);
    // Enter and Escape both pick Wait, so only a click on "Close anyway" closes with cycles
    // unstored.
    m_closeQuestion->setDefaultButton(wait);
    m_closeQuestion->setEscapeButton(wait);
    connect(closeAnyway, &QPushButton::clicked, this, [this] {
        // Set before the close, so closeEvent skips storeQueued and the question; the close is
        // queued so it runs after the box has finished handling the click.
        m_closingAnyway = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    m_closeQuestion->open();
}

void MainWindow::applyStoredAquariumType()
{
    const auto ini = openIniFile();
    m_settings.AquariumType = readAquariumType(*ini);
    // A type of 0 opens the picker; the background and the scales below are applied anyway with
    // the type just read.
    if (m_settings.AquariumType == 0)
        chooseAquariumType();
    applyBackground(this, m_settings.AquariumType);
    // applyAquariumType changes only the background; the scales are set here, from the type read
    // from the file.
    applyScales();
}

void MainWindow::applyScales()
{
    for (const MeasuredValue &value : measuredValues) {
        // Each value's scale on its own panel, found by value.chart, gets the range, step and
        // format for the present type.
        const ScaleSetup setup = scaleSetup(value, m_settings.AquariumType);
        VerticalScale *scale = panelOf(value)->scale(value.chart);
        scale->setRange(setup.minimum, setup.maximum);
        scale->setStep(setup.step);
        scale->setValueFormat(setup.format);
    }
}

void MainWindow::applyAquariumType(std::uint8_t type)
{
    m_settings.AquariumType = type;
    applyBackground(this, type);
}

void MainWindow::chooseAquariumType()
{
    // Only one picker at a time: a second request brings the open one to the front.
    if (m_aquariumTypeWindow) {
        m_aquariumTypeWindow->raise();
        m_aquariumTypeWindow->activateWindow();
        return;
    }
    m_aquariumTypeWindow = new AquariumTypePicker(settingsFilePath(m_settingsFolder), this);
    connect(m_aquariumTypeWindow, &AquariumTypePicker::typeChosen, this,
            &MainWindow::applyAquariumType);
    connect(m_aquariumTypeWindow, &AquariumTypePicker::storeFailed, this,
            [this](const QString &message) { m_reportError(message); });
    m_aquariumTypeWindow->show();
}

void MainWindow::openControllerOutputs()
{
    auto *window = new ControllerOutputsWindow(windowContext(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Polling stops before the outputs window opens.
    StopTimers();
    window->show();
}

void MainWindow::openControllerSettings()
{
    auto *window = new ControllerSettingsWindow(windowContext(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void MainWindow::updateMeterFirmware()
{
    openFirmwareWindow(FirmwareUpdateWindow::Meter);
}

void MainWindow::updateControllerFirmware()
{
    openFirmwareWindow(FirmwareUpdateWindow::Controller);
}

// deviceType is FirmwareUpdateWindow::Meter or FirmwareUpdateWindow::Controller, from the two menu
// slots above.
void MainWindow::openFirmwareWindow(std::uint8_t deviceType)
{
    auto *window = new FirmwareUpdateWindow(windowContext(), deviceType, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void MainWindow::openLanParameters()
{
    // Polling stops before the network window shows, whether it is new or reused.
    m_core.poller().setPolling(false);
    NetworkWindow *window = networkWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::openEnabledMeasures()
{
    (new EnabledMeasuresWindow(windowContext(), this))->show();
}

void MainWindow::openLanguage()
{
    (new DeviceLanguageWindow(windowContext(), this))->show();
}

void MainWindow::openAlertMessages()
{
    // Polling stops before the messages window opens, as it does for the audio window below.
    m_core.poller().setPolling(false);
    (new AlertMessagesWindow(windowContext(), this))->show();
}

void MainWindow::openMessageRecipients()
{
    (new MessageRecipientsWindow(windowContext(), this))->show();
}

void MainWindow::openAudioTests()
{
    m_core.poller().setPolling(false);
    (new AudioOptionsWindow(windowContext(), this))->show();
}

void MainWindow::openTrafficMonitor()
{
    if (!m_trafficMonitor)
        m_trafficMonitor = new TrafficMonitorWindow(
            *m_link, [this](const QString &text) { m_reportError(text); }, this);
    m_trafficMonitor->show();
    m_trafficMonitor->raise();
    m_trafficMonitor->activateWindow();
}

void MainWindow::pollTick()
{
    m_core.poller().pollTick();
}

void MainWindow::refreshDisplay()
{
    const QLocale locale;
    for (std::size_t i = 0; i < measuredValues.size(); ++i) {
        const MeasuredValue &value = measuredValues[i];
        ValuePanel *panel = panelOf(value);
        BigView *bigView = bigViewOf(value);
        VerticalScale *scale = panel->scale(value.chart);
        // The scale and the number shown come from separate accessors, onScale and shown, so a bar
        // can differ from its text.
        double scaleValue = value.onScale(values());
        // A capped value stops at the scale's top: with a maximum of 40, a value of 45 draws the
        // bar at 40 while its text still shows 45.
        if (value.cappedOnScale)
            scaleValue = std::min(scaleValue, scale->maximum());
        scale->setValue(scaleValue);
        if (bigView)
            bigView->panel()->scale(value.chart)->setValue(scaleValue);

        const double number = value.shown(values());
        // Text is rewritten only when its number changes. The cache holds optionals, so after it
        // is reset to nullopt every text is written on the next pass.
        if (m_shownNumbers[i] == number)
            continue;
        m_shownNumbers[i] = number;
        const QString text = formatFloat(QLatin1StringView(value.pattern), number, locale);
        panel->setValueText(value.label, text);
        if (bigView)
            bigView->panel()->setValueText(value.label, text);
    }
    // Link states are updated after the values, on each refresh.
    m_core.linksChanged();
    showOutputLamps();
    // A tick of the history clock adds one point, timestamped with the present local time, and
    // then redraws every chart.
    if (m_historyClock.tick()) {
        recordHistoryPoint(m_history, values(), m_core.readings().currentReadings(),
                           currentLocalDateTime());
        showHistory();
    }
}

ValuePanel *MainWindow::panelOf(const MeasuredValue &value) const
{
    return value.device == Device::Meter ? m_meterPanel : m_controllerPanel;
}

BigView *MainWindow::bigViewOf(const MeasuredValue &value) const
{
    // data() is null while that big view is not open; every caller checks for null.
    if (value.device == Device::Meter)
        return m_meterView.data();
    return m_controllerView.data();
}

void MainWindow::showOutputLamps()
{
    const MeasuredValues &shown = values();
    // Meter outputs fill the first lamps, and the controller's follow from index MeterOutputCount.
    for (std::size_t i = 0; i < shown.MeterOutputStates.size(); ++i)
        m_outputLamps[i]->setOn(shown.meterOutputOn(i));
    for (std::size_t i = 0; i < shown.ControllerOutputStates.size(); ++i)
        m_outputLamps[SettingsGlobals::MeterOutputCount + i]->setOn(shown.controllerOutputOn(i));
}

void MainWindow::showHistory()
{
    for (const MeasuredValue &value : measuredValues) {
        if (value.historyChart == 0)
            continue;
        QList<std::optional<double>> points;
        for (std::size_t i = 0; i < HistoryLength; ++i)
            points.append(m_history.recorded(i) ? value.historyPoint(m_history, i) : std::nullopt);
        // at() finds the chart made in buildTabs for this historyChart number.
        m_charts.at(value.historyChart)->setPoints(points);
    }
}

void MainWindow::highlightReading(std::uint8_t labelNumber)
{
    // Two label numbers stand for a whole group of output lamps; every other number names a single
    // measured value.
    if (labelNumber == MeterOutputLamps || labelNumber == ControllerOutputLamps) {
        const bool meter = labelNumber == MeterOutputLamps;
        // The meter's lamps are [0, MeterOutputCount) and the controller's run from there to the
        // end.
        const auto first = m_outputLamps.begin() + (meter ? 0 : SettingsGlobals::MeterOutputCount);
        const auto last = meter ? first + SettingsGlobals::MeterOutputCount : m_outputLamps.end();
        std::vector<std::pair<LedLamp *, bool>> states;
        for (auto lamp = first; lamp != last; ++lamp) {
            // Each lamp's on state is saved, then the lamp is shown off in the highlight colour,
            // so the whole group flashes.
            states.emplace_back(*lamp, (*lamp)->isOn());
            (*lamp)->setOffColor(QColor::fromRgba(HighlightColor));
            (*lamp)->setOn(false);
        }
        // The highlight ends by itself later: the cycle that asked for it goes on meanwhile,
        // and may have lost the device's link, so the lamps take the colours of their state.
        QTimer::singleShot(LampHighlightMs, this, [this, states] {
            for (const auto &[lamp, on] : states)
                lamp->setOn(on);
            // Restores the off colours, normal or stale as the latest snapshot says, after the
            // highlight colour replaced them.
            showOutputColors();
        });
        return;
    }
    const MeasuredValue *value = measuredValueOfLabel(labelNumber);
    // A label that matches no measured value is ignored.
    if (!value)
        return;
    panelOf(*value)->highlight(labelNumber);
}

void MainWindow::measurePeriodChosen(int index)
{
    // Choosing a period stops polling as well as changing the history clock's period.
    m_core.poller().setPolling(false);
    m_historyClock.setPeriod(historyPeriodForIndex(index, m_historyClock.period()));
}

void MainWindow::measurePeriodBoxClicked()
{
    m_core.poller().setPolling(false);
}

template<typename View> void MainWindow::openBigView(QPointer<View> &view)
{
    // Made on first open; showValueColors gives the new view its stale looks, and clearing the
    // cache makes the next refreshDisplay write every value's text into it.
    if (!view) {
        view = new View([this] { return m_settings.AquariumType; }, this);
        showValueColors();
        m_shownNumbers.fill(std::nullopt);
    }
    view->show();
    view->raise();
    view->activateWindow();
}

void MainWindow::openMeterView()
{
    openBigView(m_meterView);
}

void MainWindow::openControllerView()
{
    openBigView(m_controllerView);
}

void MainWindow::showLinkLamp(LinkLamp lamp, bool on)
{
    // at() finds one of the four lamps registered in buildTabs.
    m_linkLamps.at(lamp)->setOn(on);
}

void MainWindow::showNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->setToolTip(text);
    m_notice->show();
    // Restarting the timer gives this notice its full time on screen.
    m_noticeTimer.start();
}

void MainWindow::showSnapshot(const MonitoringSnapshot &snapshot)
{
    m_shown = snapshot;
    for (const auto &[device, lamp] : m_statusLamps) {
        using enum LinkStatus::State;
        const LinkStatus::State state = snapshot.link(device);
        // Lost and Silent light the lamp in the failing colour, Up lights it in the normal colour,
        // and any other state leaves it off.
        const bool failing = state == Lost || state == Silent;
        lamp->setOnColor(QColor::fromRgba(failing ? LinkLampFailing : LinkLampOn));
        lamp->setOn(state == Up || failing);
    }
    // Set only when the text changes, so an unchanged message is not laid out again on each
    // snapshot.
    if (m_linkMessage->text() != snapshot.linkMessage) {
        m_linkMessage->setText(snapshot.linkMessage);
        m_linkMessage->setToolTip(snapshot.linkMessage);
    }
    showValueColors();
}

void MainWindow::showValueColors()
{
    for (const MeasuredValue &value : measuredValues) {
        const QRgb color = valueColor(value, m_shown, values());
        const MonitoringSnapshot::Reading &reading = m_shown.reading(value.quantity);
        const QString tip = staleTip(reading.stale(), reading.taken);
        panelOf(value)->setValueLook(value.label, color, reading.stale(), tip);
        if (BigView *bigView = bigViewOf(value))
            bigView->panel()->setValueLook(value.label, color, reading.stale(), tip);
    }
    const bool relayed = m_shown.meterRelayed();
    // The mark keeps its room while hidden, so showing it moves nothing.
    m_relayMark->setVisible(relayed);
    const QString relayTip =
        relayed ? tr("The VELM's own link is down: its values come via DOVIK.") : QString();
    // Compared first, so an unchanged tip is not set again.
    if (m_meterPanel->toolTip() != relayTip)
        m_meterPanel->setToolTip(relayTip);
    showOutputColors();
}

void MainWindow::showOutputColors()
{
    for (std::size_t i = 0; i < m_outputLabels.size(); ++i) {
        // A whole device's outputs go stale together, since they share one reading.
        const Device device =
            i < SettingsGlobals::MeterOutputCount ? Device::Meter : Device::Controller;
        const MonitoringSnapshot::Reading &outputs = m_shown.outputsOf(device);
        const bool stale = outputs.stale();
        setStaleLook(m_outputLabels[i], stale ? StaleColor : OutputNameColor, stale,
                     staleTip(stale, outputs.taken));
        m_outputLamps[i]->setOnColor(QColor::fromRgba(stale ? StaleLampOn : OutputLampOn));
        m_outputLamps[i]->setOffColor(QColor::fromRgba(stale ? StaleLampOff : OutputLampOff));
    }
}

void MainWindow::StopTimers()
{
    m_core.poller().setTimers(false);
}

void MainWindow::connectToMeter()
{
    // The poll flag is set before the command runs, and stays set if the connect fails.
    m_core.poller().setPollFlag(true);
    m_commandRunner->run(
        {.showsProgress = false, .body = [this](DeviceCommand &command) -> QCoro::Task<> {
             const CommandOutcome outcome = m_core.commands().connectMeter(command.link());
             if (!outcome.done) {
                 // The port's own error says where to choose another port, when that helps.
                 command.report(outcome.error);
                 co_return;
             }
             // Timers run only when the port is actually open after the connect.
             m_core.poller().setTimers(m_core.commands().meterPortOpen());
             m_core.connected(Device::Meter);
             command.reportSuccess(tr("Connected to VELM"));
         }});
}

void MainWindow::disconnectFromMeter()
{
    // Runs at once, not through the CommandRunner: clearing the poll flag and stopping the timers
    // needs no device exchange.
    m_core.poller().setPollFlag(false);
    StopTimers();
    // A lost port is no longer tried again either.
    if (m_core.commands().meterPortOpen() || m_core.keptConnected(Device::Meter))
        m_core.closed(Device::Meter, LinkStatus::Closing::Disconnected);
}

void MainWindow::connectToController()
{
    m_commandRunner->run(
        {.showsProgress = false, .body = [this](DeviceCommand &command) -> QCoro::Task<> {
             const QString error = co_await connectController(command.link());
             // An empty error with no connection, such as a cancelled connect, reports nothing.
             if (!error.isEmpty())
                 command.report(error);
             else if (m_core.commands().controllerConnected())
                 command.reportSuccess(tr("Connected to DOVIK"));
         }});
}

QCoro::Task<QString> MainWindow::connectController(LinkSession &link)
{
    // Read fresh from the file, with 0 when the key is missing, so a port chosen in the network
    // window takes effect on the next connect.
    m_settings.ActiveNetworkPort = readByteSetting(*openIniFile(), settingskeys::SettingsSection,
                                                   settingskeys::ActiveNetworkPort, 0);
    LanHost = chosenControllerHost(m_settings, LanHost);
    // The core gets the host before the connect is attempted.
    m_core.setControllerHost(LanHost);

    const CommandOutcome outcome = co_await m_core.commands().connectController(link, LanHost);
    if (link.cancelled())
        co_return QString();
    if (!outcome.done)
        co_return tr("%1\n\nCheck the address in Network > LAN parameters.").arg(outcome.error);
    // Only a successful connect turns polling on and tells the core the controller is connected.
    m_core.poller().setPollFlag(true);
    m_core.poller().setTimers(m_core.commands().controllerConnected());
    m_core.connected(Device::Controller);
    co_return QString();
}

QCoro::Task<> MainWindow::connectControllerForWindow(LinkSession &link)
{
    const QString error = co_await connectController(link);
    // The window's command that asked for the connect is still under way: the error shows
    // once it has ended, as its own reports do.
    if (!error.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, error] { m_reportError(error); }, Qt::QueuedConnection);
}

void MainWindow::disconnectFromController()
{
    m_commandRunner->run(
        {.showsProgress = false, .body = [this](DeviceCommand &command) -> QCoro::Task<> {
             // Read before the disconnect, because the success message and the close below depend
             // on the state before it.
             const bool wasUp = m_core.commands().controllerConnected();
             co_await m_core.commands().disconnectController(command.link());
             StopTimers();
             // A lost link is no longer tried again either.
             if (wasUp || m_core.keptConnected(Device::Controller))
                 m_core.closed(Device::Controller, LinkStatus::Closing::Disconnected);
             if (wasUp)
                 command.reportSuccess(tr("Disconnected from DOVIK"));
         }});
}

void MainWindow::resetController()
{
    m_commandRunner->run(
        {.what = tr("the reset"),
         .steps = 1,
         .after = PollingAfter::BothIfLinkUp,
         .body = [this](DeviceCommand &command) -> QCoro::Task<> {
             const bool sent = co_await m_core.commands().resetController(command.link());
             if (!sent) {
                 // A stop by the user and a missing link get different messages.
                 command.report(command.stopped()
                                    ? tr("The reset was not sent to DOVIK.")
                                    : tr("DOVIK is not connected: the reset was not sent. "
                                         "Connect to the DOVIK system or the VELM first."));
                 co_return;
             }
             // A reset sent but then stopped skips the pause and the success message.
             if (command.stopped())
                 co_return;
             co_await command.link().pause(ResetShownMs);
             command.reportSuccess(tr("Reset sent to DOVIK"));
         }});
}

void MainWindow::openMeterOutputs()
{
    auto *window = new MeterOutputProgrammesWindow(windowContext(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void MainWindow::openMeterSettings()
{
    auto *window = new MeterParametersWindow(windowContext(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void MainWindow::openUsbConnectionSettings()
{
    UsbPortsWindow *window = serialPortsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::saveHistory()
{
    QString error;
    // Writes to the present export name; a failure shows the text that saveHistoryCsv filled in.
    if (!saveHistoryCsv(exportFileName, m_history, QLocale(), &error))
        m_reportError(error);
}

void MainWindow::saveHistoryAs()
{
    QFileDialog dialog(this, tr("Save Corvalen measured parameters period"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({tr("Csv files *.csv (*.csv)"), tr("Text files *.txt (*.txt)"),
                           tr("All type files *.* (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // Starts at the last name used, so the dialog opens where the previous export went.
    dialog.selectFile(exportFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The chosen name is kept, so a later Save writes to the same file without asking.
    exportFileName = dialog.selectedFiles().constFirst();
    saveHistory();
}

void MainWindow::closeFromMenu()
{
    close();
}

void MainWindow::showAbout()
{
    showAboutBox(this);
}
