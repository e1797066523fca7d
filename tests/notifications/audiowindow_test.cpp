/*
 * Checks the audio options window: its two checkboxes mirror the External and controller audio
 * keys in the SETTINGS section of velm.conf, Apply writes both back, and the sample action sends
 * one fixed write request over the LAN only while connected. Each test builds its window directly
 * on a WindowRig and drives it through actions and checkboxes found by object name.
 */
#include "audiowindow.h"
#include "windowrig.h"

#include <QAction>
#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

class AudioWindow : public testing::Test
{
protected:
    QCheckBox *option(const char *name) const { return window->findChild<QCheckBox *>(name); }
    void trigger(const char *action) { window->findChild<QAction *>(action)->trigger(); }
    void runCommand()
    {
        EXPECT_TRUE(rig.sim.clock.runUntil([this] { return !rig.poller.paused(); }));
    }

    WindowRig rig;
    // Set by each test and deleted by it before the next window is made.
    AudioOptionsWindow *window = nullptr;
};

TEST_F(AudioWindow, storedOptions_showAndAreWrittenBackAsOneOrZero)
{
    struct Case
    {
        const char *file;
        bool external;
        bool onController;
        const char *written;
    };
    // With no file, External reads clear and the controller option ticked; External=2 also reads
    // clear, and Apply writes only 1 or 0.
    const Case cases[] = {
        {"", false, true, "[SETTINGS]\nAudio - External=0\nAudio - DOVIK=1\n"},
        {"[SETTINGS]\nAudio - External=2\nAudio - DOVIK=1\n", false, true,
         "[SETTINGS]\nAudio - External=0\nAudio - DOVIK=1\n"},
        {"[SETTINGS]\nAudio - External=1\nAudio - DOVIK=0\n", true, false,
         "[SETTINGS]\nAudio - External=1\nAudio - DOVIK=0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        rig.writeFile("velm.conf", c.file);
        window = new AudioOptionsWindow(rig.context(), &rig.mainWindow);
        EXPECT_EQ(option("CheckBox1")->isChecked(), c.external);
        EXPECT_EQ(option("CheckBox2")->isChecked(), c.onController);
        trigger("Apply");
        EXPECT_EQ(rig.readFile("velm.conf"), c.written);
        delete window;
    }
}

TEST_F(AudioWindow, activation_replacesUnappliedTicksWithTheStoredOptions)
{
    window = new AudioOptionsWindow(rig.context(), &rig.mainWindow);
    option("CheckBox1")->setChecked(true);
    // Rereading the stored settings discards the tick that was never applied.
    window->showStoredSettings();
    EXPECT_FALSE(option("CheckBox1")->isChecked());
    delete window;
}

TEST_F(AudioWindow, playSample_sendsTheFixedRequestOnlyWhileConnected)
{
    window = new AudioOptionsWindow(rig.context(), &rig.mainWindow);
    trigger("PlayDafaultTest");
    runCommand();
    // Without a connection nothing is written and exactly one error is raised.
    EXPECT_TRUE(rig.sim.lan->writes().empty());
    EXPECT_EQ(rig.errors, QStringList{"DOVIK is not connected: the sample request was not sent. "
                                      "Connect to the DOVIK system first."});

    rig.connectLan();
    const std::int64_t start = rig.sim.clock.elapsedMs();
    trigger("PlayDafaultTest");
    runCommand();
    ASSERT_EQ(rig.sim.lan->writes().size(), 1u);
    // The request is constant and does not depend on the ticked options.
    EXPECT_EQ(rig.sim.lan->writes().front().bytes, QByteArray::fromHex("03 06 07 D0 11 11 44 F9"));
    // The wait after the write: the controller answers nothing and may be busy playing.
    EXPECT_EQ(rig.sim.clock.elapsedMs() - start, LanReplyWait);
    // The simulated controller counts exactly one sample played.
    EXPECT_EQ(rig.sim.controller.samplesPlayed(), 1);
    delete window;
}

} // namespace
