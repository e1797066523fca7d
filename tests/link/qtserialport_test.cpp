/*
 * Tests how QtSerialPort reports open failures. openError maps a port name, an errno value and a
 * superuser flag to message text and an accessDenied flag. Two tests then open a real
 * pseudo-terminal held in exclusive mode and a port name that does not exist, and check that
 * open() reports the same messages.
 */
#include "qtserialport.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

TEST(QtSerialPortOpenError, saysWhereToChooseThePort_whoHoldsIt_orWhoMayNotUseIt)
{
    struct Case
    {
        int errorNumber;
        bool superUser;
        QtSerialPort::OpenError error;
    };
    // A missing file or device points to the settings, EBUSY names the port as in use, and EACCES
    // sets accessDenied only for a non-superuser. Other errors such as EIO keep the plain system
    // message.
    const Case cases[] = {
        {ENOENT,
         false,
         {"No such file or directory. Choose the port in Tools > USB connection settings.", false}},
        {ENODEV,
         false,
         {"No such device. Choose the port in Tools > USB connection settings.", false}},
        {EBUSY, false, {"ttyUSB0 is in use by another program.", false}},
        {EBUSY, true, {"ttyUSB0 is in use by another program.", false}},
        {EACCES, false, {"Permission denied", true}},
        // The superuser may open any device: whatever refused it, a group would not help.
        {EACCES, true, {"Permission denied", false}},
        {EIO, false, {"Input/output error", false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.errorNumber << (c.superUser ? " as root" : ""));
        const QtSerialPort::OpenError error =
            QtSerialPort::openError(QStringLiteral("ttyUSB0"), c.errorNumber, c.superUser);
        EXPECT_EQ(error.text, c.error.text);
        EXPECT_EQ(error.accessDenied, c.error.accessDenied);
    }
}

// A pseudo-terminal, its far end held by the test as "another program" would.
struct Pty
{
    Pty()
    {
        char name[256] = {};
        // openpty writes the device path into name. On failure path stays empty, which the test
        // asserts.
        if (::openpty(&controller, &device, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        ::close(device);
        ::close(controller);
    }

    int controller = -1;
    int device = -1;
    QString path;
};

TEST(QtSerialPort, portHeldExclusivelyByAnotherProgram_isSaidToBeInUse)
{
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    // TIOCEXCL puts the terminal in exclusive mode, so a further open by a non-superuser fails
    // with EBUSY, as it would while another program held the port.
    ASSERT_EQ(::ioctl(pty.device, TIOCEXCL), 0);
    VirtualClock clock;
    QtSerialPort port(clock);
    port.setPortName(pty.path);

    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.errorString(),
              QStringLiteral("%1 is in use by another program.").arg(port.portName()));
    EXPECT_FALSE(port.accessDenied());

    // Once exclusive mode is cleared, the same port object opens, which shows that the earlier
    // failure came from the hold.
    ASSERT_EQ(::ioctl(pty.device, TIOCNXCL), 0);
    EXPECT_TRUE(port.open()) << port.errorString().toStdString();
}

TEST(QtSerialPort, missingPort_pointsToTheSettings)
{
    VirtualClock clock;
    QtSerialPort port(clock);
    port.setPortName(QStringLiteral("ttyCorvalenMissing0"));

    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.errorString(), QtSerialPort::openError(port.portName(), ENOENT, false).text);
    EXPECT_FALSE(port.accessDenied());
}

} // namespace
