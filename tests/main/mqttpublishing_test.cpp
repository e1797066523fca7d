/*
 * Tests MQTT publishing against the broker from the broker rig. It covers which values
 * CyclePublisher describes and how it names a setup, and checks what a poll cycle sends against
 * what the main window shows. It also covers how MqttPublishingWindow shows, checks, stores and
 * tests the broker settings. Each program starts from MainWindowRig with its own settings folder;
 * publishingTo puts the broker's section in that folder's file so publishing starts at launch, and
 * reaches waits for the publisher's state while events are pumped. Errors the main window reports
 * collect in rig.errors, which several tests inspect after Save.
 */
#include "mainwindowrig.h"

#include "brokerlamp.h"
#include "brokerrig.h"
#include "cyclepublisher.h"
#include "environmentscope.h"
#include "inifile.h"
#include "ledlamp.h"
#include "localescope.h"
#include "mqttpublishingwindow.h"
#include "settingspath.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Waits on the publisher use the broker rig's own limit.
constexpr int WaitMs = Broker::WaitMs;

// The settings of a fresh program that publishes to `broker` under corvalen/reef/.
QByteArray publishingTo(const Broker &broker, const QByteArray &more = {})
{
    // `more` comes after the broker's section, so bare key lines in it, such as User= and
    // Password=, extend the last section that mqttSection wrote.
    return "[AQUA]\nTYPE=1\n" + broker.mqttSection(QStringLiteral("corvalen/reef")) + more;
}

bool reaches(const MainWindow &form, BrokerState state)
{
    // qWaitFor keeps processing events while it polls, so the publisher can make progress; false
    // means the state was not reached within WaitMs.
    return QTest::qWaitFor([&] { return form.publishing().state() == state; }, WaitMs);
}

MqttPublishingWindow *openWindow(MainWindow &form)
{
    // Returns the first MqttPublishingWindow child, or null when the action made none; calling it
    // twice lets a test check that only one exists.
    trigger(form, "MqttPublishing");
    return form.findChild<MqttPublishingWindow *>();
}

} // namespace

// What Home Assistant is told of each value: its id, the name the export or the enlarged
// window gives it, its unit and class, the decimals the main window shows, and its device.
TEST(CyclePublisher, describesEveryValueAsTheMainWindowShowsIt)
{
    using enum PublishedDevice;
    // The rows follow the order that publishedQuantities returns and are compared by index: the
    // meter's four values first, then the controller's seven.
    const struct
    {
        const char *id;
        const char *name;
        const char *unit;
        const char *deviceClass;
        int decimals;
        PublishedDevice device;
    } expected[] = {
        {"temperature", "Temperature", "°C", "temperature", 1, Meter},
        {"salt_density", "Salt density", "", "", 3, Meter},
        {"ph", "pH alkalinity", "", "ph", 2, Meter},
        {"redox", "Redox poten.", "mV", "voltage", 0, Meter},
        {"kh", "KH", "", "", 0, Controller},
        {"no3", "NO3", "mg/l", "", 0, Controller},
        {"po4", "PO4", "mg/l", "", 2, Controller},
        {"ca", "Ca", "mg/l", "", 0, Controller},
        {"mg", "Mg", "mg/l", "", 0, Controller},
        {"ph3", "pH(3)", "", "ph", 2, Controller},
        {"ph4", "pH(4)", "", "ph", 2, Controller},
    };
    const std::vector<PublishedQuantity> quantities = CyclePublisher::publishedQuantities();
    // The size is asserted first, so the index loop cannot run past either list.
    ASSERT_EQ(quantities.size(), std::size(expected));
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(quantities[i].id, QString::fromUtf8(expected[i].id));
        EXPECT_EQ(quantities[i].name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(quantities[i].unit, QString::fromUtf8(expected[i].unit));
        EXPECT_EQ(quantities[i].deviceClass, QString::fromUtf8(expected[i].deviceClass));
        EXPECT_EQ(quantities[i].decimals, expected[i].decimals);
        EXPECT_EQ(quantities[i].device, expected[i].device);
    }
}

