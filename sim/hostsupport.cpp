/*
 * Shared host-side helpers for the simulator: replying to requests, keeping links to its ports,
 * and quitting on termination signals. deliverReply logs a request, asks the fault settings how to
 * shape the reply, and schedules each piece and any close on Qt timers owned by `context`.
 * LinkDirectory makes symbolic links and removes them, plus a folder it created, in its
 * destructor. TerminationSignals and the signal handler share the file-scope `signalPipe`: the
 * handler writes a byte to one end, and a socket notifier on the other end turns it into the
 * `received` signal inside the event loop.
 */
#include "hostsupport.h"

#include <QFile>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSimHost, "corvalen.sim")

namespace {

// Index 1 is written by the signal handler and index 0 is read by the notifier; both stay -1 until
// socketpair succeeds and go back to -1 in the destructor.
int signalPipe[2] = {-1, -1};

// Only calls write, which may be used inside a signal handler; the byte's value carries nothing,
// it only wakes the event loop.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Reads a Modbus request header: slave, function, a big-endian register and a big-endian word
// named "value" for function 6 and "count" otherwise; bytes 02 03 00 65 00 01 on "meter" give
// "meter: slave 2 fn 3 reg 101 count 1".
QString describe(const QString &link, const QByteArray &request)
{
    const auto byteAt = [&request](int i) {
        return int(std::uint8_t(request[i]));
    };
    const int function = byteAt(1);
    return QStringLiteral("%1: slave %2 fn %3 reg %4 %5 %6")
        .arg(link)
        .arg(byteAt(0))
        .arg(function)
        .arg(byteAt(2) << 8 | byteAt(3))
        .arg(function == 6 ? QStringLiteral("value") : QStringLiteral("count"))
        .arg(byteAt(4) << 8 | byteAt(5));
}

} // namespace

void deliverReply(QObject *context, const QString &link, const SimExchange &exchange, int replyMs,
                  SimFaults &faults, const std::function<void(QByteArray)> &write,
                  const std::function<void()> &close)
{
    const SimFaults::Delivery delivery = faults.deliver(exchange.reply);
    const QString request = exchange.note.isEmpty()
                                ? describe(link, exchange.request)
                                : QStringLiteral("%1: %2").arg(link, exchange.note);
    QString line = QStringLiteral("%1 -> %2 bytes").arg(request).arg(exchange.reply.size());
    if (!delivery.applied.isEmpty())
        line += QStringLiteral(" [%1]").arg(QString::fromLatin1(delivery.applied));
    qCInfo(lcSimHost).noquote() << line;

    // Every piece's delay counts from the same moment (`replyMs` plus its own `afterMs`), not from
    // the piece before; the lambda holds a copy of `write`, and `context` as receiver drops
    // pending timers when it is destroyed.
    for (const SimFaults::Piece &piece : delivery.pieces)
        QTimer::singleShot(replyMs + piece.afterMs, context,
                           [write, bytes = piece.bytes] { write(bytes); });
    // Tests whether the optional holds a value, so a close delay of 0 still closes, right after
    // the reply delay.
    if (delivery.closeAfterMs)
        QTimer::singleShot(replyMs + *delivery.closeAfterMs, context, close);
}

LinkDirectory::LinkDirectory(const QString &path)
    : m_dir(path)
{
    // Set only when this object made the folder, so a folder that already existed is never
    // removed.
    if (!m_dir.exists())
        m_madeDir = m_dir.mkpath(QStringLiteral("."));
}

LinkDirectory::~LinkDirectory()
{
    for (const QString &name : m_links)
        QFile::remove(linkPath(name));
    // rmdir fails on a folder that is not empty, so files other than the links keep it in place.
    if (m_madeDir)
        m_dir.rmdir(m_dir.absolutePath());
}

bool LinkDirectory::addLink(const QString &name, const QString &target)
{
    const QString link = linkPath(name);
    // QFile::link does not overwrite an existing entry, so any old link of that name goes first.
    QFile::remove(link);
    if (!QFile::link(target, link))
        return false;
    m_links.append(name);
    return true;
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // When the pair cannot be made, no handler is installed and `m_notifier` stays null, so the
    // two signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    // The notifier exists before the handlers go in, so the first signal can be drained.
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        // Reads one byte per activation; if several signals queued bytes, the notifier fires again
        // and `received` is emitted once for each.
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        emit received();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Default actions are restored first, so no handler writes to a descriptor being closed; the
// notifier goes before the descriptor it watches is closed.
TerminationSignals::~TerminationSignals()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    m_notifier.reset();
    // If socketpair failed the entries are -1 and close just returns an error.
    for (int &fd : signalPipe) {
        ::close(fd);
        fd = -1;
    }
}
