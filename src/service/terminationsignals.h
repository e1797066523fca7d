#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT as a Qt signal on the event loop. A signal handler may call next to
// nothing, so the two are blocked and read from a signalfd that a socket notifier watches.
// Make it before any thread starts: threads inherit the blocked signals, and a thread that
// had not blocked them would take them with their default action, ending the program on the
// spot.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    // Unblocks the two signals again.
    ~TerminationSignals() override;

    // False when the signalfd could not be made; errorString() says why.
    bool isValid() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

signals:
    void received(int signalNumber);

private:
    void readSignals();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_error;
};