// A folder given names its setup; the default folder, shared by every program of the user, names
// none, and the machine does.
TEST(CyclePublisher, setupName_isTheFoldersName_orTheMachinesForTheDefaultFolder)
{
    // Whether the folders exist or not: on a fresh machine neither may.
    QTemporaryDir home;
    for (const QString &configHome :
         {home.path(), home.filePath(QStringLiteral("not-yet-made/.config"))}) {
        SCOPED_TRACE(configHome.toStdString());
        // With XDG_CONFIG_HOME at configHome, that folder is the default one, so only it names the
        // machine, with or without a trailing slash. Any other folder, even one inside the
        // temporary home, gives its last path part.
        const EnvironmentScope environment("XDG_CONFIG_HOME", configHome.toUtf8());
        EXPECT_EQ(CyclePublisher::setupName(QStringLiteral("/var/lib/corvalen/reef")), "reef");
        EXPECT_EQ(CyclePublisher::setupName(home.filePath(QStringLiteral("reef"))), "reef");
        EXPECT_EQ(CyclePublisher::setupName(configHome), QSysInfo::machineHostName());
        EXPECT_EQ(CyclePublisher::setupName(configHome + u'/'), QSysInfo::machineHostName());
    }
}

TEST(MainWindowPublishing, publishesACycleAsTheWindowShowsIt_andTheMeterGoesOfflineWithItsLink)
{
    Broker broker;
    // A broker that could not start reports why, and the test stops there.
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    // Subscribing before the program starts means no message from the first cycle is missed.
    Subscriber subscriber(broker, {QStringLiteral("corvalen/reef/#")});
    ASSERT_TRUE(subscriber.subscribed());
    // Under the C locale, numbers are written with a '.' decimal point whatever the machine's
    // locale is.
    const LocaleScope locale{QLocale::c()};
    MainWindowRig rig(publishingTo(broker));
    MainWindow &form = *rig.form;
    // The connection comes from the settings file alone; on failure the status text explains why.
    ASSERT_TRUE(reaches(form, BrokerState::Connected))
        << form.publishing().statusText().toStdString();

    form.connectToMeter();
    rig.runCycle();
    form.refreshDisplay();
    // The online availability and a time message arrive from the broker asynchronously, so the
    // test waits for both before comparing.
    ASSERT_TRUE(subscriber.waitForPayload("corvalen/reef/meter/availability", "online"));
    ASSERT_TRUE(subscriber.waitFor([](const std::vector<Subscriber::Message> &messages) {
        return std::ranges::any_of(messages, [](const Subscriber::Message &message) {
            return message.topic == "corvalen/reef/time";
        });
    }));

    // The latest payload of a topic, or an empty one when none came, so a missing topic fails the
    // comparison instead of indexing an empty list.
    const auto last = [&](const char *topic) {
        const std::vector<QByteArray> payloads = subscriber.payloads(topic);
        return payloads.empty() ? QByteArray() : payloads.back();
    };
    // Label16 temperature, Label17 pH, Label18 salt density: their patterns have no optional
    // digits, so the window shows what the broker gets.
    const std::pair<const char *, int> shown[] = {{"corvalen/reef/meter/temperature", 16},
                                                  {"corvalen/reef/meter/ph", 17},
                                                  {"corvalen/reef/meter/salt_density", 18}};
    for (const auto &[topic, label] : shown)
        EXPECT_EQ(QString::fromLatin1(last(topic)),
                  form.findChild<QLabel *>(QStringLiteral("Label%1").arg(label))->text())
            << topic;
    // Redox has no label in this comparison; its payload must be the stored integer written in
    // decimal.
    EXPECT_EQ(last("corvalen/reef/meter/redox"), QByteArray::number(form.values().Redox));
    // The six meter outputs map to the LEDs hhAled1 to hhAled6 and the topics output1 to output6,
    // with ON for a lit LED.
    for (int output = 1; output <= 6; ++output) {
        const bool on = form.findChild<LedLamp *>(QStringLiteral("hhAled%1").arg(output))->isOn();
        EXPECT_EQ(last(QByteArray("corvalen/reef/meter/output") + QByteArray::number(output)),
                  on ? "ON" : "OFF")
            << output;
    }
    // The controller was never connected: none of its values, and it is offline.
    EXPECT_TRUE(subscriber.payloads("corvalen/reef/controller/kh").empty());
    EXPECT_TRUE(subscriber.payloads("corvalen/reef/controller/output1").empty());
    EXPECT_EQ(last("corvalen/reef/controller/availability"), "offline");

    // Losing the meter's port must turn its availability to offline after the next refresh.
    rig.sim.meterPort->vanish(QStringLiteral("gone"));
    form.refreshDisplay();
    EXPECT_TRUE(subscriber.waitForPayload("corvalen/reef/meter/availability", "offline"));
}

