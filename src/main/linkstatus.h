#pragma once

#include "devicelink.h"

#include <map>
#include <QDateTime>
#include <QLocale>
#include <QString>

// What the main window tells about the two polled links: which one went away by itself and
// when, and which values stopped refreshing because of it. A loss is forgotten as soon as its
// link is up again, whether a connect command or the poll cycle brought it back; nothing here
// reconnects.
class LinkStatus
{
public:
    enum class State { Down, Up, Lost };

    // `where` names the port or the address, for the message.
    void lost(Device device, const QDateTime &when, const QString &where);
    // Takes the links as they are now.
    void update(bool meterPortOpen, bool lanConnected);

    State state(Device device) const;
    // The meter's values come over its port, or in the controller's measurement block while
    // the port is closed; they stop once a link was lost and neither link is up.
    bool meterValuesStale() const;
    // The controller's values come only over its network link.
    bool controllerValuesStale() const;
    // One sentence per lost link; empty while none is lost.
    QString message(const QLocale &locale) const;

private:
    struct Loss
    {
        QDateTime when;
        QString where;
    };

    bool isUp(Device device) const;

    std::map<Device, Loss> m_losses;
    bool m_meterPortOpen = false;
    bool m_lanConnected = false;
};
