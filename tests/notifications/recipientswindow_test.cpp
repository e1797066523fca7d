/*
 * Drives MessageRecipientsWindow on a WindowRig with a simulated controller and a virtual clock.
 * The window loads its fields from Recepients.conf, and Save writes them back. A file that cannot
 * be read is named in a status line and left unchanged by Save. Send writes the first phone to the
 * controller over the LAN link and waits for its echo, within a bounded number of tries.
 */
#include "recipientswindow.h"
#include "windowrig.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

class RecipientsWindow : public testing::Test
{
protected:
    // In these tests edit 2 shows phone 2 and edit 10 shows email 5, and each edit is paired with
    // CheckBox of the same number.
    QLineEdit *edit(int n) const
    {
        return window->findChild<QLineEdit *>(QStringLiteral("TMSFMXEdit%1").arg(n));
    }
    QCheckBox *active(int n) const
    {
        return window->findChild<QCheckBox *>(QStringLiteral("CheckBox%1").arg(n));
    }
    QAction *action(const char *name) const { return window->findChild<QAction *>(name); }
    QLabel *statusLine() const { return window->findChild<QLabel *>("StatusLine"); }
    // Starts the send and runs it to its end.
    void send()
    {
        action("SentToDOVIK")->trigger();
        EXPECT_TRUE(rig.sim.clock.runUntil([this] { return !rig.poller.paused(); }));
    }

    WindowRig rig;
    // Each test creates and deletes the window itself, with the rig's main window as parent.
    MessageRecipientsWindow *window = nullptr;
};

// With the file read whole the status line exists but stays hidden. Save writes the unticked first
// phone as "Enabled 1" = 0 and keeps the entries already loaded.
TEST_F(RecipientsWindow, opensWithTheStoredRecipients_andSaveKeepsThem)
{
    rig.writeFile("Recepients.conf", "[PHONES]\nPhone number 2=+48 600 100 200\nEnabled 2=1\n"
                                     "[EMAILS]\nemail 5=fish@example.com\nEnabled 5=1\n");
    window = new MessageRecipientsWindow(rig.context(), &rig.mainWindow);
    EXPECT_EQ(edit(2)->text(), "+48 600 100 200");
    EXPECT_TRUE(active(2)->isChecked());
    EXPECT_EQ(edit(10)->text(), "fish@example.com");
    EXPECT_TRUE(active(10)->isChecked());
    EXPECT_FALSE(active(1)->isChecked());
    EXPECT_FALSE(action("LoadFromDOVIK")->isEnabled());
    ASSERT_NE(statusLine(), nullptr);
    EXPECT_FALSE(statusLine()->isVisibleTo(window));

    edit(1)->setText("+48123456789");
    action("Save")->trigger();
    const IniFile stored(rig.filePath("Recepients.conf"));
    EXPECT_EQ(stored.readString("PHONES", "Phone number 1", ""), "+48123456789");
    EXPECT_EQ(stored.readString("PHONES", "Phone number 2", ""), "+48 600 100 200");
    EXPECT_EQ(stored.readInteger("EMAILS", "Enabled 5", 0), 1);
    EXPECT_EQ(stored.readInteger("PHONES", "Enabled 1", -1), 0);
    delete window;
}

