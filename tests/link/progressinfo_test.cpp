#include "progressinfo.h"

#include <gtest/gtest.h>

#include <QProgressBar>

namespace {

TEST(ProgressInfo, startCountsFromZero_nextAdvances_stopHidesAndCanStartAgain)
{
    TProgressInfoForm1 progress;
    progress.setMaximum(3);
    progress.setStatusText(QStringLiteral("Read: Output 1"));

    progress.Start();
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(progress.isBusy());
    EXPECT_EQ(progress.statusText(), QStringLiteral("Transferring Data..."));
    EXPECT_EQ(progress.progressBar()->value(), 0);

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

} // namespace
