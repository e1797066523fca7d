/*
 * Turns SIGTERM and SIGINT into the received() Qt signal. Both are blocked in the constructing
 * thread and read from a non-blocking signalfd, and a QSocketNotifier reports its readiness to
 * readSignals(). A failure leaves m_fd at -1, with the reason in m_error.
 */
#include "terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    const sigset_t set = terminationSet();
    // pthread_sigmask returns its error code instead of setting errno, so that code is what goes
    // to strerror.
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
}

TerminationSignals::~TerminationSignals()
{
    // The notifier is dropped before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TerminationSignals::readSignals()
{
    signalfd_siginfo info{};
    // Reads until the non-blocking descriptor has nothing left, emitting once for each queued
    // signal.
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info))
        emit received(int(info.ssi_signo));
}
