// A serial cable between pseudo-terminals that carries bytes at a line's speed: ten bits a
// byte each way, a byte leaving only when the one before it is through, as a UART sends. A
// pseudo-terminal alone hands bytes over at once, so uploads over one would time the
// processes, not the protocol. With --device the far end is a simulated device that answers
// as soon as a request is through; without it the far end is a second pseudo-terminal, for
// another program (rx) to serve.
//
//   corvalen-cable --baud N --link-dir DIR [--device meter|controller] [--received FILE]
//                  [--drop-plus PAGE] [--drop-image-from BYTES]
//
// --drop-image-from loses on the way to the device every byte written once its loader holds
// BYTES of the image: an upload whose tail never arrives, to show the bench failing.
//
// It prints "ready" once DIR/pc (and DIR/peer) link to the terminals. On SIGTERM it takes
// what is still written to it, carries it through at the line's speed, and prints when the
// last byte reached the far end ("far-end-last-byte-ns", CLOCK_MONOTONIC), how long each end
// took from being handed bytes to writing again ("pc-turnaround-us", "peer-turnaround-us":
// median, 90th and 99th percentile, count), how late the cable itself handed bytes to the pc
// end ("late-to-pc-us", the same figures), the blocks phase of an XMODEM transfer
// ("blocks-phase-ns": blocks, when the pc end wrote the first block's first byte and when the
// answer to the last block reached it, and how many blocks were sent again), how many bytes the
// device's loader took and how many the cable dropped; the loader's image goes to FILE.

#include "simcontroller.h"
#include "simmeter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <optional>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "corvalen-cable: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// Durations gathered for a summary.
class Spread
{
public:
    void add(std::int64_t ns) { m_samples.push_back(ns); }

    // The median, the 90th and the 99th percentile in microseconds, and how many were seen.
    QByteArray summary()
    {
        if (m_samples.empty())
            return "0 0 0 0";
        std::sort(m_samples.begin(), m_samples.end());
        const auto at = [this](double share) {
            return QByteArray::number(m_samples[std::size_t(share * double(m_samples.size() - 1))] /
                                      1000);
        };
        return at(0.5) + ' ' + at(0.9) + ' ' + at(0.99) + ' ' +
               QByteArray::number(m_samples.size());
    }

private:
    std::vector<std::int64_t> m_samples;
};

// One direction of the line. Bytes are handed on when their last bit is through; those in the
// middle of a burst go a millisecond at a time, the last one exactly when it is due.
class PacedLine
{
public:
    explicit PacedLine(std::int32_t baud)
        : m_byteNs(10 * 1'000'000'000LL / baud)
    {}

    // Puts bytes on the line at `now`, to be taken as they come through.
    void send(const QByteArray &bytes, std::int64_t now)
    {
        for (const char byte : bytes)
            m_queue.push_back({byte, carry(1, now)});
    }

    // Takes `count` bytes over the line from `now` on without handing them anywhere; returns
    // when the last of them is through.
    std::int64_t carry(qsizetype count, std::int64_t now)
    {
        m_lineFree = std::max(m_lineFree, now) + count * m_byteNs;
        return m_lineFree;
    }

    QByteArray takeDue(std::int64_t now)
    {
        QByteArray due;
        while (!m_queue.empty() && m_queue.front().dueNs <= now) {
            due.append(m_queue.front().byte);
            if (m_queue.size() == 1)
                m_lateness.add(now - m_queue.front().dueNs);
            m_queue.pop_front();
        }
        return due;
    }

    // How late the last byte of each burst was handed on.
    QByteArray lateness() { return m_lateness.summary(); }

    std::optional<std::int64_t> nextDue() const
    {
        if (m_queue.empty())
            return std::nullopt;
        return std::min(m_queue.back().dueNs, m_queue.front().dueNs + BatchNs);
    }

    bool empty() const { return m_queue.empty(); }

private:
    static constexpr std::int64_t BatchNs = 1'000'000;

    struct Byte
    {
        char byte;
        std::int64_t dueNs;
    };

    std::int64_t m_byteNs;
    std::int64_t m_lineFree = 0;
    std::deque<Byte> m_queue;
    Spread m_lateness;
};

// The master side of a pseudo-terminal whose slave a program opens as its serial port. A
// slave descriptor of our own stays open, so the program may close and reopen the port.
class PtyEnd
{
public:
    PtyEnd()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            die("posix_openpt");
        char name[128] = {};
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            die("ptsname");
        m_slavePath = QString::fromLocal8Bit(name);
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (m_slave < 0 || ::tcgetattr(m_slave, &raw) != 0)
            die("open the terminal");
        ::cfmakeraw(&raw);
        if (::tcsetattr(m_slave, TCSANOW, &raw) != 0)
            die("tcsetattr");
    }
    ~PtyEnd()
    {
        ::close(m_slave);
        ::close(m_master);
    }
    PtyEnd(const PtyEnd &) = delete;
    PtyEnd &operator=(const PtyEnd &) = delete;

