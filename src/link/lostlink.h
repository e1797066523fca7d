#pragma once

#include <functional>
#include <utility>

// A link that can go away by itself (a port unplugged, a connection closed by the far end).
// The implementation reports it once the link has closed; closing it on purpose does not.
class LostLink
{
public:
    void setLostHandler(std::function<void()> handler) { m_lostHandler = std::move(handler); }

protected:
    ~LostLink() = default;

    void reportLost() const
    {
        if (m_lostHandler)
            m_lostHandler();
    }

private:
    std::function<void()> m_lostHandler;
};
