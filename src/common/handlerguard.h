#pragma once

#include <QPointer>

class QWidget;
class HandlerGuardKeeper;

// Keeps a window alive while one of its handlers waits in a nested event loop (Delay).
//
// Qt delivers a deferred delete posted inside a nested loop in that same loop, so a window
// with Qt::WA_DeleteOnClose that the user closes during a wait would be freed under the
// handler still running on it. While at least one guard lives, a close only hides the window;
// it is destroyed once the last guarded handler has returned.
//
//     HandlerGuard guard(this);
//     clock.delay(LanReplyWait);
//     if (guard.windowClosed())
//         return;
//
// Device commands get one from their CommandRunner.
class HandlerGuard
{
public:
    explicit HandlerGuard(QWidget *window);
    ~HandlerGuard();
    HandlerGuard(const HandlerGuard &) = delete;
    HandlerGuard &operator=(const HandlerGuard &) = delete;

    // True once the window was closed during the wait: the handler should stop talking to the
    // device and return.
    bool windowClosed() const;

private:
    QPointer<HandlerGuardKeeper> m_keeper;
};