    int fd() const { return m_master; }
    const QString &slavePath() const { return m_slavePath; }
    bool hasOutput() const { return !m_output.isEmpty(); }

    QByteArray readAvailable()
    {
        QByteArray bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_master, buffer, sizeof buffer);
            if (count <= 0)
                return bytes;
            bytes.append(buffer, count);
        }
    }

    // What the terminal cannot take now goes when it can.
    void write(const QByteArray &bytes)
    {
        m_output += bytes;
        const ssize_t written = ::write(m_master, m_output.constData(), size_t(m_output.size()));
        if (written > 0)
            m_output.remove(0, written);
    }
    void writePending() { write({}); }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_output;
};

// A simulated device at the far end: the meter or the controller's USB port, each with its
// loader. It answers a request the moment its last byte is through: the cable hands it the
// bytes as they are written and puts its answer on the line from when they are through.
class FarDevice
{
public:
    FarDevice(const QString &kind, std::int64_t startNs)
        : m_meter([startNs] { return (monotonicNs() - startNs) / 1'000'000; })
        , m_controller(m_meter)
        , m_isMeter(kind == QLatin1String("meter"))
        , m_stream(m_isMeter ? m_meter.serialStream() : m_controller.usbStream())
    {}

    SimFirmwareLoader &loader()
    {
        return m_isMeter ? static_cast<SimFirmwareLoader &>(m_meter.loader())
                         : m_controller.loader();
    }

    QByteArray take(const QByteArray &bytes)
    {
        QByteArray replies;
        for (const SimExchange &exchange : m_stream.receive(bytes))
            replies += exchange.reply;
        return replies;
    }

private:
    SimMeter m_meter;
    SimController m_controller;
    bool m_isMeter;
    SimStream m_stream;
};

// How long an end takes to write again after the last bytes it was handed: the time a program
// spends between reading an answer and sending on. The protocols' own pauses between an answer
// and the next request are among them, but too few to move the percentiles.
class Turnarounds
{
public:
    void handed(std::int64_t now) { m_handedNs = now; }
    void wrote(std::int64_t now)
    {
        if (m_handedNs)
            m_spread.add(now - *std::exchange(m_handedNs, std::nullopt));
    }
    QByteArray summary() { return m_spread.summary(); }

private:
    std::optional<std::int64_t> m_handedNs;
    Spread m_spread;
};

// The blocks phase of an XMODEM transfer as the cable sees it, the same for any sender and
// receiver: from when the pc end wrote the first block's first byte to when the answer to the
// last block reached the pc end. A block is a run of 132 bytes from the pc end that starts with
// SOH, the block's number and its complement, once the far end has asked for the file with
// NAK; the first one is block 1.
class BlockWatch
{
public:
    void fromPc(const QByteArray &bytes, std::int64_t now)
    {
        for (const char byte : bytes) {
            if (m_block.isEmpty()) {
                if (!m_asked || byte != Soh)
                    continue;
                m_blockStartNs = now;
            }
            m_block.append(byte);
            if (m_block.size() == 3 && (std::uint8_t(m_block[1] ^ m_block[2]) != 0xFF ||
                                        (m_blocks == 0 && m_block[1] != 1))) {
                m_block.clear();
            } else if (m_block.size() == BlockSize) {
                if (m_blocks++ == 0)
                    m_firstBlockNs = m_blockStartNs;
                else if (m_block[1] == m_lastNumber)
                    ++m_repeated;
                m_lastNumber = m_block[1];
                m_awaitingAnswer = true;
                m_block.clear();
            }
        }
    }

