/*
 * Serves a simulated device behind a pseudo-terminal so that a client can open the terminal as a
 * serial port. open() makes the terminal pair, sets the slave side to raw mode and starts watching
 * the master side. Each chunk of bytes from the client goes through readRequests() to the device
 * stream. Replies are delivered through deliverReply with a delay based on the baud rate, and are
 * written back to the master. Two timers run alongside: one discards a partly received request
 * after a pause, and one clears exclusive mode on the port every second.
 */
#include "ptyhost.h"

#include "hostsupport.h"
#include "simwire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int SilenceMs = 200;
constexpr int ExclusiveResetMs = 1000;

} // namespace

PtyHost::PtyHost(const QString &link, SimStream device, std::int32_t baud, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_device(std::move(device))
    , m_baud(baud)
{
    m_silence.setSingleShot(true);
    m_silence.setInterval(SilenceMs);
    // Each chunk that readRequests() reads restarts this single-shot timer, so the clear runs only
    // once 200 ms have passed with no bytes.
    connect(&m_silence, &QTimer::timeout, this, [this] { m_device.clear(); });
}

PtyHost::~PtyHost()
{
    // The notifier is destroyed before the master descriptor is closed, so that it never watches a
    // closed descriptor.
    m_notifier.reset();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyHost::open()
{
    // O_NONBLOCK lets the loop in readRequests() drain the master and stop when read() reports no
    // data, instead of blocking the event loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0)
        return fail("grantpt");
    if (::unlockpt(m_master) != 0)
        return fail("unlockpt");
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slavePath = QString::fromLocal8Bit(name);

    // If open() fails partway, the descriptors already opened stay in their members and the
    // destructor closes them.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail("open");
    termios raw = {};
    if (::tcgetattr(m_slave, &raw) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&raw);
    if (::tcsetattr(m_slave, TCSANOW, &raw) != 0)
        return fail("tcsetattr");

    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyHost::readRequests);
    connect(&m_exclusiveReset, &QTimer::timeout, this, [this] { ::ioctl(m_slave, TIOCNXCL); });
    // The timer is not single-shot, so TIOCNXCL is sent to the slave every 1000 ms for as long as
    // the host exists.
    m_exclusiveReset.start(ExclusiveResetMs);
    return true;
}

bool PtyHost::fail(const char *step)
{
    // This reads errno, so it must be called right after the failing call, before any other call
    // can change errno.
    m_error = QStringLiteral("%1: %2").arg(QString::fromLatin1(step),
                                           QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

void PtyHost::readRequests()
{
    char buffer[512];
    for (;;) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        // A read of 0, or of -1 once the non-blocking master is empty, ends the drain until the
        // notifier fires again.
        if (count <= 0)
            break;
        m_silence.start();
        // The device stream gets each chunk as it arrives and gives back the exchanges it
        // produces. Each exchange carries its request and its reply.
        for (const SimExchange &exchange : m_device.receive(QByteArray(buffer, count))) {
            const int replyMs =
                simwire::serialReplyMs(exchange.request.size(), exchange.reply.size(), m_baud);
            deliverReply(
                this, m_link, exchange, replyMs, m_faults,
                [this](const QByteArray &bytes) {
                    // The result of write() is not checked; a short or failed write is not
                    // retried.
                    [[maybe_unused]] const auto written =
                        ::write(m_master, bytes.constData(), std::size_t(bytes.size()));
                },
                [] {});
        }
    }
}
