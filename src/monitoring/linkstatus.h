#pragma once

#include "devicelink.h"

#include <map>
#include <QDateTime>
#include <QLocale>
#include <QString>

// What the main window tells about the two polled links: up, lost by itself, not answering,
// or closed by a command, since when and where. A link lost or closed is up again as soon as
// it is connected again or a poll cycle finds the device answering; nothing here reconnects.
class LinkStatus
{
public:
    enum class State {
        Down,
        Up,
        // The link went away by itself.
        Lost,
        // The link is up but the device did not answer two poll cycles in a row.
        Silent,
        // A command ended the device's polling.
        Closed,
    };
    enum class Closing {
        // "Disconnect from VELM" or "Disconnect from DOVIK System".
        Disconnected,
        // Loading the meter outputs closes the controller's link afterwards, whichever link
        // they were read over.
        AfterMeterRead,
    };

    // A connect command brought the device's link up.
    void connected(Device device);
    void closed(Device device, const QDateTime &when, Closing why);
    // `where` names the port or the address, for the message.
    void lost(Device device, const QDateTime &when, const QString &where);
    // A poll cycle ended; each device whose link was up answered it or not.
    void cycleEnded(const QDateTime &when, bool meterAnswered, bool controllerAnswered);
    // Takes the links as they are now.
    void update(bool meterPortOpen, bool lanConnected);

    State state(Device device) const;
    // One sentence per link that is not simply up or down; empty when there is none.
    // `meterPlace` and `controllerPlace` name the meter's port and the controller's address.
    QString message(const QLocale &locale, const QString &meterPlace,
                    const QString &controllerPlace) const;

private:
    struct Link
    {
        State state = State::Down;
        bool up = false;
        QDateTime since;
        QString where;
        Closing closing = Closing::Disconnected;
        QDateTime lastAnswer;
        int unanswered = 0;
    };

    Link &link(Device device) { return m_links[device]; }
    const Link &link(Device device) const { return m_links.at(device); }

    std::map<Device, Link> m_links{{Device::Meter, {}}, {Device::Controller, {}}};
};
