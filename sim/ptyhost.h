#pragma once

#include "simfaults.h"
#include "simstream.h"

#include <memory>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

// Serves a simulated device on a pseudo-terminal. Clients open the terminal's slave side as
// a serial port; the host keeps a slave descriptor of its own open, so clients may open and
// close the port as often as they like without the master side seeing a hang-up.
class PtyHost : public QObject
{
    Q_OBJECT
public:
    // `link` names the port in the log; `baud` sets the simulated reply time.
    PtyHost(const QString &link, SimStream device, std::int32_t baud, QObject *parent = nullptr);
    ~PtyHost() override;

    // False, with errorString() telling why, when no terminal could be made.
    bool open();
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }
    SimFaults &faults() { return m_faults; }

private:
    void readRequests();
    bool fail(const char *step);

    QString m_link;
    SimStream m_device;
    std::int32_t m_baud;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // A pause in the bytes ends a partly received request, as on a real line.
    QTimer m_silence;
    // A client that dies without closing the port leaves it in exclusive mode, which our own
    // descriptor would keep alive; clearing the mode now and then keeps the port usable.
    QTimer m_exclusiveReset;
    SimFaults m_faults;
};
