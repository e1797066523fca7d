#pragma once

#include "tcpclient.h"
#include "virtualclock.h"

#include <QTest>

// Waits for what a test of a transport needs before it goes on: in real time through the
// event loop, or in virtual time through the clock.

inline bool connectNow(TcpClient &client, int ms = 10000)
{
    if (!client.startConnect())
        return false;
    if (!QTest::qWaitFor([&client] { return !client.connecting(); }, ms))
        client.abandonConnect();
    return client.isConnected();
}

inline bool connectNow(TcpClient &client, VirtualClock &clock, std::uint32_t ms = 1000)
{
    if (!client.startConnect())
        return false;
    clock.runUntil([&client] { return !client.connecting(); }, ms);
    client.abandonConnect();
    return client.isConnected();
}

inline bool dataWithin(TcpClient &client, int ms)
{
    return QTest::qWaitFor(
               [&client] { return client.bytesAvailable() > 0 || !client.isConnected(); }, ms) &&
           client.bytesAvailable() > 0;
}

inline bool dataWithin(TcpClient &client, VirtualClock &clock, std::uint32_t ms)
{
    clock.runUntil([&client] { return client.bytesAvailable() > 0 || !client.isConnected(); }, ms);
    return client.bytesAvailable() > 0;
}
