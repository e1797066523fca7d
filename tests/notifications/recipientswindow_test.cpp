#include "recipientswindow.h"
#include "windowrig.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class RecipientsWindow : public testing::Test
{
protected:
    QLineEdit *edit(int n) const
    {
        return window->findChild<QLineEdit *>(QStringLiteral("TMSFMXEdit%1").arg(n));
    }
    QCheckBox *active(int n) const
    {
        return window->findChild<QCheckBox *>(QStringLiteral("CheckBox%1").arg(n));
    }
    QAction *action(const char *name) const { return window->findChild<QAction *>(name); }

    WindowRig rig;
    TMessRecepForm1 *window = nullptr;
};

TEST_F(RecipientsWindow, opensWithTheStoredRecipients_andSaveKeepsThem)
{
    rig.writeFile("Recepients.conf", "[PHONES]\nPhone number 2=+48 600 100 200\nEnabled 2=1\n"
                                     "[EMAILS]\nemail 5=fish@example.com\nEnabled 5=1\n");
    window = new TMessRecepForm1(rig.context(), &rig.mainWindow);
    EXPECT_EQ(edit(2)->text(), "+48 600 100 200");
    EXPECT_TRUE(active(2)->isChecked());
    EXPECT_EQ(edit(10)->text(), "fish@example.com");
    EXPECT_TRUE(active(10)->isChecked());
    EXPECT_FALSE(active(1)->isChecked());
    EXPECT_FALSE(action("LoadFromDOVIK")->isEnabled());

    edit(1)->setText("+48123456789");
    action("Save")->trigger();
    const IniFile stored(rig.filePath("Recepients.conf"));
    EXPECT_EQ(stored.readString("PHONES", "Phone number 1", ""), "+48123456789");
    EXPECT_EQ(stored.readString("PHONES", "Phone number 2", ""), "+48 600 100 200");
    EXPECT_EQ(stored.readInteger("EMAILS", "Enabled 5", 0), 1);
    EXPECT_EQ(stored.readInteger("PHONES", "Enabled 1", -1), 0);
    delete window;
}

TEST_F(RecipientsWindow, send_writesTheFirstPhoneUntilEchoed)
{
    window = new TMessRecepForm1(rig.context(), &rig.mainWindow);
    edit(1)->setText("+48123456789");
    active(1)->setChecked(true);
    rig.connectLan();
    rig.poller.setPolling(true);
    action("SentToDOVIK")->trigger();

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

TEST_F(RecipientsWindow, unconfirmedOrUnconnected_sendsAreBoundedAndReported)
{
    window = new TMessRecepForm1(rig.context(), &rig.mainWindow);
    action("SentToDOVIK")->trigger();
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors.last().contains("not connected"));
    EXPECT_FALSE(rig.progress.isVisible());

    // An echo announcing 10 registers instead of 8 is not the echo.
    rig.connectLan();
    rig.sim.lan->faults().wrongByteCount = SimFaults::Always;
    action("SentToDOVIK")->trigger();
    EXPECT_EQ(rig.sim.lan->writes().size(), 5u);
    ASSERT_EQ(rig.errors.size(), 2);
    EXPECT_TRUE(rig.errors.last().contains("did not confirm"));
    EXPECT_FALSE(rig.progress.isVisible());
    delete window;
}

} // namespace
