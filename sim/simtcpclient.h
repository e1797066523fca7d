#pragma once

#include "simfaults.h"
#include "simstream.h"
#include "simwire.h"
#include "tcpclient.h"
#include "virtualclock.h"

#include <memory>
#include <vector>

// A TCP client connected to a simulated device, for tests in virtual time. Connecting takes
// a couple of virtual milliseconds (or never ends when the device is out of reach); each
// connection starts a fresh stream into the device; replies arrive a few milliseconds after
// the request and wake the clock.
class SimTcpClient final : public TcpClient
{
public:
    enum class ConnectOutcome { Accept, Refuse, TimeOut };

    static constexpr int ConnectMs = 2;

    SimTcpClient(VirtualClock &clock, SimStream device);

    void setHost(const QString &host) override { m_host = host; }
    QString host() const override { return m_host; }
    void setPort(std::uint16_t port) override { m_port = port; }
    std::uint16_t port() const override { return m_port; }

    bool startConnect() override;
    bool connecting() const override { return m_connecting; }
    void abandonConnect() override;
    bool isConnected() const override { return m_connected; }
    void disconnectFromHost() override;
    QString errorString() const override { return m_error; }

    bool write(const QByteArray &block) override;
    std::int64_t bytesAvailable() const override { return m_input.size(); }
    QByteArray take(std::int64_t count) override;
    QByteArray takeAll() override;
    void clearInput() override { m_input.clear(); }
    void closeSocket() override;

    // How the next connects end.
    void setConnectOutcome(ConnectOutcome outcome) { m_connectOutcome = outcome; }
    // The device closes the connection now, as a restarting controller does; the client
    // reports the loss.
    void dropConnection();

    // Bytes that arrive on the connection now, of no request's making.
    void inject(const QByteArray &bytes);

    SimFaults &faults() { return m_faults; }
    // Every block written while connected.
    const std::vector<SimWrite> &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    // Virtual times of all connect attempts.
    const std::vector<std::int64_t> &connectAttempts() const { return m_connectAttempts; }

private:
    void endConnection();
    // The far side ended the connection.
    void lose();
    void later(int afterMs, std::function<void()> action);

    VirtualClock &m_clock;
    SimStream m_device;
    QString m_host;
    std::uint16_t m_port = 0;
    ConnectOutcome m_connectOutcome = ConnectOutcome::Accept;
    bool m_connected = false;
    bool m_connecting = false;
    QString m_error;
    QByteArray m_input;
    SimFaults m_faults;
    std::vector<SimWrite> m_writes;
    std::vector<std::int64_t> m_connectAttempts;
    // What a connection or an attempt scheduled is dropped once it has ended.
    std::shared_ptr<int> m_session = std::make_shared<int>(0);
};
