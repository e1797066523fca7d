#include "handlerguard.h"
#include "simrig.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

// A configuration window in miniature: its button handler reads the meter three times through
// the link, keeping each outcome in a member, and stops once the window is closed.
class MeterReadingWindow : public QWidget
{
public:
    explicit MeterReadingWindow(DeviceLink &link)
        : m_link(link)
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }

    void readClicked()
    {
        HandlerGuard guard(this);
        std::optional<LinkSession> session = m_link.take();
        ASSERT_TRUE(session);
        const modbus::Frame temperatureRequest = {0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26};
        for (int reading = 0; reading < 3; ++reading) {
            const Reply reply = session->Read_vaComm_data(temperatureRequest);
            if (guard.windowClosed())
                return;
            m_accepted.push_back(reply.ok());
        }
    }

    const std::vector<bool> &accepted() const { return m_accepted; }

private:
    DeviceLink &m_link;
    std::vector<bool> m_accepted;
};

// The close arrives as an event handled inside the link's wait, like the user's click on the
// title bar: without the guard the window would be freed there, under the running handler
// (the sanitizer build reports that use of freed memory).
TEST(HandlerGuard, windowClosedWhileReadingTheMeter_isFreedOnlyAfterItsHandler)
{
    SimRig rig;
    ASSERT_TRUE(rig.meterPort->open());
    auto *window = new MeterReadingWindow(*rig.link);
    QPointer<MeterReadingWindow> alive = window;
    window->show();
    rig.clock.schedule(
        1, [window] { QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection); });

    window->readClicked();

    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->accepted().empty());
    EXPECT_EQ(rig.meterPort->writes().size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

} // namespace
