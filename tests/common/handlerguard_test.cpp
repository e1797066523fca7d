#include "handlerguard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// What a handler's Delay does: runs a nested event loop for a while.
void nestedWait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QWidget *closableWindow()
{
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

TEST(HandlerGuard, windowClosedDuringAWait_livesUntilTheHandlerReturns)
{
    QPointer<QWidget> window = closableWindow();
    {
        HandlerGuard guard(window);
        QTimer::singleShot(0, window, &QWidget::close);
        nestedWait(20);

        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(guard.windowClosed());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(HandlerGuard, nestedHandlers_deleteOnlyAfterTheOutermostReturns)
{
    QPointer<QWidget> window = closableWindow();
    {
        HandlerGuard outer(window);
        {
            HandlerGuard inner(window);
            QTimer::singleShot(0, window, &QWidget::close);
            nestedWait(20);
            EXPECT_TRUE(inner.windowClosed());
        }
        nestedWait(5);
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(outer.windowClosed());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(HandlerGuard, windowLeftOpen_staysAndClosesNormallyLater)
{
    QPointer<QWidget> window = closableWindow();
    {
        HandlerGuard guard(window);
        nestedWait(5);
        EXPECT_FALSE(guard.windowClosed());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
