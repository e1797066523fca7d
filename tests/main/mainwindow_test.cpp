/*
 * Tests of the main window, driven through MainWindowRig, which builds it over simulated ports, a
 * LAN client and a virtual clock. The rig collects reported errors and lets a test run poll cycles
 * (runCycle) or let pending work finish (settle). The tests cover the menus and actions, start-up
 * from the settings file, and how readings are shown and recorded into history. They also cover
 * the connect, disconnect and reset commands with their virtual timing, closing or destroying the
 * window mid-command, and how lost, closed or silent links show and recover.
 */
#include "mainwindowrig.h"

#include "alertswindow.h"
#include "aquariumtypewindow.h"
#include "audiowindow.h"
#include "bigview.h"
#include "controlleroutputswindow.h"
#include "controllersettingswindow.h"
#include "historychart.h"
#include "historyexport.h"
#include "inifile.h"
#include "languagewindow.h"
#include "ledlamp.h"
#include "localescope.h"
#include "logcapture.h"
#include "measureinputswindow.h"
#include "measurementlog.h"
#include "measurementlogwindow.h"
#include "networkwindow.h"
#include "progressinfo.h"
#include "recipientswindow.h"
#include "trafficlog.h"
#include "trafficmonitorwindow.h"
#include "valuepanel.h"
#include "verticalscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#ifdef Q_OS_UNIX
#include "filesizelimit.h"

#include <sys/stat.h>
#endif

