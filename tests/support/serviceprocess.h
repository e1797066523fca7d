#pragma once

#include "brokerrig.h"
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

// corvalen-service in a process of its own, as systemd runs it: on a settings folder named
// `name`, so its topics start with corvalen/<name>/, whose velm.conf has the simulator's
// devices and the broker. It is killed when the object goes.
class ServiceProcess
{
public:
    static constexpr int WaitMs = 30'000;

    ServiceProcess(const QString &name, const SimProcess &sim, const Broker &broker)
        : m_folder(m_root.filePath(name))
    {
        const QByteArray settings = "[VELM]\nCOM=" + sim.meterPort().toUtf8() +
                                    "\n[DOVIK]\nCOM=" + sim.controllerUsbPort().toUtf8() +
                                    "\n[SETTINGS]\nDOVIK Host IP=" + sim.tcpHost().toUtf8() +
                                    "\nDOVIK Active Network port=0\n" + broker.mqttSection();
        QFile file(m_folder + QStringLiteral("/velm.conf"));
        if (!QDir().mkpath(m_folder) || !file.open(QIODevice::WriteOnly) ||
            file.write(settings) != settings.size() || !file.flush())
            m_problem =
                QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    }

    ~ServiceProcess()
    {
        m_process.kill();
        m_process.waitForFinished(WaitMs);
    }

    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // False when the settings could not be written or the service did not start; problem()
    // says why.
    bool start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        if (!m_problem.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(CORVALEN_SERVICE_EXECUTABLE),
                        {QStringLiteral("--settings-dir"), m_folder});
        if (!m_process.waitForStarted(WaitMs)) {
            m_problem =
                QStringLiteral("corvalen-service did not start: ") + m_process.errorString();
            return false;
        }
        return true;
    }

    // Sends `signalNumber` and waits for the end; true when the service ended by itself with
    // status 0.
    bool endWith(int signalNumber)
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        ::kill(pid_t(m_process.processId()), signalNumber);
        const bool ended = m_process.waitForFinished(WaitMs);
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    QString problem() const { return m_problem; }
    QString folder() const { return m_folder; }
    qint64 pid() const { return m_process.processId(); }

    // Everything the service wrote so far, standard output and error together.
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

    // The lines the service wrote since the last call; a line it is still writing waits.
    QList<QByteArray> takeLines()
    {
        const QByteArray written = output();
        const qsizetype end = written.lastIndexOf('\n') + 1;
        QList<QByteArray> lines = written.sliced(m_linesTaken, end - m_linesTaken).split('\n');
        lines.removeLast();
        m_linesTaken = end;
        return lines;
    }

private:
    QTemporaryDir m_root;
    QString m_folder;
    QString m_problem;
    QProcess m_process;
    QByteArray m_output;
    qsizetype m_linesTaken = 0;
};
