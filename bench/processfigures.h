#pragma once

// Figures of a running process, from /proc or the kernel: what the benchmarks measure a
// program by.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <optional>

#include <sys/resource.h>

// Nanoseconds all of the process's threads have run so far, from the scheduler's statistics.
inline std::optional<double> processRunTimeNs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double sum = 0;
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        sum += stat.readAll().split(' ').value(0).toDouble();
    }
    return threads.isEmpty() ? std::nullopt : std::optional<double>(sum);
}

// A "Name:   1234 kB" line of /proc/PID/status, such as VmRSS, in MB.
inline std::optional<double> processStatusMb(qint64 pid, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).simplified().split(' ').value(0).toDouble() / 1024;
    }
    return std::nullopt;
}

// Seconds of CPU this process has used so far, in user and kernel mode.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