TEST(MqttPublishingWindow, opensOnce_showingTheStoredSettings_withThePasswordAsDots)
{
    MainWindowRig rig("[AQUA]\nTYPE=1\n[MQTT]\nHost=broker.lan\nPort=8883\nUser=reef\n"
                      "Password=s3cret\nCA file=/etc/ssl/reef-ca.crt\n");
    MainWindow &form = *rig.form;
    const MqttPublishingWindow *window = openWindow(form);
    ASSERT_NE(window, nullptr);
    // A second trigger must return the same window, not make another.
    EXPECT_EQ(openWindow(form), window) << "opens once";
    EXPECT_TRUE(window->isVisible());

    EXPECT_EQ(child<QLineEdit>(*window, QStringLiteral("Host"))->text(),
              QStringLiteral("broker.lan"));
    EXPECT_EQ(child<QLineEdit>(*window, QStringLiteral("Port"))->text(), QStringLiteral("8883"));
    EXPECT_EQ(child<QLineEdit>(*window, QStringLiteral("User"))->text(), QStringLiteral("reef"));
    const QLineEdit *password = child<QLineEdit>(*window, QStringLiteral("Password"));
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    // The field holds the password, but its echo mode keeps the password out of what is displayed.
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password->displayText().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(child<QLineEdit>(*window, QStringLiteral("CaFile"))->text(),
              QStringLiteral("/etc/ssl/reef-ca.crt"));
    // The settings folder's name made the prefix, which the first use stored.
    EXPECT_EQ(child<QLineEdit>(*window, QStringLiteral("TopicPrefix"))->text(),
              defaultTopicPrefix(CyclePublisher::setupName(rig.folder.path())));
    EXPECT_EQ(IniFile(rig.settingsPath())
                  .readString(QStringLiteral("MQTT"), QStringLiteral("Topic prefix"), {}),
              defaultTopicPrefix(CyclePublisher::setupName(rig.folder.path())));
}

// What cannot work is not stored: Save says why, and the file and publishing stay as they were.
TEST(MqttPublishingWindow, save_refusesWhatCannotWork_withTheReason)
{
    // The default settings have no MQTT section, so publishing is off before Save and must stay
    // off.
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    MqttPublishingWindow *window = openWindow(form);
    ASSERT_NE(window, nullptr);
    const struct
    {
        const char *port;
        QString prefix;
        QString reason;
    } cases[] = {
        {"mqtt", QString(), QStringLiteral("The port \"mqtt\" is not a number from 1 to 65535.")},
        {"0", QString(), QStringLiteral("The port \"0\" is not a number from 1 to 65535.")},
        {"65536", QString(), QStringLiteral("The port \"65536\" is not a number from 1 to 65535.")},
        {"1883", QStringLiteral("tanks/+/reef"),
         QStringLiteral("The topic prefix \"tanks/+/reef\" holds '+', a wildcard no topic may "
                        "hold.")},
        {"1883", QStringLiteral("tanks/#"),
         QStringLiteral("The topic prefix \"tanks/#\" holds '#', a wildcard no topic may hold.")},
        {"1883", QStringLiteral("tank") + QChar(0),
         QStringLiteral("The topic prefix holds a NUL character, which no topic may hold.")},
        // Three bytes of UTF-8 each: a line takes no more than 32767 characters.
        {"1883", QString(22000, u'€'),
         QStringLiteral("The topic prefix is 66000 bytes long: with the setup's longest topic "
                        "after it, that is more than the 65535 bytes MQTT allows a topic.")},
    };
    // The file's bytes before any Save, or empty when the file cannot be read, kept for the
    // comparison at the end.
    const QByteArray before = [&] {
        QFile file(rig.settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        // The host is set every time, so each case can fail only on its port or prefix.
        child<QLineEdit>(*window, QStringLiteral("Host"))->setText(QStringLiteral("broker.lan"));
        child<QLineEdit>(*window, QStringLiteral("Port"))->setText(QString::fromLatin1(c.port));
        child<QLineEdit>(*window, QStringLiteral("TopicPrefix"))->setText(c.prefix);
        trigger(*window, "Save");
        // Each refusal keeps the window open and shows the reason after "Not saved: ".
        EXPECT_EQ(window->result()->text(), QStringLiteral("Not saved: ") + c.reason);
        EXPECT_TRUE(window->isVisible());
    }
    QFile file(rig.settingsPath());
    // The file must be the same byte for byte: no refused case wrote anything, and publishing
    // never started.
    EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), before);
    EXPECT_EQ(form.publishing().state(), BrokerState::Off);
}

