/*
 * Tests the serial ports window, whose OK action (TMSFMXBarButton1) applies the port names shown,
 * closes the open meter port, stops polling and stores the names in the settings file; the Cancel
 * action (TMSFMXBarButton2) applies nothing. Most checks use the simulated rig. One test uses the
 * real Qt device link to show that names are stored as typed. Another makes the settings file
 * unwritable and checks the error text.
 */
#include "meterrig.h"

#include "inifile.h"
#include "qtdevicelink.h"
#include "serialportswindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Clicks `button` and runs the command it starts, if any, to its end.
void click(VirtualClock &clock, const UsbPortsWindow &window, const char *button)
{
    // After triggering, virtual time runs until the window's CommandRunner is idle, so that a port
    // change is complete before the checks.
    window.findChild<QAction *>(QLatin1StringView(button))->trigger();
    runCommand(clock, window);
}

TEST(SerialPortsWindow, ok_appliesAndStoresTheNamesShown_typedOrPicked)
{
    // The settings text seeds the rig's settings file, and the boxes start from the names it
    // holds.
    MainWindowRig rig("[VELM]\nCOM=/dev/ttyUSB3\n[DOVIK]\nCOM=/dev/ttyACM0\n");
    MainWindow &form = *rig.form;
    UsbPortsWindow &window = *form.serialPortsWindow();
    EXPECT_EQ(window.meterPortBox()->currentText(), "/dev/ttyUSB3");
    EXPECT_EQ(window.controllerPortBox()->currentText(), "/dev/ttyACM0");

    connectMeter(rig);
    form.openUsbConnectionSettings();
    EXPECT_TRUE(window.isVisible());

    // Cancel applies nothing and keeps what was typed for the next showing.
    window.meterPortBox()->setEditText("/dev/pts/7");
    // This cancels while the meter port is open; the port keeps its old name and stays open.
    click(rig.sim.clock, window, "TMSFMXBarButton2");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(rig.sim.meterPort->portName(), "/dev/ttyUSB3");
    EXPECT_TRUE(rig.sim.meterPort->isOpen());
    form.openUsbConnectionSettings();
    EXPECT_EQ(window.meterPortBox()->currentText(), "/dev/pts/7");

    // The spaces around the name are trimmed before it is applied, as the check on the controller
    // port below shows.
    window.controllerPortBox()->setEditText(" /tmp/corvalen/controller-usb ");
    click(rig.sim.clock, window, "TMSFMXBarButton1");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(rig.sim.meterPort->portName(), "/dev/pts/7");
    EXPECT_EQ(rig.sim.usbPort->portName(), "/tmp/corvalen/controller-usb");
    // Applying a new meter name closes the open port and stops polling, rather than reopening
    // under the new name.
    EXPECT_FALSE(rig.sim.meterPort->isOpen());
    EXPECT_FALSE(form.poller().polling());
    const auto ini = form.openIniFile();
    EXPECT_EQ(ini->readString("VELM", "COM", {}), "/dev/pts/7");
    EXPECT_EQ(ini->readString("DOVIK", "COM", {}), "/tmp/corvalen/controller-usb");
    EXPECT_EQ(form.settings().MeterPortName, "/dev/pts/7");
    EXPECT_TRUE(rig.errors.isEmpty());

    // An emptied box keeps its port.
    window.meterPortBox()->setEditText("");
    // Applying an empty meter box leaves the port as it was, and the box shows that name again.
    click(rig.sim.clock, window, "TMSFMXBarButton1");
    EXPECT_EQ(rig.sim.meterPort->portName(), "/dev/pts/7");
    EXPECT_EQ(window.meterPortBox()->currentText(), "/dev/pts/7");
}

TEST(SerialPortsWindow, devicePaths_areStoredAsShown_notAsTheRealPortShortensThem)
{
    QTemporaryDir folder;
    VirtualClock clock;
    // A real Qt device link on the virtual clock is used here instead of the simulated ports, so
    // the stored text is what the real port code returns.
    MainWindow form(makeQtDeviceLink(clock), folder.path());
    QStringList errors;
    form.setErrorReporter([&](const QString &text) { errors.append(text); });
    UsbPortsWindow &window = *form.serialPortsWindow();

    window.meterPortBox()->setEditText("/dev/ttyUSB7");
    click(clock, window, "TMSFMXBarButton1");

    EXPECT_EQ(form.openIniFile()->readString("VELM", "COM", {}), "/dev/ttyUSB7");
    EXPECT_EQ(window.meterPortBox()->currentText(), "/dev/ttyUSB7");
    EXPECT_TRUE(errors.isEmpty());
}

TEST(SerialPortsWindow, settingsThatCannotBeWritten_areReportedWithThePath)
{
    MainWindowRig rig(QByteArray{});
    // A folder in the place of `velm.conf` keeps the settings file from being written.
    ASSERT_TRUE(QDir(rig.folder.path()).mkdir("velm.conf"));
    UsbPortsWindow &window = *rig.form->serialPortsWindow();
    window.meterPortBox()->setEditText("/dev/pts/9");
    click(rig.sim.clock, window, "TMSFMXBarButton1");

    // The port name is still applied even though storing it failed.
    EXPECT_EQ(rig.sim.meterPort->portName(), "/dev/pts/9");
    ASSERT_EQ(rig.errors.size(), 1);
    const QString &error = rig.errors.front();
    EXPECT_TRUE(error.startsWith("The port names were not stored.\n\n")) << error.toStdString();
    EXPECT_TRUE(error.contains(rig.folder.filePath("velm.conf"))) << error.toStdString();
}

} // namespace
