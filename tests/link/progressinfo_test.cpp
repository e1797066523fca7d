#include "progressinfo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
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

TEST(ProgressInfo, textIsNotClipped)
{
    TProgressInfoForm1 progress;
    auto *label = progress.findChild<QLabel *>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    for (const QString &text : {QString(), QStringLiteral("Read: Output 14 of 14")}) {
        progress.Start();
        if (!text.isEmpty()) {
            progress.setStatusText(text);
            QCoreApplication::processEvents();
        }
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width());
        EXPECT_TRUE(progress.rect().contains(label->geometry()));
        progress.Stop();
    }
}

} // namespace