namespace {

// Output names are Label1 to Label14 on Panel1, values Label16 to Label30 on the value panels.
QLabel *label(const MainWindow &form, int number)
{
    // Label1 to Label14 sit on Panel1, 15 to 19 on Panel2 and 20 onward on Panel4; label 16 is
    // looked up on Panel2 and label 24 on Panel4.
    const QString name = QStringLiteral("Label%1").arg(number);
    const auto *panel = child(form, number <= 14   ? QStringLiteral("Panel1")
                                    : number <= 19 ? QStringLiteral("Panel2")
                                                   : QStringLiteral("Panel4"));
    auto *found = panel->findChild<QLabel *>(name);
    // A missing label is recorded as a failure but still returned as null.
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

VerticalScale *scale(const MainWindow &form, int number)
{
    return child<VerticalScale>(form, QStringLiteral("Chart%1").arg(number));
}

bool lampOn(const MainWindow &form, int output)
{
    // Lamps are named hhAled followed by the output number.
    return child<LedLamp>(form, QStringLiteral("hhAled%1").arg(output))->isOn();
}

TEST(MainWindowMenus, menusListTheirActionsInOrder)
{
    MainWindowRig rig;
    QStringList menus;
    // Each menu becomes one string: its title, a colon, and its entries joined by '|', with '-'
    // for a separator.
    for (QAction *menu : rig.form->menuBar()->actions()) {
        QStringList entries;
        for (QAction *entry : menu->menu()->actions())
            entries.append(entry->isSeparator() ? QStringLiteral("-") : entry->text());
        menus.append(menu->text() + QLatin1Char(':') + entries.join(QLatin1Char('|')));
    }
    // "&" marks the letter that opens the menu or the entry from the keyboard.
    EXPECT_EQ(menus,
              QStringList({
                  "&File:&Save|Save &as...|&Measurement log|-|&Close",
                  "&Setup:VELM &Outputs Parameters|&VELM Settings...|-|DOVIK O&utputs Parameters|"
                  "&DOVIK Settings...|-|&Enable measures...|Change &Aquarium type|-|&Language...",
                  "&Tools:&VELM: Firmware update...|D&OVIK/KESTO: Firmware update...|-|"
                  "&Connect to VELM|Disconnect &from VELM|Connect &to DOVIK System|"
                  "D&isconnect from DOVIK System|Traffic &monitor|-|&USB connection "
                  "settings...|M&QTT publishing...|-|&Reset DOVIK",
                  "&Network:&LAN parameters",
                  "&Messages:&Messages settings|Messages &recipients...",
                  "&Audio:&Audio settings",
                  "&Weather:",
                  "&Help:&About Corvalen",
              }));
}

TEST(MainWindowMenus, actionsCarryTheirNames_andOnlyBuiltOnesAreEnabled)
{
    MainWindowRig rig;
    const std::pair<const char *, bool> expected[] = {
        {"ConnectToVELM", true},
        {"DisconnectFromVELM", true},
        {"ConnectToDOVIKSystem", true},
        {"DisconnectFromDOVIKSystem", true},
        {"Reset_DOVIK", true},
        {"ChangeAquaType", true},
        {"SaveData", true},
        {"SaveDataAs", true},
        {"Closing", true},
        {"VELMOutputParams", true},
        {"VELMParamSet", true},
        {"USBConnectionSettings", true},
        {"DOVIKOutputParams", true},
        {"DOVIKParamSet", true},
        {"EnableMeasures", true},
        {"Language", true},
        {"VELM_FirmwareUpdate", true},
        {"DOVIK_FirmwareUpdate", true},
        {"LANParameters", true},
        {"DOVIKMessages", true},
        {"DOVIK_MessageRecipients", true},
        {"DOVIKAudioTests", true},
        {"MqttPublishing", true},
    };
    for (const auto &[name, enabled] : expected) {
        QAction *action = child<QAction>(*rig.form, QLatin1StringView(name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isEnabled(), enabled) << name;
    }
    // Closing is also bound to Ctrl+F4.
    EXPECT_EQ(child<QAction>(*rig.form, QStringLiteral("Closing"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+F4")));
    EXPECT_EQ(rig.form->windowTitle(), QStringLiteral("Corvalen5 v.6.23 (32bit version)"));
}

// How much a rendering differs from its top-left pixel, the button's background.
double ink(const QImage &image)
{
    // The top-left pixel is taken as the background. Over every pixel, the absolute red, green and
    // blue differences from it are summed in the 0 to 1 range.
    const QColor background = image.pixelColor(0, 0);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += std::abs(c.redF() - background.redF()) +
                   std::abs(c.greenF() - background.greenF()) +
                   std::abs(c.blueF() - background.blueF());
        }
    }
    return sum;
}

TEST(MainWindowMenus, disabledToolbarButtons_lookFaded)
{
    MainWindowRig rig;
    const auto buttons =
        child(*rig.form, QStringLiteral("TabControl1"))->findChildren<QToolButton *>();
    int disabled = 0;
    for (QToolButton *button : buttons) {
        QAction *action = button->defaultAction();
        // Only buttons whose action is disabled are measured.
        if (!action || action->isEnabled())
            continue;
        ++disabled;
        SCOPED_TRACE(action->objectName().toStdString());
        const double faded = ink(button->grab().toImage());
        // The same button is grabbed enabled for comparison and then disabled again, so later
        // buttons see it as it was.
        action->setEnabled(true);
        const double normal = ink(button->grab().toImage());
        action->setEnabled(false);
        // Faded means under 60% of the ink of the enabled rendering.
        EXPECT_LT(faded, 0.6 * normal);
    }
    // At least one disabled button must exist, or the loop would check nothing.
    EXPECT_GT(disabled, 0);
}

TEST(MainWindowMenus, controllerWindows_openFromTheirActions)
{
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    // The network window exists before its action is used, hidden.
    ASSERT_NE(form.networkWindow(), nullptr);
    EXPECT_FALSE(form.networkWindow()->isVisible());
    // Timers on, so the checks below show what each window stops.
    form.poller().setTimers(true);

    child<QAction>(form, QStringLiteral("LANParameters"))->trigger();
    // Triggered twice, it still yields a single window.
    child<QAction>(form, QStringLiteral("LANParameters"))->trigger();
    EXPECT_TRUE(form.networkWindow()->isVisible());
    EXPECT_EQ(form.findChildren<NetworkWindow *>().size(), 1);
    // Opening it stops polling but keeps the display refreshing.
    EXPECT_FALSE(form.poller().polling());
    EXPECT_TRUE(form.poller().refreshing());

    child<QAction>(form, QStringLiteral("DOVIKParamSet"))->trigger();
    child<QAction>(form, QStringLiteral("DOVIKParamSet"))->trigger();
    const QList<ControllerSettingsWindow *> settingsWindows =
        form.findChildren<ControllerSettingsWindow *>();
    // Unlike the network window, each trigger opens a new settings window, each deleted when
    // closed.
    ASSERT_EQ(settingsWindows.size(), 2);
    for (ControllerSettingsWindow *window : settingsWindows) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    }

    form.poller().setPolling(true);
    child<QAction>(form, QStringLiteral("DOVIKOutputParams"))->trigger();
    const QList<ControllerOutputsWindow *> outputWindows =
        form.findChildren<ControllerOutputsWindow *>();
    ASSERT_EQ(outputWindows.size(), 1);
    EXPECT_TRUE(outputWindows[0]->testAttribute(Qt::WA_DeleteOnClose));
    // The outputs window stops both polling and refreshing.
    EXPECT_FALSE(form.poller().polling());
    EXPECT_FALSE(form.poller().refreshing());
}

TEST(MainWindowStartUp, noSettingsFile_givesDefaultsAndAsksForTheAquariumType)
{
    MainWindowRig rig(QByteArray{});
    MainWindow &form = *rig.form;

    // Defaults: meter port /dev/ttyUSB0 at 19200 baud and USB port /dev/ttyUSB1 at 115200.
    EXPECT_EQ(rig.sim.meterPort->portName(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(rig.sim.usbPort->portName(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(rig.sim.meterPort->baudRate(), 19200);
    EXPECT_EQ(rig.sim.usbPort->baudRate(), 115200);
    EXPECT_EQ(label(form, 1)->text(), QStringLiteral("Lighting 1"));
    EXPECT_EQ(label(form, 14)->text(), QStringLiteral("Pump 4"));
    EXPECT_EQ(child<QComboBox>(form, QStringLiteral("ComboBox1"))->currentText(),
              QStringLiteral("~5 min"));
    // The default item "~5 min" is index 4, which gives 200 ticks, the same pair as in the
    // measure-period table.
    EXPECT_EQ(form.historyClock().period(), 200);
    EXPECT_FALSE(form.poller().polling());
    EXPECT_FALSE(scale(form, 5)->isEnabled());

    const QColor background = form.palette().color(QPalette::Window);
    // With no stored type the picker opens, and the background stays as it was.
    form.applyStoredAquariumType();
    AquariumTypePicker *typeWindow = form.aquariumTypeWindow();
    ASSERT_NE(typeWindow, nullptr);
    EXPECT_TRUE(typeWindow->isVisible());
    EXPECT_EQ(form.palette().color(QPalette::Window), background);

    // A second call reuses the open picker rather than making another.
    form.applyStoredAquariumType();
    EXPECT_EQ(form.aquariumTypeWindow(), typeWindow);
    EXPECT_EQ(form.findChildren<AquariumTypePicker *>().size(), 1);

    typeWindow->chooseFreshWater();
    EXPECT_EQ(form.settings().AquariumType, 2);
    // Choosing fresh water stores type 2 and applies the same background that case "2" of the next
    // test expects.
    EXPECT_EQ(form.palette().color(QPalette::Window).rgba(), 0xFFDEB887);
}

TEST(MainWindowStartUp, aquariumTypeSetsBackgroundAndScales)
{
    struct Case
    {
        QByteArray type;
        std::optional<QRgb> background;
        double phosphateMaximum;
    };
    // Type 7 is none of the handled types. No picker opens, the background stays, and the
    // phosphate scale gets the same maximum of 3 as type 2.
    const Case cases[] = {{"1", 0xFFB0C4DE, 9}, {"2", 0xFFDEB887, 3}, {"7", std::nullopt, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.constData());
        // Section and key are lower case with spaces round '=', so cases 1 and 2 pass only if such
        // settings are read all the same.
        MainWindowRig rig("[aqua]\ntype = " + c.type + "\n");
        const QColor before = rig.form->palette().color(QPalette::Window);
        rig.form->applyStoredAquariumType();
        EXPECT_EQ(rig.form->aquariumTypeWindow(), nullptr);
        EXPECT_EQ(rig.form->palette().color(QPalette::Window).rgba(),
                  c.background.value_or(before.rgba()));
        EXPECT_EQ(scale(*rig.form, 11)->maximum(), c.phosphateMaximum);
    }
}

#ifdef Q_OS_UNIX
TEST(MainWindowSettings, hostileSettingsFile_startsWithDefaults_saysSo_andIsNeverWritten)
{
    const struct
    {
        const char *name;
        void (*make)(const QString &path);
    } cases[] = {
        {"folder",
         [](const QString &path) {
             QDir().mkdir(path);
         }},
        {"pipe",
         [](const QString &path) {
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rig is given the function that puts a folder or a pipe at its settings path.
        MainWindowRig rig(c.make);
        // The start-up error is counted only after the form's posted events are delivered.
        QCoreApplication::sendPostedEvents(rig.form.get());
        ASSERT_EQ(rig.errors.size(), 1);
        EXPECT_TRUE(rig.errors[0].contains(rig.settingsPath())) << rig.errors[0].toStdString();
        // The settings fall back to defaults, here the default wired host.
        EXPECT_EQ(rig.form->settings().WiredHostIP, QStringLiteral("192.168.1.111"));

        rig.form->applyStoredAquariumType();
        ASSERT_NE(rig.form->aquariumTypeWindow(), nullptr);
        rig.form->aquariumTypeWindow()->chooseSaltWater();
        // Storing the chosen type fails with a second error naming the path, and no regular file
        // appears in its place.
        ASSERT_EQ(rig.errors.size(), 2);
        EXPECT_TRUE(rig.errors[1].contains(rig.settingsPath())) << rig.errors[1].toStdString();
        EXPECT_FALSE(QFileInfo(rig.settingsPath()).isFile());
    }
}

TEST(MainWindowSettings, aquariumTypeThatCannotBeStored_isReportedWithPathAndReason)
{
    const struct
    {
        const char *name;
        void (*make)(const QString &path);
        rlim_t room;
        const char *reason;
    } cases[] = {
        {"folder named like the file", [](const QString &path) { QDir().mkdir(path); },
         RLIM_INFINITY, "regular file"},
        {"dangling link",
         [](const QString &path) { QFile::link(path + QStringLiteral(".d/velm.conf"), path); },
         RLIM_INFINITY, "No such file or directory"},
        {"full disk", [](const QString &) {}, 0, "too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig;
        // The rig's own settings file is removed so each case can put its obstacle at the path.
        QFile::remove(rig.settingsPath());
        c.make(rig.settingsPath());
        rig.form->chooseAquariumType();
        QPointer<AquariumTypePicker> typeWindow = rig.form->aquariumTypeWindow();
        ASSERT_NE(typeWindow, nullptr);
        {
            // The file-size limit holds only while the type is stored. A room of 0 makes that
            // write fail with "too large", while the two RLIM_INFINITY cases fail on the path
            // itself.
            const FileSizeLimit limit(c.room);
            typeWindow->chooseFreshWater();
        }
        // Delivers deferred deletes so the picker, closed after the choice, is gone before
        // typeWindow is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        ASSERT_EQ(rig.errors.size(), 1);
        EXPECT_TRUE(rig.errors[0].contains(rig.settingsPath())) << rig.errors[0].toStdString();
        EXPECT_TRUE(rig.errors[0].contains(QLatin1StringView(c.reason)))
            << rig.errors[0].toStdString();
        // The picker closes even though storing failed.
        EXPECT_TRUE(typeWindow.isNull());
    }
}
#endif

TEST(MainWindowDisplay, valuesAreFormattedInTheUsersLocale)
{
    struct Case
    {
        QLocale locale;
        QStringList texts; // Label16, 18, 17, 19, 24, 25, 26
    };
    // Both locales give the same digits and differ only in the decimal separator. Temperature
    // 35.27 shows one decimal, salt density three and pH two, redox -120 shows as is, KH 8 as two
    // digits and NO3 7 as three.
    const Case cases[] = {
        {QLocale::c(), {"35.3", "1.025", "8.20", "-120", "08", "007", "0.05"}},
        {QLocale(QLocale::German, QLocale::Germany),
         {"35,3", "1,025", "8,20", "-120", "08", "007", "0,05"}},
    };
    for (const Case &c : cases) {
        LocaleScope scope(c.locale);
        MainWindowRig rig;
        MainWindow &form = *rig.form;
        form.applyStoredAquariumType();
        MeasuredValues &v = form.values();
        v.Temperature = 35.27f;
        v.SaltDensity = 1.0253f;
        v.PH = 8.2f;
        v.Redox = -120;
        v.KH = 8;
        v.NO3 = 7;
        v.PO4 = 0.05f;
        // With these output states, lamps 6 and 9 are expected lit and lamps 3 and 7 dark.
        v.MeterOutputStates = {0, 0, 2, 0, 0, 1};
        v.ControllerOutputStates = {0, 0, 2, 0, 0, 0, 0, 0};

        form.refreshDisplay();

        const int labels[] = {16, 18, 17, 19, 24, 25, 26};
        for (std::size_t i = 0; i < std::size(labels); ++i)
            EXPECT_EQ(label(form, labels[i])->text(), c.texts[qsizetype(i)]) << labels[i];
        EXPECT_EQ(textColor(label(form, 19)), 0xFFFF0000);
        EXPECT_EQ(textColor(label(form, 16)), 0xFF008080);
        EXPECT_DOUBLE_EQ(scale(form, 5)->value(), 32);
        EXPECT_NEAR(scale(form, 7)->value(), 25.3, 1e-3);
        EXPECT_DOUBLE_EQ(scale(form, 8)->value(), 120);
        EXPECT_NEAR(scale(form, 11)->value(), 5, 1e-4);
        EXPECT_FALSE(lampOn(form, 3));
        EXPECT_TRUE(lampOn(form, 6));
        EXPECT_TRUE(lampOn(form, 9));
        EXPECT_FALSE(lampOn(form, 7));
    }
}

TEST(MainWindowDisplay, infiniteReadings_showAsZero_andChartsStayQuiet)
{
    LocaleScope scope(QLocale::c());
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    // Index 0 is the one-second period of 1 tick, so each refreshDisplay is a history tick.
    child<QComboBox>(form, QStringLiteral("ComboBox1"))->setCurrentIndex(0);
    const std::uint8_t infinities[] = {0x7F, 0x80, 0x00, 0x00, 0xFF, 0x80, 0x00, 0x00};
    // The byte table is read from offset 0 for salt density and from offset 4 for PO4.
    storeQuantity(form.values(), Quantity::SaltDensity, infinities, 0);
    storeQuantity(form.values(), Quantity::PO4, infinities, 4);

    const LogCapture log;
    form.refreshDisplay();
    // Two refreshes at period 1: the first tick records nothing and the second records a point,
    // which the charts then show.
    form.refreshDisplay();

    EXPECT_EQ(label(form, 18)->text(), QStringLiteral("0.000"));
    EXPECT_EQ(label(form, 26)->text(), QStringLiteral("0.00"));
    for (const int chart : {2, 17}) {
        const QList<std::optional<double>> points =
            child<HistoryChart>(form, QStringLiteral("Chart%1").arg(chart))->points();
        EXPECT_TRUE(std::all_of(points.cbegin(), points.cend(), [](std::optional<double> y) {
            // Every chart point must be 0 or empty, never an infinite value.
            return y.value_or(0.0) == 0.0;
        })) << chart;
    }
    // LogCapture collects warnings during the two refreshes, and none may be logged.
    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join(u'\n').toStdString();
}

TEST(MainWindowDisplay, historyAtOneSecond_recordsAtEveryTickAfterTheFirst)
{
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    auto *box = child<QComboBox>(form, QStringLiteral("ComboBox1"));
    box->setCurrentIndex(0);
    form.connectToMeter();
    rig.runCycle();
    const double temperature = form.values().Temperature;
    ASSERT_GT(temperature, 0);

    // At period 1 the first tick records nothing, so slot 23 keeps the epoch. Ticks two and three
    // record into slots 22 and 23, leaving 21 unrecorded.
    form.refreshDisplay();
    EXPECT_EQ(form.history().HistTime[23], historyEpoch());
    form.refreshDisplay();
    form.refreshDisplay();
    EXPECT_NE(form.history().HistTime[22], historyEpoch());
    EXPECT_EQ(form.history().HistTime[21], historyEpoch());
    EXPECT_DOUBLE_EQ(*form.history().HistTemperature[23], temperature);

    auto *chart = child<HistoryChart>(form, QStringLiteral("Chart1"));
    ASSERT_NE(chart, nullptr);
    const QList<std::optional<double>> points = chart->points();
    ASSERT_EQ(points.size(), 24);
    EXPECT_DOUBLE_EQ(points[23].value_or(-1), temperature);
    EXPECT_FALSE(points[21].has_value()) << "a point not yet recorded is no reading of 0";

    // A period change restarts the count and stops polling.
    form.poller().setPolling(true);
    // Index 8 gives a period of 57600 ticks, and the change stops polling.
    box->setCurrentIndex(8);
    EXPECT_EQ(form.historyClock().period(), 57600);
    EXPECT_FALSE(form.poller().polling());
    form.refreshDisplay();
    EXPECT_EQ(form.history().HistTime[20], historyEpoch());
}

// The highlight is a display matter: it costs the poll cycle no time and ends by itself.
TEST(MainWindowDisplay, signalLabel_flashesYellowWithoutHoldingUpTheCycle)
{
    MainWindowRig rig;
    QLabel *temperature = label(*rig.form, 16);
    // Virtual time before the highlight: it must not move, while the colour comes back within a
    // second of real time.
    const std::int64_t start = rig.sim.clock.elapsedMs();

    rig.form->highlightReading(16);

    EXPECT_EQ(textColor(temperature), 0xFFFFFF00);
    EXPECT_EQ(rig.sim.clock.elapsedMs(), start);
    EXPECT_TRUE(QTest::qWaitFor([&] { return textColor(temperature) == 0xFF008080; }, 1000));

    rig.form->values().MeterOutputStates = {1, 0, 0, 0, 0, 0};
    rig.form->refreshDisplay();
    auto *lamp1 = child<LedLamp>(*rig.form, QStringLiteral("hhAled1"));
    // Reading 101 targets output lamp 1. During the flash the lamp shows off in 0xFFFFFF00, the
    // value the label flashed to, then returns on with off colour 0xFF800000.
    rig.form->highlightReading(101);
    EXPECT_FALSE(lamp1->isOn());
    EXPECT_EQ(lamp1->offColor().rgba(), 0xFFFFFF00);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lamp1->isOn(); }, 1000));
    EXPECT_EQ(lamp1->offColor().rgba(), 0xFF800000);
}

// A link closed while its lamps flash: the flash ends in the dimmed colours.
TEST(MainWindowDisplay, highlightOfOutputLampsNoLongerCurrent_endsDimmed)
{
    MainWindowRig rig;
    rig.form->connectToMeter();
    rig.settle();
    rig.runCycle();
    auto *lamp1 = child<LedLamp>(*rig.form, QStringLiteral("hhAled1"));
    // After a cycle of the connected meter, lamp 1's off colour is the live one.
    ASSERT_EQ(lamp1->offColor().rgba(), 0xFF800000);

    rig.form->highlightReading(101);
    rig.form->disconnectFromMeter();
    rig.settle();

    QTest::qWait(100); // the flash is over
    // The flash ends in the dimmed pair 0xFF8A8A8A and 0xFF8FA88F, the same colours a lost
    // controller's lamp 14 takes in the liveness tests.
    EXPECT_EQ(lamp1->offColor().rgba(), 0xFF8A8A8A);
    EXPECT_EQ(lamp1->onColor().rgba(), 0xFF8FA88F);
}

TEST(MainWindowDisplay, enlargedWindows_openOnceAndGoAwayOnBack)
{
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    form.openMeterView();
    MeterBigView *meterView = form.meterView();
    ASSERT_NE(meterView, nullptr);
    // A second open returns the same view.
    form.openMeterView();
    EXPECT_EQ(form.meterView(), meterView);
    EXPECT_EQ(meterView->windowTitle(), QStringLiteral("VELM Parameters"));

    form.values().Redox = -5;
    form.refreshDisplay();
    auto *bigRedox = meterView->findChild<QLabel *>(QStringLiteral("Label19"));
    ASSERT_NE(bigRedox, nullptr);
    // Redox -5 is padded to three digits as "-005" and takes the same negative colour as in the
    // main panel.
    EXPECT_EQ(bigRedox->text(), QStringLiteral("-005"));
    EXPECT_EQ(textColor(bigRedox), 0xFFFF0000);

    meterView->goBack();
    // goBack deletes the view later; delivering deferred deletes lets meterView() turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form.meterView(), nullptr);
    form.refreshDisplay();
    // Opened again, it shows the values at the next tick, though they did not change.
    form.openMeterView();
    form.refreshDisplay();
    EXPECT_EQ(form.meterView()->findChild<QLabel *>(QStringLiteral("Label19"))->text(),
              QStringLiteral("-005"));

    form.openControllerView();
    ASSERT_NE(form.controllerView(), nullptr);
    EXPECT_EQ(form.controllerView()->windowTitle(), QStringLiteral("DOVIK Parameters"));
    // The controller view shows its own Label30.
    EXPECT_TRUE(form.controllerView()
                    ->findChild<QLabel *>(QStringLiteral("Label30"))
                    ->isVisibleTo(form.controllerView()));
}

class MainWindowCommands : public ::testing::Test
{
protected:
    template<typename Window> QWidget *ownWindow() const
    {
        // Only direct children count, so windows nested inside other windows are not found.
        return form.findChild<Window *>(QString(), Qt::FindDirectChildrenOnly);
    }

    MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"
                      "DOVIK WiFi Host IP=10.0.0.6\n"};
    MainWindow &form = *rig.form;
    VirtualClock &clock = rig.sim.clock;

    void setActivePort(int port)
    {
        // Writes the active network port into the settings file the form opens;
        // connectToController then picks the host by it.
        ASSERT_TRUE(form.openIniFile()->writeInteger(
            QStringLiteral("SETTINGS"), QStringLiteral("DOVIK Active Network port"), port));
    }
};

TEST_F(MainWindowCommands, trafficMonitor_showsEveryFrameOfAPollCycleDecoded)
{
    child<QAction>(form, QStringLiteral("TrafficMonitor"))->trigger();
    // A second trigger must not open a second monitor.
    child<QAction>(form, QStringLiteral("TrafficMonitor"))->trigger();
    const QList<TrafficMonitorWindow *> monitors = form.findChildren<TrafficMonitorWindow *>();
    ASSERT_EQ(monitors.size(), 1);
    const TrafficLog &log = monitors.front()->log();

    form.connectToMeter();
    rig.runCycle();

    // Each request of the cycle on the meter's port, then its reply.
    ASSERT_GE(log.size(), 10);
    // Five meter reads give at least ten frames, the first being the read of register 101, count
    // 1.
    EXPECT_EQ(decodedText(log.at(0)), QStringLiteral("slave 2, function 3, register 101, count 1"));
    for (qsizetype i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const TrafficFrame &frame = log.at(i);
        EXPECT_EQ(frame.link, TrafficLink::MeterPort);
        // Even frames are requests sent and odd frames their replies, all with good checksums and
        // no marks.
        EXPECT_EQ(frame.direction, i % 2 ? TrafficDirection::Received : TrafficDirection::Sent);
        EXPECT_EQ(checksumText(frame), QStringLiteral("good"));
        EXPECT_EQ(marksText(frame), QString());
    }

    monitors.front()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.findChildren<TrafficMonitorWindow *>().isEmpty());
    // A cycle after the monitor is deleted must run without it.
    rig.runCycle();
}

TEST_F(MainWindowCommands, connectToVelm_opensThePortAndStartsPolling)
{
    form.connectToMeter();
    EXPECT_TRUE(rig.sim.meterPort->isOpen());
    // Connecting sets the poll flag and starts both the poll timer and the display refresh.
    EXPECT_TRUE(form.poller().pollFlag());
    EXPECT_TRUE(form.poller().pollTimerActive());
    EXPECT_TRUE(form.poller().refreshing());

    rig.runCycle();
    // The shown temperature is within 0.06 of the simulated meter's.
    EXPECT_NEAR(form.values().Temperature, rig.sim.meter.values().temperature, 0.06);
    EXPECT_TRUE(form.poller().pollTimerActive());

    // Nothing goes to the meter: there is nothing to wait for.
    const std::int64_t start = clock.elapsedMs();
    form.disconnectFromMeter();
    // Disconnecting takes no virtual time, stops polling and leaves the port open.
    EXPECT_EQ(clock.elapsedMs() - start, 0);
    EXPECT_FALSE(form.poller().pollFlag());
    EXPECT_FALSE(form.poller().polling());
    EXPECT_TRUE(rig.sim.meterPort->isOpen());

    // Connecting again with the port still open restarts the timer without any error.
    form.connectToMeter();
    EXPECT_TRUE(form.poller().pollTimerActive());
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST_F(MainWindowCommands, acceptedValuesOfACycle_goToTheMeasurementLog)
{
    QAction *openLog = child<QAction>(form, QStringLiteral("MeasurementLog"));
    // The log action stays disabled until a log is given.
    EXPECT_FALSE(openLog->isEnabled());
    QTemporaryDir logFolder;
    form.setMeasurementLog(std::make_unique<MeasurementLog>(logFolder.path(), clock, 0));
    EXPECT_TRUE(openLog->isEnabled());

    // Only the meter is connected: its values are accepted, the controller's are not.
    form.connectToMeter();
    rig.runCycle();
    // Indices 0 and 4 pick temperature and KH over the span from time 0 to one millisecond after
    // now.
    const std::size_t temperatureAndKh[] = {0, 4};
    const auto logged =
        form.measurementLog()->buckets(temperatureAndKh, 0, clock.elapsedMs() + 1, 1);
    ASSERT_EQ(logged[0].size(), 1u);
    EXPECT_EQ(logged[0][0].mean, double(form.values().Temperature));
    // KH comes from the controller and was not accepted, so its bucket list is empty.
    EXPECT_TRUE(logged[1].empty());

    openLog->trigger();
    EXPECT_NE(form.findChild<MeasurementLogWindow *>(), nullptr);
}

TEST_F(MainWindowCommands, logThatCannotBeOpened_isShownInTheStatusBar_andPollingGoesOn)
{
    QTemporaryDir scratch;
    const QString notAFolder = scratch.filePath(QStringLiteral("file"));
    // A regular file where the log folder should be leaves the log unable to create its folder.
    QFile(notAFolder).open(QIODevice::WriteOnly);
    form.setMeasurementLog(std::make_unique<MeasurementLog>(notAFolder, clock, 0));
    form.show();

    const auto *status = child<QLabel>(form, QStringLiteral("MeasurementLogStatus"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Measurement log off: cannot create")))
        << status->text().toStdString();
    form.connectToMeter();
    rig.runCycle();
    EXPECT_NEAR(form.values().Temperature, rig.sim.meter.values().temperature, 0.06);
    // Polling carries on without the log.
    EXPECT_TRUE(form.poller().pollTimerActive());
}

TEST_F(MainWindowCommands, portRefused_isReportedWithTheWayToGetAccess)
{
    // The first failure, given with the extra true argument, must bring the access hint naming
    // "dialout"; the second, without it, must not.
    rig.sim.meterPort->failOpen(QStringLiteral("Permission denied"), true);
    form.connectToMeter();
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].contains(QStringLiteral("Permission denied")));
    EXPECT_TRUE(rig.errors[0].contains(QStringLiteral("dialout")));
    EXPECT_FALSE(form.poller().polling());

    rig.errors.clear();
    rig.sim.meterPort->failOpen(QStringLiteral("No such file or directory"));
    form.connectToMeter();
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_FALSE(rig.errors[0].contains(QStringLiteral("dialout")));
}

TEST_F(MainWindowCommands, connectToDovik_choosesTheHostByTheActivePort)
{
    // Active port 0 picks the wired host and ports 1 and 2 the WiFi host; the LAN port is 5050 in
    // every case.
    const std::pair<int, const char *> cases[] = {
        {0, "10.0.0.5"}, {1, "10.0.0.6"}, {2, "10.0.0.6"}};
    for (const auto &[port, host] : cases) {
        setActivePort(port);
        form.connectToController();
        rig.settle();
        EXPECT_EQ(form.LanHost, QLatin1StringView(host));
        EXPECT_EQ(rig.sim.lan->host(), QLatin1StringView(host));
        EXPECT_EQ(rig.sim.lan->port(), 5050);
        EXPECT_TRUE(form.poller().pollTimerActive());
        form.disconnectFromController();
        rig.settle();
        EXPECT_FALSE(rig.sim.lan->isConnected());
    }
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST_F(MainWindowCommands, unknownActivePortWithoutHost_isReportedAtTheSecondAttempt)
{
    // Port 5 matches neither host, so the host stays empty.
    setActivePort(5);
    form.connectToController();
    rig.settle();
    EXPECT_TRUE(form.LanHost.isEmpty());
    // Two attempts are made before the single error is reported.
    EXPECT_EQ(rig.sim.lan->connectAttempts().size(), 2u);
    ASSERT_EQ(rig.errors.size(), 1);
    // The error shows the empty host as ":5050" and ends with where to fix the address.
    EXPECT_TRUE(rig.errors[0].startsWith(QStringLiteral("Cannot connect to DOVIK at :5050: ")))
        << rig.errors[0].toStdString();
    EXPECT_TRUE(
        rig.errors[0].endsWith(QStringLiteral("Check the address in Network > LAN parameters.")))
        << rig.errors[0].toStdString();
    EXPECT_FALSE(form.poller().pollFlag());
    EXPECT_FALSE(form.poller().polling());
}

TEST_F(MainWindowCommands, disconnectFromDovik_sendsTheNoticeAndStopsTheTimers)
{
    form.connectToController();
    rig.settle();
    rig.sim.lan->clearWrites();
    const std::int64_t start = clock.elapsedMs();
    form.disconnectFromController();
    rig.settle();

    // The controller answers nothing to the notice and may be busy closing meanwhile.
    EXPECT_EQ(clock.elapsedMs() - start, 1000);
    // Only the notice goes out, compared byte for byte as sent.
    ASSERT_EQ(rig.sim.lan->writes().size(), 1u);
    EXPECT_EQ(rig.sim.lan->writes()[0].bytes, QByteArray::fromHex("03060bb0111147b7"));
    EXPECT_EQ(rig.sim.controller.disconnectNotices(), 1);
    EXPECT_FALSE(rig.sim.lan->isConnected());
    EXPECT_FALSE(form.poller().refreshing());
}

TEST_F(MainWindowCommands, resetWithoutLinks_saysItWasNotSent_andStopsTimers)
{
    // Refused LAN connections and no meter connected: the reset has no link to go out on.
    rig.sim.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);
    form.poller().setTimers(true);

    form.resetController();
    rig.settle();

    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_EQ(rig.errors[0], QStringLiteral("DOVIK is not connected: the reset was not sent. "
                                            "Connect to the DOVIK system or the VELM first."));
    // The progress window is not left showing.
    EXPECT_FALSE(form.progressWindow()->isVisible());
    EXPECT_TRUE(rig.sim.lan->writes().empty());
    EXPECT_FALSE(form.poller().polling());
    EXPECT_FALSE(form.poller().refreshing());
}

TEST_F(MainWindowCommands, resetGoesOutOnEveryOpenLink)
{
    form.connectToMeter();
    form.connectToController();
    rig.settle();
    rig.sim.meterPort->clearWrites();
    bool shownDuring = false;
    const std::int64_t start = clock.elapsedMs();
    // The serial reset is followed by 2 s, the LAN reset by 0.5 s, and the controller gets
    // 2 s to restart before polling goes on.
    clock.schedule(4400, [&] { shownDuring = form.progressWindow()->isVisible(); });

    form.resetController();
    rig.settle();

    EXPECT_EQ(rig.sim.controller.resets(), 1);
    ASSERT_EQ(rig.sim.meterPort->writes().size(), 1u);
    // The meter's port carries the serial reset as its only write since clearWrites.
    EXPECT_EQ(rig.sim.meterPort->writes()[0].bytes, QByteArray::fromHex("030603e70099f831"));
    EXPECT_TRUE(shownDuring);
    // 2000 + 500 + 2000 = 4500 virtual ms in all. The probe at 4400 falls in the final restart
    // wait, when the progress window must still show.
    EXPECT_EQ(clock.elapsedMs() - start, 4500);
    EXPECT_FALSE(form.progressWindow()->isVisible());
    // Polling resumes afterwards.
    EXPECT_TRUE(form.poller().pollTimerActive());
}

// Timer1 as it ticks in virtual time: once a second while it is switched on.
void tickTimer1(VirtualClock &clock, MainWindow &form, int ticks)
{
    // Each call schedules one tick a second later, and that tick schedules the next until ticks
    // reaches 0. A tick while the poll timer is off still counts down but starts no cycle.
    if (ticks == 0)
        return;
    clock.schedule(1000, [&clock, &form, ticks] {
        if (form.poller().pollTimerActive())
            form.pollTick();
        tickTimer1(clock, form, ticks - 1);
    });
}

std::vector<std::string> bytesWritten(const std::vector<SimWrite> &writes)
{
    std::vector<std::string> bytes;
    // Hex strings make differing writes readable in failure output.
    for (const SimWrite &write : writes)
        bytes.push_back(write.bytes.toHex().toStdString());
    return bytes;
}

TEST(MainWindowPolling, commandsWhileACycleWaits_startNoSecondCycle)
{
    // The five meter reads of one cycle, in hex; the split literal is one request.
    const std::vector<std::string> cycleRequests = {"0203006500019426",
                                                    "020300670002"
                                                    "75e7",
                                                    "0203006b0001f5e5", "0203006d000115e4",
                                                    "020300d00006c402"};
    struct Case
    {
        const char *name;
        void (MainWindow::*command)();
        std::vector<std::string> meterWrites;
    };
    const Case cases[] = {
        {"Connect to DOVIK System", &MainWindow::connectToController, cycleRequests},
        // The reset waits for the cycle to end.
        {"Reset DOVIK", &MainWindow::resetController,
         [&] {
             auto writes = cycleRequests;
             writes.push_back("030603e70099f831");
             return writes;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"};
        MainWindow &form = *rig.form;
        form.connectToMeter();
        rig.sim.meterPort->clearWrites();
        tickTimer1(rig.sim.clock, form, 60);
        bool given = false;
        // The command comes 5 ms into the cycle started below, while it waits for the meter.
        rig.sim.clock.schedule(5, [&] {
            (form.*c.command)();
            given = true;
        });

        form.pollTick();
        // Runs virtual time until the command has been given and the rig is idle.
        ASSERT_TRUE(rig.sim.clock.runUntil([&] { return given && rig.idle(); }));

        // Exactly one cycle's requests reach the meter; for the reset they are followed by the
        // reset frame, sent after the cycle ends.
        EXPECT_EQ(bytesWritten(rig.sim.meterPort->writes()), c.meterWrites);
        // At most one LAN write.
        EXPECT_TRUE(rig.sim.lan->writes().size() <= 1u);
        EXPECT_TRUE(form.poller().pollTimerActive());
    }
}

TEST(MainWindowPolling, closingDuringACycle_sendsNothingMoreAndStartsNoTimer)
{
    struct Case
    {
        const char *name;
        void (MainWindow::*connect)();
        std::uint32_t closeAfterMs;
    };
    const Case cases[] = {
        {"meter, waiting for its first answer", &MainWindow::connectToMeter, 1},
        {"meter, later in the cycle", &MainWindow::connectToMeter, 30},
        {"controller, waiting for the block", &MainWindow::connectToController, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"};
        MainWindow &form = *rig.form;
        (form.*c.connect)();
        rig.settle();
        // Timer1 keeps ticking for a minute, so a timer restarted after closing would start new
        // cycles.
        tickTimer1(rig.sim.clock, form, 60);
        // Time of the close; every write must come before it.
        const std::int64_t closedAt = rig.sim.clock.elapsedMs() + c.closeAfterMs;
        rig.sim.clock.schedule(c.closeAfterMs, [&] { form.close(); });

        form.pollTick();
        ASSERT_TRUE(form.poller().ticking());
        rig.settle();

        // The close must end the cycle's waits, and with nothing left to wait for, virtual time
        // stops at closedAt.
        ASSERT_TRUE(rig.sim.clock.waitsAbandoned());
        EXPECT_EQ(rig.sim.clock.elapsedMs(), closedAt);
        for (const auto *writes : {&rig.sim.meterPort->writes(), &rig.sim.lan->writes()}) {
            for (const SimWrite &write : *writes)
                EXPECT_LT(write.timeMs, closedAt) << write.bytes.toHex().constData();
        }
        EXPECT_FALSE(form.poller().pollTimerActive());
        EXPECT_FALSE(form.poller().refreshing());
    }
}

// The program closed while a command waits for a device: the command stops there, sends no
// more and leaves the timers stopped instead of starting them again.
TEST(MainWindowClosing, closedWhileACommandWaits_goesNoFurtherAndLeavesTimersStopped)
{
    struct Case
    {
        const char *command;
        void (MainWindow::*run)();
        bool lanConnectedBefore;
    };
    const Case cases[] = {
        {"poll", &MainWindow::pollTick, true},
        {"connect to DOVIK", &MainWindow::connectToController, false},
        {"disconnect from DOVIK", &MainWindow::disconnectFromController, true},
        {"reset", &MainWindow::resetController, true},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.command);
        MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"};
        MainWindow &form = *rig.form;
        form.show();
        form.connectToMeter();
        if (item.lanConnectedBefore)
            form.connectToController();
        rig.settle();
        ASSERT_TRUE(form.poller().pollTimerActive());
        rig.sim.lan->clearWrites();
        rig.sim.meterPort->clearWrites();
        // Closes the window 1 ms into the command.
        rig.sim.clock.schedule(1, [&] { form.close(); });
        const std::int64_t closedAt = rig.sim.clock.elapsedMs() + 1;

        (form.*item.run)();
        // The command must still be waiting when it returns, or the close would not come
        // mid-command.
        ASSERT_FALSE(rig.idle());
        rig.settle();

        EXPECT_EQ(rig.sim.clock.elapsedMs(), closedAt);
        for (const auto *writes : {&rig.sim.meterPort->writes(), &rig.sim.lan->writes()}) {
            for (const SimWrite &write : *writes)
                EXPECT_LT(write.timeMs, closedAt) << write.bytes.toHex().constData();
        }
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.poller().pollTimerActive());
        EXPECT_FALSE(form.poller().refreshing());
        // The progress window a reset shows is hidden too, and no error is reported.
        EXPECT_FALSE(form.progressWindow()->isVisible());
        EXPECT_TRUE(rig.errors.isEmpty());
    }
}

// The main window goes while things still run: nothing may run on what it freed.
TEST(MainWindowClosing, destroyedWhileWorkIsUnderWay_endsItFirst)
{
    struct Case
    {
        const char *name;
        std::function<void(MainWindow &)> start;
    };
    const Case cases[] = {
        {"a poll cycle",
         [](MainWindow &form) {
             form.pollTick();
         }},
        {"a reset",
         [](MainWindow &form) {
             form.resetController();
         }},
        {"a command waiting for the link",
         [](MainWindow &form) {
             form.pollTick();
             form.disconnectFromController();
         }},
        {"a highlight",
         [](MainWindow &form) {
             form.highlightReading(101);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"};
        rig.form->connectToMeter();
        rig.form->connectToController();
        rig.settle();
        c.start(*rig.form);
        // One virtual millisecond so the started work is under way.
        rig.sim.clock.advance(1);

        // Destroys the window while that work still runs.
        rig.form.reset();

        // Destroying it must leave nothing waiting on the clock.
        EXPECT_EQ(rig.sim.clock.waiting(), 0);
        // Real time for the highlight's timers, then ten seconds of virtual time, give any
        // remaining timers the chance to fire; no error may follow.
        QTest::qWait(50);
        rig.sim.clock.advance(10'000);
        EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(u'\n').toStdString();
    }
}

TEST(MainWindowClosing, endingWithTheTrafficMonitorOpen_touchesNoFreedLink)
{
    MainWindowRig rig;
    rig.form->openTrafficMonitor();
    QPointer<TrafficMonitorWindow> monitor = rig.form->findChild<TrafficMonitorWindow *>();
    ASSERT_NE(monitor, nullptr);

    // The main window frees its link before the windows it owns. A touch of the freed link on
    // the way is what the sanitizer build of this test reports; here the monitor must at least
    // go with its owner.
    rig.form.reset();

    // The monitor is owned by the window and must be gone with it.
    EXPECT_TRUE(monitor.isNull());
}

TEST(MainWindowClosing, closedDuringTheSerialResetWait_sendsNoResetOverTheLan)
{
    MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"};
    MainWindow &form = *rig.form;
    form.show();
    form.connectToMeter();
    form.connectToController();
    rig.settle();
    rig.sim.lan->clearWrites();
    // Closing at 1000 ms falls in the 2 s wait after the serial reset.
    rig.sim.clock.schedule(1000, [&] { form.close(); });

    form.resetController();
    rig.settle();

    // The serial reset went out, but nothing went over the LAN and the controller counted no
    // reset.
    EXPECT_EQ(rig.sim.meterPort->writes().back().bytes, QByteArray::fromHex("030603e70099f831"));
    EXPECT_TRUE(rig.sim.lan->writes().empty());
    EXPECT_EQ(rig.sim.controller.resets(), 0);
}

TEST_F(MainWindowCommands, save_writesTheFile_andReportsAFailure)
{
    // Saving into an existing folder writes the CSV, header first.
    form.exportFileName = rig.folder.filePath(QStringLiteral("VELM.csv"));
    form.saveHistory();
    QFile written(form.exportFileName);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("Period;Temperature;"));
    EXPECT_TRUE(rig.errors.isEmpty());

    form.exportFileName = rig.folder.filePath(QStringLiteral("missing/VELM.csv"));
    // A missing folder gives one error naming the file.
    form.saveHistory();
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].contains(form.exportFileName)) << rig.errors[0].toStdString();
}

// A value or name shown as no longer refreshing: dark grey, in italics, with the time of
// its last reading in its tool tip.
bool isStale(const QLabel *shown)
{
    // Stale shows as text colour 0xFF4D4D4D. Italics and a "Last reading at" tool tip must agree
    // with it; each mismatch is recorded as a failure, while the colour alone decides the result.
    const bool stale = textColor(shown) == 0xFF4D4D4D;
    EXPECT_EQ(shown->font().italic(), stale) << shown->objectName().toStdString();
    EXPECT_EQ(shown->toolTip().startsWith(QStringLiteral("Last reading at ")), stale)
        << shown->toolTip().toStdString();
    return stale;
}

// A link that goes away by itself is shown on every tab until the user connects again; the
// values it no longer refreshes are dimmed but keep their text.
TEST(MainWindowLinkLoss, lostLink_isShownOnEveryTabUntilConnectingAgain)
{
    struct Case
    {
        const char *name;
        std::function<void(MainWindowRig &)> connect;
        std::function<void(MainWindowRig &)> lose;
        const char *message;
        const char *place;
        const char *lamp;
        bool meterDimmed;
        bool controllerDimmed;
    };
    const auto connectMeter = [](MainWindowRig &rig) {
        rig.form->connectToMeter();
        rig.settle();
    };
    const auto connectController = [](MainWindowRig &rig) {
        rig.form->connectToController();
        rig.settle();
    };
    const auto vanish = [](MainWindowRig &rig) {
        rig.sim.meterPort->vanish(QStringLiteral("gone"));
    };
    const auto drop = [](MainWindowRig &rig) {
        rig.sim.lan->dropConnection();
    };
    // Unplugging the meter dims only meter values. Losing the controller alone dims both, since
    // the meter's values came in its block. With the meter polled over its own port, only the
    // controller's values dim.
    const Case cases[] = {
        {"meterUnplugged", connectMeter, vanish, "VELM link lost at ", " (/dev/ttyUSB0).",
         "LinkLampVELM", true, false},
        {"controllerGone", connectController, drop, "DOVIK link lost at ", " (10.0.0.5:5050).",
         "LinkLampDOVIK", true, true},
        {"controllerGoneWhileTheMeterIsPolled",
         [&](MainWindowRig &rig) {
             connectMeter(rig);
             connectController(rig);
         },
         drop, "DOVIK link lost at ", " (10.0.0.5:5050).", "LinkLampDOVIK", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"};
        MainWindow &form = *rig.form;
        form.show();
        auto *message = child<QLabel>(form, QStringLiteral("LinkMessage"));
        auto *lamp = child<LedLamp>(form, QLatin1StringView(c.lamp));
        ASSERT_TRUE(message && lamp);
        c.connect(rig);
        rig.runCycle();
        // A negative redox after the cycle gives a text to compare after the loss.
        form.values().Redox = -5;
        form.refreshDisplay();
        const QString meterText = label(form, 19)->text();
        EXPECT_TRUE(lamp->isOn());
        // A live link's lamp is on in 0xFF00FF7F; after the loss it stays on in 0xFFFF0000.
        EXPECT_EQ(lamp->onColor().rgba(), 0xFF00FF7F);

        c.lose(rig);
        // A refresh after the loss updates the message, the lamp and the dimming.
        form.refreshDisplay();

        EXPECT_TRUE(message->text().startsWith(QLatin1StringView(c.message)) &&
                    message->text().endsWith(QLatin1StringView(c.place)))
            << message->text().toStdString();
        EXPECT_TRUE(lamp->isOn());
        EXPECT_EQ(lamp->onColor().rgba(), 0xFFFF0000);
        auto *tabs = child<QTabWidget>(form, QStringLiteral("TabControl1"));
        // Lamp and message must be visible whichever tab is current.
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            EXPECT_TRUE(lamp->isVisible() && message->isVisible()) << tab;
        }
        EXPECT_EQ(isStale(label(form, 19)), c.meterDimmed);
        EXPECT_EQ(isStale(label(form, 1)), c.meterDimmed);
        EXPECT_EQ(isStale(label(form, 24)), c.controllerDimmed);
        EXPECT_EQ(isStale(label(form, 14)), c.controllerDimmed);
        // Dimming keeps the text as it was.
        EXPECT_EQ(label(form, 19)->text(), meterText);

        // Connected again, the values are live once a cycle has read them afresh.
        c.connect(rig);
        // Connecting again clears the message and restores the lamp colour at once; values wait
        // for a cycle to be live.
        EXPECT_EQ(message->text(), QString());
        EXPECT_EQ(lamp->onColor().rgba(), 0xFF00FF7F);
        rig.runCycle();
        EXPECT_FALSE(isStale(label(form, 19)));
        EXPECT_FALSE(isStale(label(form, 24)));
        EXPECT_TRUE(rig.errors.isEmpty());
    }
}

// Links that went away by themselves come back without the user's Connect, at the poll ticks
// after the first retry delay; the status bar says why one is not back yet, and once back its
// values are live again.
class MainWindowReconnect : public ::testing::Test
{
protected:
    // One tick of the poll timer after its interval, and the cycle it starts run to its end.
    void tick()
    {
        // Advances the clock one poll interval, then runs the cycle that tick starts.
        rig.sim.clock.advance(Poller::Interval);
        rig.runCycle();
    }
    // Ticks until `back` holds, for at most two minutes of polling.
    bool tickUntil(const std::function<bool()> &back)
    {
        // At most 120 ticks, then back() is checked once more.
        for (int ticks = 0; ticks < 120 && !back(); ++ticks)
            tick();
        return back();
    }
    // Text of the status bar's Notice label.
    QString notice() const { return child<QLabel>(form, QStringLiteral("Notice"))->text(); }

    MainWindowRig rig{"[AQUA]\nTYPE=1\n[SETTINGS]\nDOVIK Host IP=10.0.0.5\n"};
    MainWindow &form = *rig.form;
};

TEST_F(MainWindowReconnect, restartedController_isPolledAgainWithoutConnect)
{
    form.connectToController();
    rig.settle();
    EXPECT_EQ(notice(), QStringLiteral("Connected to DOVIK"));
    rig.runCycle();

    // Refuses further connects before dropping, so reconnection fails until Accept is set.
    rig.sim.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);
    rig.sim.lan->dropConnection();
    for (int ticks = 0; ticks < 8; ++ticks)
        tick();
    EXPECT_TRUE(form.poller().polling()) << "polling goes on to bring the controller back";
    // More than one attempt in eight ticks shows retries happen without the user.
    EXPECT_GT(rig.sim.lan->connectAttempts().size(), 1u);
    // The notice gives when the next try is due and why the last one failed.
    EXPECT_TRUE(notice().startsWith(
        QStringLiteral("DOVIK not back yet, trying again in 5 s: Cannot connect to DOVIK at "
                       "10.0.0.5:5050: ")))
        << notice().toStdString();
    EXPECT_TRUE(isStale(label(form, 24)));

    rig.sim.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Accept);
    // Once connects are accepted, the ticks reconnect it, and a cycle then makes its values live.
    ASSERT_TRUE(tickUntil([this] { return rig.sim.lan->isConnected(); }));
    rig.runCycle();
    EXPECT_FALSE(isStale(label(form, 24)));
    EXPECT_EQ(child<QLabel>(form, QStringLiteral("LinkMessage"))->text(), QString());
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(u'\n').toStdString();

    // Lost again and then disconnected by the user, it is left alone while the meter is polled.
    rig.sim.lan->dropConnection();
    form.disconnectFromController();
    rig.settle();
    // After the user's disconnect the controller is no longer kept connected, so the eight ticks
    // below make no attempt.
    EXPECT_FALSE(form.monitoring().keptConnected(Device::Controller));
    form.connectToMeter();
    rig.settle();
    const std::size_t attempts = rig.sim.lan->connectAttempts().size();
    for (int ticks = 0; ticks < 8; ++ticks)
        tick();
    EXPECT_EQ(rig.sim.lan->connectAttempts().size(), attempts);
}

TEST_F(MainWindowReconnect, bothLinksLost_pollingResumesOnceTheyAreBack)
{
    form.connectToMeter();
    form.connectToController();
    rig.settle();
    rig.runCycle();
    ASSERT_FALSE(isStale(label(form, 16)));

    // The meter's port fails to reopen before it vanishes, so retries fail until failOpen({})
    // clears it.
    rig.sim.meterPort->failOpen(QStringLiteral("No such file or directory"));
    rig.sim.meterPort->vanish(QStringLiteral("gone"));
    rig.sim.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);
    rig.sim.lan->dropConnection();
    for (int ticks = 0; ticks < 8; ++ticks)
        tick();
    // Polling goes on with both links down, so retries still happen.
    EXPECT_TRUE(form.poller().polling());
    EXPECT_TRUE(isStale(label(form, 16)));
    EXPECT_TRUE(isStale(label(form, 24)));

    rig.sim.meterPort->failOpen({});
    rig.sim.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Accept);
    ASSERT_TRUE(
        tickUntil([this] { return rig.sim.meterPort->isOpen() && rig.sim.lan->isConnected(); }));
    rig.runCycle();
    EXPECT_FALSE(isStale(label(form, 16)));
    EXPECT_FALSE(isStale(label(form, 24)));
    EXPECT_TRUE(form.poller().pollTimerActive());
}

// While the meter's own port is down, its values come relayed by the controller: they are
// current, and the panel says where they come from.
TEST_F(MainWindowReconnect, meterValuesRelayedByTheController_areMarkedSo)
{
    form.connectToMeter();
    form.connectToController();
    rig.settle();
    rig.runCycle();
    auto *mark = child<QLabel>(form, QStringLiteral("MeterRelayMark"));
    auto *panel = child<ValuePanel>(form, QStringLiteral("Panel2"));
    ASSERT_TRUE(mark && panel);
    EXPECT_TRUE(mark->isHidden());
    EXPECT_EQ(panel->toolTip(), QString());

    rig.sim.meterPort->vanish(QStringLiteral("gone"));
    rig.runCycle();
    // Read through the controller, meter values stay current. The relay mark shows, and Panel2's
    // tool tip carries its text, while Panel4's stays empty.
    EXPECT_FALSE(isStale(label(form, 16)));
    EXPECT_FALSE(mark->isHidden());
    EXPECT_EQ(mark->text(), QStringLiteral("via DOVIK"));
    EXPECT_TRUE(panel->toolTip().contains(QStringLiteral("via DOVIK")))
        << panel->toolTip().toStdString();
    EXPECT_EQ(child<ValuePanel>(form, QStringLiteral("Panel4"))->toolTip(), QString());

    // Reconnect ticks reopen the port; after a cycle over it the mark hides and the tool tip
    // clears.
    ASSERT_TRUE(tickUntil([this] { return rig.sim.meterPort->isOpen(); }));
    rig.runCycle();
    EXPECT_TRUE(mark->isHidden());
    EXPECT_EQ(panel->toolTip(), QString());
}

// Values that no longer refresh never look live: a link closed by a command, a controller
// that keeps its connection but stops answering, and the history of an outage.
class MainWindowLiveness : public MainWindowCommands
{
protected:
    QLabel *message() const { return child<QLabel>(form, QStringLiteral("LinkMessage")); }
    LedLamp *lamp(const char *device) const
    {
        return child<LedLamp>(form, QStringLiteral("LinkLamp%1").arg(QLatin1StringView(device)));
    }
    // Connects both and runs a cycle, asserting both sets of values live so each test starts from
    // there.
    void connectBoth()
    {
        form.connectToMeter();
        form.connectToController();
        rig.settle();
        rig.runCycle();
        ASSERT_FALSE(isStale(label(form, 16)));
        ASSERT_FALSE(isStale(label(form, 24)));
    }
};

TEST_F(MainWindowLiveness, meterOutputsReadOverBothLinks_closesTheController_andSaysSo)
{
    connectBoth();
    form.openMeterOutputs();
    auto *outputs = form.findChild<QWidget *>(QStringLiteral("Form4"));
    ASSERT_NE(outputs, nullptr);
    // Loading the meter's outputs with both links open ends with the controller's link closed.
    outputs->findChild<QAction *>(QStringLiteral("LoadFromVELM"))->trigger();
    rig.runCycle();

    EXPECT_FALSE(rig.sim.lan->isConnected());
    EXPECT_TRUE(message()->text().startsWith(QStringLiteral("DOVIK was disconnected at ")))
        << message()->text().toStdString();
    // The records came over the meter's own port: the reason names no link.
    EXPECT_TRUE(message()->text().contains(QStringLiteral(
        " when the VELM outputs were loaded; choose Connect to DOVIK System to connect again.")))
        << message()->text().toStdString();
    // The controller's lamp goes dark while the meter's stays on. Controller value 24 and name 14
    // dim; meter value 16 and name 1 do not.
    EXPECT_FALSE(lamp("DOVIK")->isOn());
    EXPECT_TRUE(lamp("VELM")->isOn());
    EXPECT_TRUE(isStale(label(form, 24)));
    EXPECT_TRUE(isStale(label(form, 14)));
    EXPECT_FALSE(isStale(label(form, 16)));
    EXPECT_FALSE(isStale(label(form, 1)));
}

TEST_F(MainWindowLiveness, disconnectFromTheMeter_darkensItsLamp_dimsItsValues_andSaysSo)
{
    connectBoth();

    // No cycle is needed: disconnecting dims at once.
    form.disconnectFromMeter();

    EXPECT_FALSE(lamp("VELM")->isOn());
    EXPECT_TRUE(message()->text().startsWith(QStringLiteral("Disconnected from VELM at ")))
        << message()->text().toStdString();
    EXPECT_TRUE(isStale(label(form, 16)));
    EXPECT_TRUE(isStale(label(form, 1)));
    EXPECT_FALSE(isStale(label(form, 24)));

    // Polled again, the meter is live again.
    form.connectToMeter();
    rig.runCycle();
    EXPECT_TRUE(lamp("VELM")->isOn());
    EXPECT_FALSE(isStale(label(form, 16)));
    EXPECT_EQ(message()->text(), QString());
}

TEST_F(MainWindowLiveness, controllerThatStopsAnswering_showsAsNotAnsweringAfterTwoCycles)
{
    connectBoth();
    // From here the controller keeps its connection but answers nothing.
    rig.sim.lan->faults().noAnswer = SimFaults::Always;

    rig.runCycle();
    EXPECT_EQ(lamp("DOVIK")->onColor().rgba(), 0xFF00FF7F) << "one missed cycle is no alarm";
    EXPECT_FALSE(isStale(label(form, 24)));

    // The second silent cycle turns the lamp red and gives the message with the controller's
    // place.
    rig.runCycle();
    EXPECT_TRUE(lamp("DOVIK")->isOn());
    EXPECT_EQ(lamp("DOVIK")->onColor().rgba(), 0xFFFF0000);
    EXPECT_TRUE(message()->text().startsWith(QStringLiteral("DOVIK is not answering since ")))
        << message()->text().toStdString();
    EXPECT_TRUE(message()->text().endsWith(QStringLiteral(" (10.0.0.5:5050).")));
    EXPECT_TRUE(isStale(label(form, 24)));
    EXPECT_TRUE(isStale(label(form, 14)));
    EXPECT_FALSE(isStale(label(form, 16)));

    // One answered cycle restores the colour, the liveness and an empty message.
    rig.sim.lan->faults().noAnswer = 0;
    rig.runCycle();
    EXPECT_EQ(lamp("DOVIK")->onColor().rgba(), 0xFF00FF7F);
    EXPECT_FALSE(isStale(label(form, 24)));
    EXPECT_EQ(message()->text(), QString());
}

TEST_F(MainWindowLiveness, controllerLostInACycle_itsOutputLampsStayDimmedWhileItsLinkIsDown)
{
    connectBoth();
    const std::size_t meterWrites = rig.sim.meterPort->writes().size();
    // Runs up to 1000 virtual ms until the meter gets a new write: the block has come and the
    // meter is being read.
    form.pollTick();
    // The block has come; the meter is being read over its port when the controller goes.
    ASSERT_TRUE(rig.sim.clock.runUntil(
        [&] { return rig.sim.meterPort->writes().size() > meterWrites; }, 1000));
    rig.sim.lan->dropConnection();
    rig.settle();

    // Over three refreshes and cycles, the controller's name and value stay dimmed and lamp 14
    // keeps the dimmed pair, while meter name 1 stays live.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        form.refreshDisplay();
        EXPECT_TRUE(isStale(label(form, 14)));
        EXPECT_EQ(child<LedLamp>(form, QStringLiteral("hhAled14"))->onColor().rgba(), 0xFF8FA88F);
        EXPECT_EQ(child<LedLamp>(form, QStringLiteral("hhAled14"))->offColor().rgba(), 0xFF8A8A8A);
        EXPECT_TRUE(isStale(label(form, 24)));
        EXPECT_FALSE(isStale(label(form, 1)));
        rig.runCycle();
    }
}

TEST_F(MainWindowLiveness, outage_leavesHistoryAndExportEmptyInsteadOfRepeatingOldValues)
{
    // Period index 0: each refresh is a tick, and the second one records a point.
    child<QComboBox>(form, QStringLiteral("ComboBox1"))->setCurrentIndex(0);
    connectBoth();
    form.refreshDisplay();
    form.refreshDisplay();
    ASSERT_TRUE(form.history().HistTemperature[23].has_value());
    ASSERT_TRUE(form.history().HistCa[23].has_value());

    rig.sim.meterPort->vanish(QStringLiteral("gone"));
    // After the meter's port vanishes, the next point leaves the meter's values and outputs empty,
    // while Ca from the controller is still recorded.
    form.refreshDisplay();

    // The meter's values and outputs are gone from the point; the controller's still come.
    EXPECT_FALSE(form.history().HistTemperature[23].has_value());
    EXPECT_FALSE(form.history().HistOutputs[0][23].has_value());
    EXPECT_TRUE(form.history().HistCa[23].has_value());
    const QByteArrayList lines = historyCsv(form.history(), QLocale::c()).split('\n');
    ASSERT_GE(lines.size(), 25);
    EXPECT_TRUE(lines[24].startsWith("24;;;;;;;;;;;")) << lines[24].toStdString();
    const QList<std::optional<double>> points =
        child<HistoryChart>(form, QStringLiteral("Chart1"))->points();
    EXPECT_FALSE(points[23].has_value());
    // The chart shows the gap at slot 23 and the earlier reading at slot 22.
    EXPECT_TRUE(points[22].has_value());
}

TEST_F(MainWindowCommands, disconnectingOurselves_isNoLoss_andTheLampGoesDark)
{
    form.connectToController();
    rig.settle();
    form.disconnectFromController();
    rig.settle();

    EXPECT_TRUE(child<QLabel>(form, QStringLiteral("LinkMessage"))
                    ->text()
                    .startsWith(QStringLiteral("Disconnected from DOVIK at ")));
    EXPECT_FALSE(child<LedLamp>(form, QStringLiteral("LinkLampDOVIK"))->isOn());
    // Label 24 keeps the normal colour 0xFF008080, not the stale one, after this disconnect.
    EXPECT_EQ(textColor(label(form, 24)), 0xFF008080);
}

TEST_F(MainWindowCommands, settingsWindows_openAsOwnedWindows_someStoppingThePoll)
{
    struct Case
    {
        const char *action;
        std::function<QWidget *()> window;
        bool stopsPolling;
    };
    const Case cases[] = {
        {"EnableMeasures", [this] { return ownWindow<EnabledMeasuresWindow>(); }, false},
        {"Language", [this] { return ownWindow<DeviceLanguageWindow>(); }, false},
        {"DOVIKMessages", [this] { return ownWindow<AlertMessagesWindow>(); }, true},
        {"DOVIK_MessageRecipients", [this] { return ownWindow<MessageRecipientsWindow>(); }, false},
        {"DOVIKAudioTests", [this] { return ownWindow<AudioOptionsWindow>(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // Polling is switched on before each window, so the check shows whether opening it stops
        // polling.
        form.poller().setPolling(true);
        child<QAction>(form, QLatin1StringView(c.action))->trigger();
        QWidget *window = c.window();
        ASSERT_NE(window, nullptr);
        // Each window must open as its own top-level window, found as a direct child of the form.
        EXPECT_TRUE(window->isVisible() && window->isWindow());
        EXPECT_EQ(form.poller().polling(), !c.stopsPolling);
        window->close();
        // After close and deferred deletes the window is gone, so none is left over into the next
        // case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(c.window(), nullptr);
    }
}

} // namespace