// Each case puts a folder, a pipe, a link to a device or an oversized file at the path. The window
// must name the path and the reason, and show empty fields. Save must then report one error naming
// the path and leave the file as it was.
TEST_F(RecipientsWindow, unreadableFile_saysWhyWhenTheWindowOpens_andSaveLeavesItAlone)
{
    const QString path = rig.filePath("Recepients.conf");
    struct Case
    {
        const char *name;
        std::function<void()> make;
        const char *reason;
    };
    // IniFile::MaxFileSize spaces after a header is certain to exceed the size limit.
    const QByteArray tooLarge =
        "[PHONES]\nPhone number 1=112\n" + QByteArray(IniFile::MaxFileSize, ' ');
    const Case cases[] = {
        {"a folder", [&] { QDir().mkdir(path); }, "not a regular file"},
#ifdef Q_OS_UNIX
        {"a pipe", [&] { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
         "not a regular file"},
        {"a link to /dev/zero", [&] { QFile::link("/dev/zero", path); }, "not a regular file"},
#endif
        {"over 1 MB", [&] { rig.writeFile("Recepients.conf", tooLarge); }, "larger than"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const bool regular = QFileInfo(path).isFile();
        window = new MessageRecipientsWindow(rig.context(), &rig.mainWindow);
        ASSERT_NE(statusLine(), nullptr);
        const QString status = statusLine()->text();
        EXPECT_TRUE(statusLine()->isVisibleTo(window));
        EXPECT_TRUE(status.contains(path)) << status.toStdString();
        EXPECT_TRUE(status.contains(c.reason)) << status.toStdString();
        EXPECT_TRUE(edit(1)->text().isEmpty());

        edit(1)->setText("+48123456789");
        action("Save")->trigger();
        ASSERT_EQ(rig.errors.size(), 1);
        EXPECT_TRUE(rig.errors.front().contains(path)) << rig.errors.front().toStdString();
        delete window;
        rig.errors.clear();
        // Save must neither replace a non-regular path with a file nor rewrite the oversized file;
        // only that case is a regular file, so its bytes are compared.
        EXPECT_EQ(QFileInfo(path).isFile(), regular);
        if (regular) {
            EXPECT_TRUE(rig.readFile("Recepients.conf") == tooLarge);
        }
        // The path may be a folder or a file, pipe or link, so both removals are tried.
        QDir().rmdir(path);
        QFile::remove(path);
    }
}

// The elapsed time equals one simulated TCP reply, so the first echo ended the wait with no retry.
// The controller's registers from 3300 hold the 16-byte record. Polling, switched on before the
// send, is off afterwards, and the progress display is hidden.
TEST_F(RecipientsWindow, send_writesTheFirstPhoneUntilEchoed)
{
    window = new MessageRecipientsWindow(rig.context(), &rig.mainWindow);
    edit(1)->setText("+48123456789");
    active(1)->setChecked(true);
    rig.connectLan();
    rig.poller.setPolling(true);
    const std::int64_t start = rig.sim.clock.elapsedMs();
    send();
    // The echo ends the wait.
    EXPECT_EQ(rig.sim.clock.elapsedMs() - start, simwire::TcpReplyMs);

    ASSERT_EQ(rig.sim.lan->writes().size(), 1u);
    EXPECT_EQ(rig.sim.lan->writes().front().bytes,
              QByteArray::fromHex("03 10 0C E4 00 08 01 01 2B 34 38 31 32 33 34 35 36 37 38 39 "
                                  "FF FF 7F 65"));
    EXPECT_EQ(rig.sim.controller.read(3300, 8),
              QByteArray::fromHex("01 01 2B 34 38 31 32 33 34 35 36 37 38 39 FF FF"));
    EXPECT_TRUE(rig.errors.isEmpty());
    EXPECT_FALSE(rig.poller.polling());
    EXPECT_FALSE(rig.progress.isVisible());
    delete window;
}

// With no link the send fails at once with "not connected". When every echo announces the wrong
// count, the request is written five times and then reported as unconfirmed.
TEST_F(RecipientsWindow, unconfirmedOrUnconnected_sendsAreBoundedAndReported)
{
    window = new MessageRecipientsWindow(rig.context(), &rig.mainWindow);
    send();
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors.last().contains("not connected"));
    EXPECT_FALSE(rig.progress.isVisible());

    // An echo announcing 10 registers instead of 8 is not the echo.
    rig.connectLan();
    rig.sim.lan->faults().wrongByteCount = SimFaults::Always;
    send();
    EXPECT_EQ(rig.sim.lan->writes().size(), 5u);
    ASSERT_EQ(rig.errors.size(), 2);
    EXPECT_TRUE(rig.errors.last().contains("did not confirm"));
    EXPECT_FALSE(rig.progress.isVisible());
    delete window;
}

} // namespace
