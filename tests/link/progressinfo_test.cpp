/*
 * Tests ProgressWindow. Start shows the window, marks it busy, replaces the status text with a
 * fixed transfer message and resets the bar to 0. Next advances the bar but not past the maximum,
 * and Stop hides the window. The other tests check that the status label fits its text. They also
 * check that the window hides while a modal window is up and comes back when that window goes, but
 * only if it is still busy.
 */
#include "progressinfo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

#include <memory>

namespace {

TEST(ProgressInfo, startCountsFromZero_nextAdvances_stopHidesAndCanStartAgain)
{
    ProgressWindow progress;
    progress.setMaximum(3);
    progress.setStatusText(QStringLiteral("Read: Output 1"));

    progress.Start();
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(progress.isBusy());
    // Start overwrites the text set before it.
    EXPECT_EQ(progress.statusText(), QStringLiteral("Transferring Data..."));
    EXPECT_EQ(progress.progressBar()->value(), 0);

    // Five steps against a maximum of 3 leave the bar at 3, so Next stops at the maximum.
    for (int step = 0; step < 5; ++step)
        progress.Next();
    EXPECT_EQ(progress.progressBar()->value(), 3);

    progress.Stop();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(progress.isBusy());

    progress.Start();
    EXPECT_EQ(progress.progressBar()->value(), 0);
    EXPECT_TRUE(progress.isVisible());
}

TEST(ProgressInfo, textIsNotClipped)
{
    ProgressWindow progress;
    auto *label = progress.findChild<QLabel *>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    // The empty string stands for keeping the text that Start set.
    for (const QString &text : {QString(), QStringLiteral("Read: Output 14 of 14")}) {
        progress.Start();
        if (!text.isEmpty()) {
            progress.setStatusText(text);
            // Processing events lets the label take its new size before it is measured.
            QCoreApplication::processEvents();
        }
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width());
        EXPECT_TRUE(progress.rect().contains(label->geometry()));
        progress.Stop();
    }
}

// Always on top, the window would cover a message box opened while it is up, whatever
// window opened the box.
TEST(ProgressInfo, keepsOutOfSightWhileAModalWindowIsUp_andComesBackIfStillBusy)
{
    QWidget owner;
    owner.show();
    ProgressWindow progress(&owner);
    progress.Start();

    bool hiddenUnderTheBox = false;
    // The zero-delay timer runs inside the message box's own event loop, after the box is shown.
    // It records whether the progress window hid, then closes the box so critical() returns.
    QTimer::singleShot(0, [&] {
        hiddenUnderTheBox = !progress.isVisible();
        QApplication::activeModalWidget()->close();
    });
    QMessageBox::critical(&owner, QStringLiteral("Corvalen"),
                          QStringLiteral("DOVIK did not confirm the programme of output(s) 7."));
    EXPECT_TRUE(hiddenUnderTheBox);
    EXPECT_TRUE(progress.isVisible());

    // A transfer that starts, or ends, while a box is up.
    QMessageBox box(&owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    // Stop and then Start while the box is up must not bring the window back until the box hides.
    progress.Stop();
    progress.Start();
    EXPECT_FALSE(progress.isVisible());
    box.hide();
    EXPECT_TRUE(progress.isVisible());
    // A Stop while the box is up leaves the window hidden once the box goes.
    box.show();
    progress.Stop();
    box.hide();
    EXPECT_FALSE(progress.isVisible());

    // A box that goes away with its window.
    progress.Start();
    auto gone = std::make_unique<QMessageBox>(&owner);
    gone->setWindowModality(Qt::ApplicationModal);
    gone->show();
    EXPECT_FALSE(progress.isVisible());
    // Deleting the box, not just hiding it, also brings the busy window back.
    gone.reset();
    EXPECT_TRUE(progress.isVisible());
}

} // namespace
