#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

// corvalen-sim running in a process of its own for end-to-end tests: the meter on a
// pseudo-terminal, the controller on TCP. It is stopped with SIGTERM when the object goes.
class SimProcess
{
public:
    static constexpr int WaitMs = 10'000;

    // `arguments` come after a temporary --link-dir; without --port the simulator gets
    // "--port 0" and picks a free port.
    explicit SimProcess(QStringList arguments = {})
    {
        if (!arguments.contains(QStringLiteral("--port")))
            arguments << QStringLiteral("--port") << QStringLiteral("0");
        m_process.start(QStringLiteral(CORVALEN_SIM_EXECUTABLE),
                        QStringList{QStringLiteral("--link-dir"), linkDir()} + arguments);
        if (!m_process.waitForStarted(WaitMs))
            return;
        const QDeadlineTimer deadline(WaitMs);
        while (!m_announced.contains(QStringLiteral("ready")) && !deadline.hasExpired()) {
            if (!m_process.canReadLine() &&
                !m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            while (m_process.canReadLine()) {
                const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
                m_announced.insert(line.section(QLatin1Char(' '), 0, 0),
                                   line.section(QLatin1Char(' '), 1));
            }
        }
    }

    ~SimProcess() { stop(); }

    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool isReady() const { return m_announced.contains(QStringLiteral("ready")); }
    QString announced(const QString &key) const { return m_announced.value(key); }
    QString linkDir() const { return m_folder.filePath(QStringLiteral("links")); }
    QString meterPort() const { return linkDir() + QStringLiteral("/meter"); }
    QString controllerUsbPort() const { return linkDir() + QStringLiteral("/controller-usb"); }
    QString tcpHost() const
    {
        return announced(QStringLiteral("controller-tcp")).section(QLatin1Char(':'), 0, -2);
    }
    std::uint16_t tcpPort() const
    {
        return announced(QStringLiteral("controller-tcp")).section(QLatin1Char(':'), -1).toUShort();
    }

    // Stops the simulator; true when it ended cleanly.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        return m_process.waitForFinished(WaitMs) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // What the simulator logged: one line per answered request.
    QString log() { return m_log += QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QHash<QString, QString> m_announced;
    QString m_log;
};

// The simulator with the controller on port 5050, the program's own, at a loopback address that
// nobody uses right now, so test runs side by side on one machine do not meet. Null when none
// could be had.
inline std::unique_ptr<SimProcess> simOnTheControllerPort(const QStringList &arguments = {})
{
    QRandomGenerator *random = QRandomGenerator::global();
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString host = QStringLiteral("127.%1.%2.%3")
                                 .arg(random->bounded(1, 255))
                                 .arg(random->bounded(1, 255))
                                 .arg(random->bounded(2, 255));
        auto sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--host"), host,
                                                            QStringLiteral("--port"),
                                                            QStringLiteral("5050")} +
                                                arguments);
        if (sim->isReady())
            return sim;
    }
    return nullptr;
}
