/*
 * Tests the enabled-measures window against a settings file in the rig's folder. Each test writes
 * velm.conf, builds the window over the rig's main window, sets its checkboxes and fires its
 * actions by object name. It then checks the file, the rig's error list, and whether the window
 * still exists, which the QPointer reports.
 */
#include "measureinputswindow.h"
#include "windowrig.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// The window is held by a QPointer, so it reads as null once the widget has been deleted and the
// tests can tell a closed window from an open one.
class MeasureInputsWindow : public testing::Test
{
protected:
    QCheckBox *toggle(int input) const
    {
        // Checkboxes are found by object name with the input number appended, so input 3 looks up
        // "TMSFMXSlider3"; a missing box gives null.
        return window->findChild<QCheckBox *>(QStringLiteral("TMSFMXSlider%1").arg(input));
    }
    void trigger(const char *action)
    {
        window->findChild<QAction *>(action)->trigger();
        // Flushing deferred deletions makes a window deleted later by the action disappear now,
        // before the test checks the QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    WindowRig rig;
    QPointer<EnabledMeasuresWindow> window;
};

TEST_F(MeasureInputsWindow, opensWithTheStoredStates_onlyOneMeansOn)
{
    // Only the value 1 counts as on, so input 3, stored as 2, and the inputs with no key all open
    // unchecked.
    rig.writeFile("velm.conf", "[MEASURE]\nInput 1=1\nInput 3=2\nInput 11=1\n");
    window = new EnabledMeasuresWindow(rig.context(), &rig.mainWindow);
    for (int input = 1; input <= 11; ++input)
        EXPECT_EQ(toggle(input)->isChecked(), input == 1 || input == 11) << input;
    EXPECT_EQ(window->windowTitle(), "Form13");
}

TEST_F(MeasureInputsWindow, save_writesElevenKeys_andCloses)
{
    rig.writeFile("velm.conf", "[MEASURE]\nInput 3=2\n");
    window = new EnabledMeasuresWindow(rig.context(), &rig.mainWindow);
    toggle(2)->setChecked(true);
    toggle(10)->setChecked(true);
    // The stored 2 for input 3 is expected back as 0, because every one of the eleven keys is
    // rewritten as 0 or 1.
    trigger("Save");

    EXPECT_TRUE(window.isNull());
    const IniFile stored(rig.settingsPath());
    for (int input = 1; input <= 11; ++input) {
        EXPECT_EQ(stored.readInteger("MEASURE", QStringLiteral("Input %1").arg(input), -1),
                  input == 2 || input == 10 ? 1 : 0)
            << input;
    }
}

TEST_F(MeasureInputsWindow, close_leavesTheFileAsItWas)
{
    rig.writeFile("velm.conf", "[MEASURE]\nInput 3=2\n");
    window = new EnabledMeasuresWindow(rig.context(), &rig.mainWindow);
    toggle(1)->setChecked(true);
    trigger("CloseForm");
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(rig.readFile("velm.conf"), "[MEASURE]\nInput 3=2\n");
}

TEST_F(MeasureInputsWindow, failedSave_isReported_andTheWindowStaysOpen)
{
    // A folder in place of velm.conf makes writing the settings fail.
    QDir(rig.folder.path()).mkdir("velm.conf");
    window = new EnabledMeasuresWindow(rig.context(), &rig.mainWindow);
    trigger("Save");
    EXPECT_FALSE(window.isNull());
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors.front().contains(rig.settingsPath()));
    // The window survived the failed save, so the test deletes it itself.
    delete window;
}

} // namespace
