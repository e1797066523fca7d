#include "handlerguard.h"

#include <QEvent>
#include <QWidget>

// One per guarded window, as its child: counts the running guarded handlers and takes over
// the window's delete-on-close while any of them runs.
class HandlerGuardKeeper : public QObject
{
public:
    explicit HandlerGuardKeeper(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

    static HandlerGuardKeeper *of(QWidget *window)
    {
        for (QObject *child : window->children()) {
            if (auto *keeper = dynamic_cast<HandlerGuardKeeper *>(child))
                return keeper;
        }
        return new HandlerGuardKeeper(window);
    }

    void enter()
    {
        if (m_running++ == 0) {
            m_deleteOnClose = m_window->testAttribute(Qt::WA_DeleteOnClose);
            m_window->setAttribute(Qt::WA_DeleteOnClose, false);
            m_closed = false;
        }
    }

    void leave()
    {
        if (--m_running > 0)
            return;
        m_window->setAttribute(Qt::WA_DeleteOnClose, m_deleteOnClose);
        // Posted from the handler's own level, so the delete waits until it has returned.
        if (m_deleteOnClose && windowClosed())
            m_window->deleteLater();
    }

    bool windowClosed() const { return m_closed && !m_window->isVisible(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close && m_running > 0)
            m_closed = true;
        return false;
    }

private:
    QWidget *m_window;
    int m_running = 0;
    bool m_deleteOnClose = false;
    bool m_closed = false;
};

HandlerGuard::HandlerGuard(QWidget *window)
    : m_keeper(HandlerGuardKeeper::of(window))
{
    m_keeper->enter();
}

HandlerGuard::~HandlerGuard()
{
    if (m_keeper)
        m_keeper->leave();
}

bool HandlerGuard::windowClosed() const
{
    return !m_keeper || m_keeper->windowClosed();
}