    void toPc(const QByteArray &bytes, std::int64_t now)
    {
        if (m_awaitingAnswer) {
            m_lastAnswerNs = now;
            m_awaitingAnswer = false;
        }
        m_asked = m_asked || bytes.contains(Nak);
    }

    QByteArray summary() const
    {
        return QByteArray::number(m_blocks) + ' ' + QByteArray::number(m_firstBlockNs) + ' ' +
               QByteArray::number(m_lastAnswerNs) + ' ' + QByteArray::number(m_repeated);
    }

private:
    static constexpr char Soh = 0x01;
    static constexpr char Nak = 0x15;
    static constexpr qsizetype BlockSize = 132;

    bool m_asked = false;
    bool m_awaitingAnswer = false;
    QByteArray m_block;
    std::int64_t m_blockStartNs = 0;
    std::int64_t m_firstBlockNs = 0;
    std::int64_t m_lastAnswerNs = 0;
    int m_blocks = 0;
    char m_lastNumber = 0;
    int m_repeated = 0;
};

bool makeLink(const QDir &dir, const QString &name, const QString &target)
{
    const QString link = dir.absoluteFilePath(name);
    QFile::remove(link);
    return QFile::link(target, link);
}

int signalDescriptor()
{
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &endings, nullptr) != 0)
        die("sigprocmask");
    const int fd = ::signalfd(-1, &endings, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        die("signalfd");
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("baud"), QStringLiteral("Line speed."), QStringLiteral("n")});
    options.addOption({QStringLiteral("link-dir"),
                       QStringLiteral("Folder for the links pc and peer."),
                       QStringLiteral("folder")});
    options.addOption({QStringLiteral("device"),
                       QStringLiteral("Serve the far end as this device: meter or controller."),
                       QStringLiteral("kind")});
    options.addOption({QStringLiteral("received"),
                       QStringLiteral("File for the image the device's loader took."),
                       QStringLiteral("file")});
    options.addOption({QStringLiteral("drop-plus"),
                       QStringLiteral("The meter's loader never asks for this page (from 1)."),
                       QStringLiteral("page")});
    options.addOption({QStringLiteral("drop-image-from"),
                       QStringLiteral("Lose what is written once the loader holds this many "
                                      "bytes of the image."),
                       QStringLiteral("bytes")});
    options.process(app);

    const std::int32_t baud = options.value(QStringLiteral("baud")).toInt();
    const QDir linkDir(options.value(QStringLiteral("link-dir")));
    if (baud <= 0 || !linkDir.mkpath(QStringLiteral(".")))
        options.showHelp(2);

    // The cable stands for a UART and a device, which no scheduler holds up: it wakes when a
    // byte is due, not up to 50 µs later, and ahead of the programs it serves.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    const sched_param realtime{1};
    const bool onTime = ::sched_setscheduler(0, SCHED_FIFO, &realtime) == 0;
    const std::int64_t startNs = monotonicNs();
    std::unique_ptr<FarDevice> device;
    if (options.isSet(QStringLiteral("device"))) {
        device = std::make_unique<FarDevice>(options.value(QStringLiteral("device")), startNs);
        device->loader().faults().pageWithoutPlus =
            options.value(QStringLiteral("drop-plus")).toInt();
    }
    PtyEnd pc;
    std::unique_ptr<PtyEnd> peer = device ? nullptr : std::make_unique<PtyEnd>();
    if (!makeLink(linkDir, QStringLiteral("pc"), pc.slavePath()) ||
        (peer && !makeLink(linkDir, QStringLiteral("peer"), peer->slavePath())))
        die("link");
    const int signalFd = signalDescriptor();
    std::printf("ready%s\n", onTime ? "" : " without real-time priority");
    std::fflush(stdout);

    PacedLine outward(baud);
    PacedLine inward(baud);
    std::int64_t farEndLastByteNs = 0;
    Turnarounds pcTurnarounds;
    Turnarounds peerTurnarounds;
    BlockWatch blocks;
    const bool dropping = options.isSet(QStringLiteral("drop-image-from"));
    const qsizetype dropFrom = options.value(QStringLiteral("drop-image-from")).toLongLong();
    qsizetype dropped = 0;
    bool ending = false;
    // Bytes the program writes: to the far device at once, whose answer goes on the line from
    // when the bytes are through; or onto the line to the far terminal.
    const auto fromPc = [&](const QByteArray &written, std::int64_t now) {
        if (written.isEmpty())
            return;
        pcTurnarounds.wrote(now);
        blocks.fromPc(written, now);
        if (device && dropping && device->loader().received().size() >= dropFrom) {
            dropped += written.size();
            return;
        }
        if (!device) {
            outward.send(written, now);
            return;
        }
        farEndLastByteNs = outward.carry(written.size(), now);
        inward.send(device->take(written), farEndLastByteNs);
    };
    for (;;) {
        std::int64_t now = monotonicNs();
        if (const QByteArray arrived = outward.takeDue(now); !arrived.isEmpty()) {
            farEndLastByteNs = now;
            peer->write(arrived);
            peerTurnarounds.handed(now);
        }
        if (const QByteArray back = inward.takeDue(now); !back.isEmpty()) {
            pc.write(back);
            pcTurnarounds.handed(now);
            blocks.toPc(back, now);
        }
        if (ending && outward.empty() && inward.empty())
            break;

        std::vector<pollfd> polled = {{signalFd, POLLIN, 0},
                                      {pc.fd(), short(POLLIN | (pc.hasOutput() ? POLLOUT : 0)), 0}};
        if (peer)
            polled.push_back({peer->fd(), short(POLLIN | (peer->hasOutput() ? POLLOUT : 0)), 0});
        std::optional<std::int64_t> wake = outward.nextDue();
        if (const std::optional<std::int64_t> back = inward.nextDue())
            wake = wake ? std::min(*wake, *back) : *back;
        timespec timeout{};
        if (wake) {
            const std::int64_t leftNs = std::max<std::int64_t>(*wake - monotonicNs(), 0);
            timeout = {time_t(leftNs / 1'000'000'000), long(leftNs % 1'000'000'000)};
        }
        if (::ppoll(polled.data(), polled.size(), wake ? &timeout : nullptr, nullptr) < 0 &&
            errno != EINTR)
            die("ppoll");

        now = monotonicNs();
        if (polled[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] const auto read = ::read(signalFd, &info, sizeof info);
            ending = true;
        }
        // What the program wrote before it was told to end still goes down the line.
        if ((polled[1].revents & POLLIN) || ending)
            fromPc(pc.readAvailable(), now);
        if (polled[1].revents & POLLOUT)
            pc.writePending();
        if (peer && (polled[2].revents & POLLIN)) {
            const QByteArray written = peer->readAvailable();
            if (!written.isEmpty())
                peerTurnarounds.wrote(now);
            inward.send(written, now);
        }
        if (peer && (polled[2].revents & POLLOUT))
            peer->writePending();
    }

    std::printf("far-end-last-byte-ns %lld\n", static_cast<long long>(farEndLastByteNs));
    std::printf("pc-turnaround-us %s\n", pcTurnarounds.summary().constData());
    if (peer)
        std::printf("peer-turnaround-us %s\n", peerTurnarounds.summary().constData());
    std::printf("late-to-pc-us %s\n", inward.lateness().constData());
    std::printf("blocks-phase-ns %s\n", blocks.summary().constData());
    if (device) {
        const QByteArray &received = device->loader().received();
        std::printf("loader-received %lld\n", static_cast<long long>(received.size()));
        std::printf("dropped %lld\n", static_cast<long long>(dropped));
        if (options.isSet(QStringLiteral("received"))) {
            QSaveFile file(options.value(QStringLiteral("received")));
            if (!file.open(QIODevice::WriteOnly) || file.write(received) != received.size() ||
                !file.commit()) {
                std::fprintf(stderr, "corvalen-cable: cannot write %s: %s\n",
                             qPrintable(file.fileName()), qPrintable(file.errorString()));
                return 1;
            }
        }
    }
    return 0;
}
