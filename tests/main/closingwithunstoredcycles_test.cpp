#include "loglock.h"
#include "mainwindowrig.h"
#include "measurementlog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The main window polling the meter, with a log of its own that holds the first cycle.
struct PollingWithLog
{
    PollingWithLog()
    {
        form.setMeasurementLog(
            std::make_unique<MeasurementLog>(logFolder.path(), rig.sim.clock, 0));
        QObject::connect(&form, &MainWindow::closing, [this] { closing = true; });
        form.show();
        form.connectToMeter();
        rig.runCycle();
        log().waitUntilIdle();
    }

    MeasurementLog &log() { return *form.measurementLog(); }

    MainWindowRig rig;
    MainWindow &form = *rig.form;
    QTemporaryDir logFolder;
    bool closing = false;
};

} // namespace

// Closing while another program holds the log's file: the log tries once more, then the window
// asks. "Wait" keeps it open and the log trying; "Close anyway" closes it.
TEST(MainWindowClosing, withCyclesNotStored_asksWhetherToWaitOrCloseAnyway)
{
    const struct
    {
        const char *answer;
        bool closeAnyway;
    } cases[] = {{"Wait", false}, {"Close anyway", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        PollingWithLog polling;
        MainWindowRig &rig = polling.rig;
        MainWindow &form = polling.form;
        MeasurementLog &log = polling.log();
        const bool &closing = polling.closing;
        QStringList asked;
        form.setCloseQuestion([&](const QString &text) {
            asked.append(text);
            return c.closeAnyway;
        });

        LogLock otherProgram(log.filePath());
        rig.runCycle();
        rig.runCycle();
        EXPECT_EQ(form.close(), c.closeAnyway);
        EXPECT_EQ(asked, QStringList{"2 measurement cycles are not stored yet: the database is "
                                     "locked by another program."});
        EXPECT_EQ(closing, c.closeAnyway);
        EXPECT_EQ(form.isVisible(), !c.closeAnyway);
        if (c.closeAnyway)
            continue;

        // Still polling, and the log still trying: once the lock is gone, the next cycle after
        // the retry delay stores all, and closing asks nothing.
        otherProgram.release();
        rig.sim.clock.advance(MeasurementLog::FirstRetryMs * 4);
        rig.runCycle();
        log.waitUntilIdle();
        // The first cycle, the two held back, and those polled since.
        EXPECT_GE(rowsIn(log.filePath()), 4);
        EXPECT_TRUE(log.statusText().isEmpty()) << log.statusText().toStdString();
        EXPECT_TRUE(form.close());
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(closing);
    }
}

// Without a question put in by the caller, the window asks with a box of its own while polling
// goes on, and its "Close anyway" closes the window.
TEST(MainWindowClosing, ownQuestionBox_staysOpenWhilePolling_andClosesOnCloseAnyway)
{
    PollingWithLog polling;
    MainWindowRig &rig = polling.rig;
    MainWindow &form = polling.form;
    MeasurementLog &log = polling.log();

    LogLock otherProgram(log.filePath());
    rig.runCycle();
    EXPECT_FALSE(form.close());
    auto *box = form.findChild<QMessageBox *>(QStringLiteral("CloseQuestion"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "1 measurement cycle is not stored yet: the database is locked by "
                           "another program.");
    // The question waits without holding up polling.
    QSignalSpy cycleEnded(&form.poller(), &Poller::cycleEnded);
    rig.runCycle();
    EXPECT_EQ(cycleEnded.count(), 1);
    EXPECT_TRUE(form.isVisible());

    QAbstractButton *closeAnyway = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == "Close anyway")
            closeAnyway = button;
    ASSERT_NE(closeAnyway, nullptr);
    closeAnyway->click();
    rig.sim.clock.advance(1);
    EXPECT_TRUE(polling.closing);
    EXPECT_FALSE(form.isVisible());
}