TEST(MqttPublishingWindow, save_storesTheSectionOwnerOnly_andPublishingStartsWithIt)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    // With no MQTT section, the lamp starts unlit and the text reads "MQTT off".
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    const auto *lampText = form.findChild<QLabel *>(QStringLiteral("BrokerStatus"));
    const auto *lamp = form.findChild<LedLamp *>(QStringLiteral("LinkLampMQTT"));
    ASSERT_TRUE(lampText && lamp);
    EXPECT_EQ(lampText->text(), QStringLiteral("MQTT off"));
    EXPECT_FALSE(lamp->isOn());

    MqttPublishingWindow *window = openWindow(form);
    ASSERT_NE(window, nullptr);
    child<QLineEdit>(*window, QStringLiteral("Host"))->setText(broker.host());
    child<QLineEdit>(*window, QStringLiteral("Port"))->setText(QString::number(broker.port()));
    child<QLineEdit>(*window, QStringLiteral("TopicPrefix"))
        ->setText(QStringLiteral("corvalen/reef"));
    trigger(*window, "Save");
    // A valid Save reports no error and hides the window.
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(u'\n').toStdString();
    EXPECT_FALSE(window->isVisible());

    const IniFile stored(rig.settingsPath());
    EXPECT_EQ(stored.readString(QStringLiteral("MQTT"), QStringLiteral("Host"), {}), broker.host());
    EXPECT_EQ(stored.readInteger(QStringLiteral("MQTT"), QStringLiteral("Port"), 0), broker.port());
    // The first save with a broker made the setup's id.
    EXPECT_EQ(stored.readString(QStringLiteral("MQTT"), QStringLiteral("Setup id"), {}).size(), 12);
    struct stat status
    {};
    // stat reads the file's mode through its encoded path; masking with 0777 keeps the permission
    // bits, which must be 0600, read and write for the owner alone.
    ASSERT_EQ(::stat(QFile::encodeName(rig.settingsPath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    ASSERT_TRUE(reaches(form, BrokerState::Connected))
        << form.publishing().statusText().toStdString();
    EXPECT_EQ(lampText->text(), QStringLiteral("MQTT connected"));
    EXPECT_TRUE(lamp->isOn());
    // The connected lamp's colour in QRgb's 0xAARRGGBB form, fully opaque and distinct from the
    // pure red 0xFFFF0000 of the failing cases.
    EXPECT_EQ(lamp->onColor().rgba(), 0xFF00FF7F);
}

// A broker that refuses the password: the window's test and the status bar give its own words,
// the window stays usable while the test runs, and the password is shown nowhere.
TEST(MqttPublishingWindow, refusingBroker_isShownInItsOwnWords_andThePasswordNowhere)
{
    // The broker accepts only the user reef with the password right; the settings give
    // wrong-s3cret, so publishing keeps retrying.
    Broker broker(
        Broker::Options{.user = QStringLiteral("reef"), .password = QStringLiteral("right")});
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    MainWindowRig rig(publishingTo(broker, "User=reef\nPassword=wrong-s3cret\n"));
    MainWindow &form = *rig.form;
    // A refused login leaves the publisher retrying rather than off, with the lamp lit red and the
    // broker's own words in the text.
    ASSERT_TRUE(reaches(form, BrokerState::Retrying));
    const auto *lampText = form.findChild<QLabel *>(QStringLiteral("BrokerStatus"));
    const auto *lamp = form.findChild<LedLamp *>(QStringLiteral("LinkLampMQTT"));
    EXPECT_TRUE(lampText->text().startsWith(QStringLiteral("MQTT retrying: ")));
    EXPECT_TRUE(lampText->text().contains(QStringLiteral("Not authorized")))
        << lampText->text().toStdString();
    EXPECT_TRUE(lamp->isOn());
    EXPECT_EQ(lamp->onColor().rgba(), 0xFFFF0000);
    // "s3cret" is the distinctive part of the stored password, so no part of it may leak into the
    // tooltip.
    EXPECT_FALSE(lampText->toolTip().contains(QStringLiteral("s3cret")));

    MqttPublishingWindow *window = openWindow(form);
    ASSERT_NE(window, nullptr);
    QAction *test = child<QAction>(*window, QStringLiteral("TestConnection"));
    ASSERT_NE(test, nullptr);
    test->trigger();
    // The test runs elsewhere: the window is back at once, and takes no second one meanwhile.
    EXPECT_TRUE(window->testing());
    EXPECT_FALSE(test->isEnabled());
    EXPECT_TRUE(window->result()->text().startsWith(QStringLiteral("Connecting to ")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->testing(); }, 15'000));
    EXPECT_TRUE(test->isEnabled());
    EXPECT_TRUE(window->result()->text().contains(QStringLiteral("Not authorized")))
        << window->result()->text().toStdString();
    EXPECT_FALSE(window->result()->text().contains(QStringLiteral("s3cret")));

    // The test uses the window's unsaved fields: with the right password typed in, it connects
    // even though the stored settings still fail.
    child<QLineEdit>(*window, QStringLiteral("Password"))->setText(QStringLiteral("right"));
    test->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->testing(); }, 15'000));
    EXPECT_TRUE(window->result()->text().startsWith(QStringLiteral("Connected to ")))
        << window->result()->text().toStdString();
}

// An account that may not write Home Assistant's topics: the lamp turns red and names what the
// broker refused, while the values still go out.
TEST(MqttPublishingWindow, refusedTopics_turnTheLampRed_namingTheTopic)
{
    Broker::Options options;
    // The ACL allows only topics under corvalen/, so writes to homeassistant/ are refused while
    // the value topics go through.
    options.acl = "topic readwrite corvalen/#\n";
    Broker broker(options);
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    MainWindowRig rig(publishingTo(broker));
    MainWindow &form = *rig.form;
    const auto *lampText = form.findChild<QLabel *>(QStringLiteral("BrokerStatus"));
    const auto *lamp = form.findChild<LedLamp *>(QStringLiteral("LinkLampMQTT"));
    // The test waits on the tooltip rather than the state, because the refusal shows up there
    // while the state stays Connected.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lampText->toolTip().contains(QStringLiteral("The broker refused")); }, WaitMs))
        << lampText->toolTip().toStdString();
    // A refused topic does not drop the connection; only the lamp and its text show the refusal.
    EXPECT_EQ(form.publishing().state(), BrokerState::Connected);
    EXPECT_TRUE(lampText->toolTip().contains(QStringLiteral(": not authorized")))
        << lampText->toolTip().toStdString();
    EXPECT_TRUE(
        lampText->text().startsWith(QStringLiteral("MQTT: The broker refused homeassistant/")))
        << lampText->text().toStdString();
    EXPECT_EQ(lamp->onColor().rgba(), 0xFFFF0000);
}

// A settings file that could not be read whole is never written: the window says why it shows
// defaults, and Save says the settings were not stored, naming the file.
TEST(MqttPublishingWindow, unreadableSettingsFile_isSaidSo_andNotOverwritten)
{
    // One byte over IniFile::MaxFileSize, so the file cannot be read whole.
    MainWindowRig rig([](const QString &path) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(IniFile::MaxFileSize + 1, '#'));
    });
    MainWindow &form = *rig.form;
    // The main window's own word on the file comes first.
    QCoreApplication::processEvents();
    // Only errors from here on count, so Save must add exactly one.
    rig.errors.clear();
    MqttPublishingWindow *window = openWindow(form);
    ASSERT_NE(window, nullptr);
    const auto *status = window->findChild<QLabel *>(QStringLiteral("StatusLine"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisibleTo(window));
    EXPECT_TRUE(status->text().contains(rig.settingsPath())) << status->text().toStdString();

    child<QLineEdit>(*window, QStringLiteral("Host"))->setText(QStringLiteral("broker.lan"));
    trigger(*window, "Save");
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].startsWith(QStringLiteral("The MQTT settings were not stored.")));
    EXPECT_TRUE(rig.errors[0].contains(rig.settingsPath())) << rig.errors[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    // The unchanged size shows that the oversized file was left as it was.
    EXPECT_EQ(QFileInfo(rig.settingsPath()).size(), IniFile::MaxFileSize + 1);
    EXPECT_EQ(form.publishing().state(), BrokerState::Off);
}
