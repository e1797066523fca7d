#include "alertrows.h"
#include "alertswindow.h"
#include "audiowindow.h"
#include "recipientswindow.h"
#include "windowrig.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Where a command stood when its window closed, as the wire and the lamps show it.
struct Progress
{
    // Requests written on the LAN link.
    int writes = 0;
    // The latest one waits for its answer.
    bool awaitingAnswer = false;
};

struct CommandCase
{
    const char *name;
    std::function<QWidget *(WindowRig &)> open;
    const char *action;
    // Requests the command writes when nothing stops it.
    std::size_t writes;
    // The lines the main window is told when the window closes at `progress`.
    std::function<QStringList(Progress)> reports;
};

// Runs the one happening that falls due next, and what it sets off; false when none is left.
bool runNextHappening(VirtualClock &clock)
{
    int asked = 0;
    return clock.runUntil([&asked] { return asked++ > 0; });
}

QString messagesFrom(int first, const char *done)
{
    return first == 20 ? QStringLiteral("Message 20 was not %1 DOVIK.").arg(done)
                       : QStringLiteral("Messages %1-20 were not %2 DOVIK.").arg(first).arg(done);
}

AlertMessagesWindow *alertsWindow(WindowRig &rig)
{
    auto *window = new AlertMessagesWindow(rig.context(), &rig.mainWindow);
    for (int row = 0; row < 20; ++row)
        window->showRow(row, heatRow());
    return window;
}

const CommandCase cases[] = {
    {"load the alert messages", alertsWindow, "LoadFromDOVIK", 20,
     [](Progress p) {
         return QStringList{
             messagesFrom(p.awaitingAnswer ? p.writes : p.writes + 1, "loaded from")};
     }},
    {"send the alert messages", alertsWindow, "SentToDOVIK", 20,
     [](Progress p) {
         QStringList reports;
         if (p.awaitingAnswer)
             reports.append(QStringLiteral("DOVIK did not confirm messages %1.").arg(p.writes));
         if (p.writes < 20)
             reports.append(messagesFrom(p.writes + 1, "sent to"));
         return reports;
     }},
    {"send the recipient",
     [](WindowRig &rig) -> QWidget * {
         return new MessageRecipientsWindow(rig.context(), &rig.mainWindow);
     },
     "SentToDOVIK", 1,
     [](Progress p) {
         if (p.awaitingAnswer)
             return QStringList{"DOVIK did not confirm the recipient."};
         return p.writes == 0 ? QStringList{"The recipient was not sent to DOVIK."} : QStringList{};
     }},
    {"play the sample",
     [](WindowRig &rig) -> QWidget * {
         return new AudioOptionsWindow(rig.context(), &rig.mainWindow);
     },
     "PlayDafaultTest", 1,
     [](Progress p) {
         return p.writes == 0 ? QStringList{"The sample request was not sent to DOVIK."}
                              : QStringList{};
     }},
};

// Each command's window is closed at each wait of its command in turn: the command ends
// there and then, says what did not reach the controller, and gives back the link, polling
// and the window's commands; the window opened again runs the whole command.
TEST(ClosedDuringACommand, atEachWait_saysWhatWasNotSent_andGivesEverythingBack)
{
    for (const CommandCase &c : cases) {
        int closes = 0;
        for (int closeAt = 0;; ++closeAt) {
            SCOPED_TRACE(testing::Message() << c.name << ", closed after " << closeAt);
            WindowRig rig;
            rig.connectLan();
            bool awaitingAnswer = false;
            QObject::connect(&rig.link, &DeviceLink::lampChanged, [&](LinkLamp lamp, bool on) {
                if (lamp == LinkLamp::LanRequest)
                    awaitingAnswer = on;
            });
            QPointer<QWidget> window = c.open(rig);
            window->show();
            QAction *action = window->findChild<QAction *>(c.action);
            action->trigger();
            for (int happening = 0; happening < closeAt && rig.poller.paused(); ++happening)
                ASSERT_TRUE(runNextHappening(rig.sim.clock));
            if (!rig.poller.paused()) {
                // The command ended before: the window was closed at each of its waits.
                EXPECT_EQ(rig.sim.lan->writes().size(), c.writes);
                EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(u'\n').toStdString();
                EXPECT_GT(closes, 0);
                delete window;
                break;
            }
            ASSERT_GT(rig.sim.clock.waiting(), 0);
            const Progress progress{int(rig.sim.lan->writes().size()), awaitingAnswer};
            window->close();
            ++closes;
            EXPECT_FALSE(rig.link.busy());
            EXPECT_FALSE(rig.poller.paused());
            EXPECT_TRUE(action->isEnabled());
            EXPECT_EQ(rig.errors.join(u'\n').toStdString(),
                      c.reports(progress).join(u'\n').toStdString());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());

            rig.errors.clear();
            rig.sim.lan->clearWrites();
            window = c.open(rig);
            window->findChild<QAction *>(c.action)->trigger();
            ASSERT_TRUE(rig.sim.clock.runUntil([&rig] { return !rig.poller.paused(); }));
            EXPECT_EQ(rig.sim.lan->writes().size(), c.writes);
            EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(u'\n').toStdString();
            EXPECT_TRUE(window->findChild<QAction *>(c.action)->isEnabled());
            delete window;
        }
    }
}

} // namespace
