/*
 * Carries requests from one held session to the meter's serial port, the controller's LAN socket
 * and the controller's USB port. Each is wrapped in a tapped version that reports traffic to an
 * observer. take() hands out at most one LinkSession at a time; its exchange() picks
 * serialExchange, lanExchange or usbWrite by route, and releasing it clears the hold and emits
 * freed. The serial and LAN exchanges wait through the shared Clock, keep a silent interval after
 * each route's last activity, and retry as their ExchangePolicy says. In firmware mode incoming
 * bytes are not gathered into frames, so they stay on the port.
 */
#include "devicelink.h"

#include "clock.h"
#include "serialport.h"
#include "tappedlinks.h"
#include "tcpclient.h"
#include "trafficobserver.h"

Q_LOGGING_CATEGORY(lcLink, "corvalen.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLinkFrames, "corvalen.link.frames", QtWarningMsg)

namespace {

// The LAN receiver takes at most this much input in one pass.
constexpr qsizetype LanReceiveChunk = 4096;
constexpr std::uint32_t LanResetSettle = 100;
// The header names the request; the rest of a frame may hold a WiFi key or a phone number,
// which never goes to a log.
constexpr qsizetype LoggedHeader = 6;

// Frames of 8 bytes or fewer are logged whole. Longer ones show their first 6 bytes and the total,
// so a 20-byte frame logs six hex bytes and "… (20 bytes)".
QByteArray loggedHead(const QByteArray &frame)
{
    if (frame.size() <= 8)
        return frame.toHex(' ');
    return frame.first(LoggedHeader).toHex(' ') + QByteArrayLiteral(" … (") +
           QByteArray::number(frame.size()) + QByteArrayLiteral(" bytes)");
}

Reply failed(ExchangeFailure failure, int writes = 0)
{
    Reply reply;
    reply.failure = failure;
    reply.writes = writes;
    return reply;
}

} // namespace

DeviceLink::DeviceLink(Clock &clock, std::unique_ptr<SerialPort> meterPort,
                       std::unique_ptr<SerialPort> controllerUsbPort,
                       std::unique_ptr<TcpClient> lan, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_tap(std::make_unique<TrafficTap>(TrafficTap{clock}))
    , m_meterPort(
          std::make_unique<TappedSerialPort>(std::move(meterPort), TrafficLink::MeterPort, *m_tap))
    , m_controllerUsbPort(std::make_unique<TappedSerialPort>(std::move(controllerUsbPort),
                                                             TrafficLink::ControllerUsb, *m_tap))
    , m_lan(std::make_unique<TappedTcpClient>(std::move(lan), *m_tap))
{
    m_meterPort->setBaudRate(19200);
    m_controllerUsbPort->setBaudRate(115200);
    m_lan->setPort(ControllerTcpPort);
    // Loss of the meter port and of the LAN is reported as linkLost; the USB port gets no lost
    // handler here.
    m_meterPort->setLostHandler([this] { emit linkLost(Device::Meter); });
    m_lan->setLostHandler([this] { emit linkLost(Device::Controller); });
}

DeviceLink::~DeviceLink() = default;

// Returns nullopt while a session is held. The cancel predicate lives on the link until the
// session releases it.
std::optional<LinkSession> DeviceLink::take(std::function<bool()> cancelled)
{
    if (m_held)
        return std::nullopt;
    m_held = true;
    m_cancelled = std::move(cancelled);
    return LinkSession(*this);
}

bool DeviceLink::cancelled() const
{
    // Without a session predicate only the clock's abandoned waits count.
    return m_clock.waitsAbandoned() || (m_cancelled && m_cancelled());
}

bool DeviceLink::isUp(Route route) const
{
    switch (route) {
    case Route::MeterPort:
        return m_meterPort->isOpen();
    case Route::ControllerUsb:
        return m_controllerUsbPort->isOpen();
    case Route::ControllerLan:
        return m_lan->isConnected();
    }
    return false;
}

// The LAN route is shown as host:port, the serial routes by their port names.
QString DeviceLink::place(Route route) const
{
    if (route == Route::ControllerLan)
        return QStringLiteral("%1:%2").arg(m_lan->host()).arg(m_lan->port());
    return serialPort(route).portName();
}

QString DeviceLink::portName(Route route) const
{
    return serialPort(route).portName();
}

void DeviceLink::setPortName(Route route, const QString &name)
{
    serialPort(route).setPortName(name);
}

// Every route other than ControllerUsb, ControllerLan included, maps to the meter port.
TappedSerialPort &DeviceLink::serialPort(Route route) const
{
    return route == Route::ControllerUsb ? *m_controllerUsbPort : *m_meterPort;
}

void DeviceLink::setControllerUsbBaud(std::int32_t baud)
{
    // Any other rate is ignored without a report.
    if (baud == 19200 || baud == 115200)
        m_controllerUsbPort->setBaudRate(baud);
}

std::int32_t DeviceLink::controllerUsbBaud() const
{
    return m_controllerUsbPort->baudRate();
}

QCoro::Task<Reply> DeviceLink::serialExchange(QByteArray request, Expect expect,
                                              ExchangePolicy policy)
{
    if (!m_meterPort->isOpen())
        co_return failed(ExchangeFailure::LinkDown);
    // drainFirst discards input on both the meter port and the LAN, not only on this route.
    if (policy.drainFirst)
        ClearReadModBusBuffer();
    const bool awaited = expect.kind != Expect::Kind::Nothing;
    // Without an awaited reply there is exactly one write; otherwise there is one write per pass.
    const int attempts = awaited ? policy.passes : 1;
    Reply reply;
    while (reply.writes < attempts) {
        // The settle wait runs before the first write, and before every write when
        // quietBeforeEachWrite is set. It does nothing unless earlier writes still owe replies.
        if (reply.writes == 0 || policy.quietBeforeEachWrite)
            co_await settleSerialLine();
        co_await keepSilentInterval(Route::MeterPort);
        if (!m_meterPort->isOpen())
            co_return failed(ExchangeFailure::LinkDown, reply.writes);
        if (cancelled())
            co_return failed(ExchangeFailure::Abandoned, reply.writes);
        ++reply.writes;
        // Input that came before this write is dropped, so a late answer to an earlier request
        // cannot be taken as this one's.
        discardSerialInput();
        writeSerial(request);
        if (!awaited) {
            // The meter answers nothing that is read: it may be busy with the command until
            // the wait is over.
            co_await Delay(policy.passWait);
            // The bytes are read so that a frame that did arrive still lowers the owed-reply
            // count.
            receiveSerialReply();
            reply.failure = ExchangeFailure::None;
            co_return reply;
        }
        setLamp(LinkLamp::SerialRequest, true);
        setLamp(LinkLamp::SerialReply, false);
        std::optional<QByteArray> accepted;
        // Each wake polls the port. Only a frame that expect accepts for this request is kept;
        // other whole frames are dropped. The wait also ends on port loss or cancellation.
        co_await m_clock.waitFor(policy.passWait, [&] {
            if (const std::optional<QByteArray> frame = receiveSerialReply();
                frame && expect.accepts(*frame, request))
                accepted = frame;
            return accepted || !m_meterPort->isOpen() || cancelled();
        });
        setLamp(LinkLamp::SerialRequest, false);
        if (accepted) {
            setLamp(LinkLamp::SerialReply, true);
            reply.failure = ExchangeFailure::None;
            reply.frame = *accepted;
            co_return reply;
        }
        if (cancelled())
            co_return failed(ExchangeFailure::Abandoned, reply.writes);
        // This is reported for every pass that missed; the loop writes again while passes remain.
        // After the last one the Reply is returned as it stands, with its write count.
        reportReplyMissing(TrafficLink::MeterPort);
    }
    co_return reply;
}

// Nothing is written when the port is closed or the clock has abandoned its waits. Each write
// raises the owed-reply count, which receiveSerialReply lowers.
void DeviceLink::writeSerial(const QByteArray &request)
{
    if (!m_meterPort->isOpen() || m_clock.waitsAbandoned())
        return;
    qCDebug(lcLinkFrames) << "serial tx" << loggedHead(request);
    // One write for the whole frame: the same bytes, without a call and a flush per byte.
    m_meterPort->writeBytes(request);
    noteLineActive(Route::MeterPort);
    ++m_serialRepliesOwed;
}

// Runs up to RetryCount periods of SerialQuietWait. Each period drops input and ends early on any
// byte, and the first silent period ends the loop. The owed count is reset either way, so the next
// write does not settle again.
QCoro::Task<> DeviceLink::settleSerialLine()
{
    if (m_serialRepliesOwed == 0)
        co_return;
    if (!m_meterPort->isOpen()) {
        // A closed port cannot deliver the owed replies, so they are forgotten.
        m_serialRepliesOwed = 0;
        co_return;
    }
    qCDebug(lcLink) << m_serialRepliesOwed << "serial replies missing; waiting for a quiet line";
    bool quiet = false;
    for (int period = 0; period < RetryCount && !quiet && !cancelled(); ++period) {
        discardSerialInput();
        // Any byte ends this period early: the line was not quiet.
        const bool spoke = co_await m_clock.waitFor(SerialQuietWait, [this] {
            return !m_meterPort->readAll().isEmpty() || !m_meterPort->isOpen() || cancelled();
        });
        quiet = !spoke;
    }
    discardSerialInput();
    m_serialRepliesOwed = 0;
}

void DeviceLink::discardSerialInput()
{
    m_meterPort->readAll();
    m_serialReceiver.clear();
}

// The block is fed to m_serialReceiver, which returns a frame once one is whole; each frame lowers
// the owed count, never below 0.
std::optional<QByteArray> DeviceLink::receiveSerialReply()
{
    if (m_firmwareMode)
        return std::nullopt;
    const QByteArray block = m_meterPort->readAll();
    if (block.isEmpty())
        return std::nullopt;
    noteLineActive(Route::MeterPort);
    qCDebug(lcLinkFrames) << "serial rx" << block.toHex(' ');
    std::optional<QByteArray> reply = m_serialReceiver.take(block);
    if (reply)
        m_serialRepliesOwed = std::max(0, m_serialRepliesOwed - 1);
    return reply;
}

// Writes, then waits in passes for the first bytes of an answer, then waits LanAnswerCompleteWait
// for the answer to become whole. Depending on the policy it may write again each pass or after a
// wrong answer.
QCoro::Task<Reply> DeviceLink::lanExchange(QByteArray request, Expect expect, ExchangePolicy policy)
{
    if (!m_lan->isConnected())
        co_return failed(ExchangeFailure::LinkDown);
    if (policy.drainFirst)
        ClearReadModBusBuffer();
    const auto write = [&] {
        // Whatever waits on the link now came before this write and cannot be its answer.
        m_lan->clearInput();
        qCDebug(lcLinkFrames).noquote() << "lan tx" << loggedHead(request);
        if (!m_lan->write(request))
            qCDebug(lcLink) << "lan write failed:" << m_lan->errorString();
        noteLineActive(Route::ControllerLan);
    };
    // When nothing is awaited, or no passes are allowed, there is one write followed by the
    // optional afterWrite pause.
    const bool awaited = expect.kind != Expect::Kind::Nothing && policy.passes > 0;
    // With AnyData any bytes on the link count as the answer, and nothing is read, so those bytes
    // stay for the caller.
    const bool framed = expect.kind != Expect::Kind::AnyData;

    Reply reply;
    for (;;) {
        co_await keepSilentInterval(Route::ControllerLan);
        if (cancelled())
            co_return failed(ExchangeFailure::Abandoned, reply.writes);
        if (!m_lan->isConnected())
            co_return failed(ExchangeFailure::LinkDown, reply.writes);
        write();
        ++reply.writes;
        if (policy.stepsProgress)
            emit progressStep();
        if (!awaited) {
            // No answer is read: the controller may be busy with the command meanwhile.
            if (policy.afterWrite > 0)
                co_await Delay(policy.afterWrite);
            if (cancelled())
                co_return failed(ExchangeFailure::Abandoned, reply.writes);
            reply.failure = ExchangeFailure::None;
            co_return reply;
        }
        setLamp(LinkLamp::LanRequest, true);
        setLamp(LinkLamp::LanReply, false);

        // Each pass waits for the first byte of an answer; once one is in, the answer has
        // LanAnswerCompleteWait to become whole. The pause some exchanges keep after the
        // write is part of the first pass: the answer ends it.
        LanReplyScanner scanner(framed ? expect.replyLength() : 0);
        std::optional<QByteArray> accepted;
        const auto answered = [&] {
            if (!framed)
                return false;
            if (const std::optional<QByteArray> frame = scanner.reply();
                frame && expect.accepts(*frame, request))
                accepted = frame;
            return accepted.has_value();
        };
        bool dataSeen = false;
        int pass = 0;
        // Passes go on until data are seen, the passes are used up, the link drops or the exchange
        // is cancelled.
        while (!dataSeen && pass < policy.passes && m_lan->isConnected() && !cancelled()) {
            ++pass;
            // From the second pass on, EachPass writes again, and write() first clears the input
            // that came in.
            if (pass > 1 && policy.resend == Resend::EachPass) {
                write();
                ++reply.writes;
            }
            if (policy.stepsProgress)
                emit progressStep();
            // Example: passWait 500, dataWait 0 and afterWrite 200 make the first pass 700 ms and
            // later passes 500 ms.
            const std::uint32_t passWait = policy.passWait + std::uint32_t(policy.dataWait) +
                                           (pass == 1 ? policy.afterWrite : 0);
            // What arrives in a last pass that does not count is left on the link unread.
            const bool takes = framed && (policy.lastPassCounts || pass < policy.passes);
            dataSeen = co_await m_clock.waitFor(passWait, [&] {
                // A taking pass feeds the scanner; otherwise the wait only checks that bytes are
                // available and leaves them unread.
                const bool arrived =
                    takes ? takeLanInput(scanner) || scanner.reply() : m_lan->bytesAvailable() > 0;
                return arrived || !m_lan->isConnected() || cancelled();
            });
            // A wait that ended on cancellation or link loss does not count as data seen.
            dataSeen = dataSeen && !cancelled() && m_lan->isConnected();
        }
        // An answer that first shows in the last pass is left unread where the policy says so.
        const bool counts = dataSeen && (policy.lastPassCounts || pass < policy.passes);
        // Bytes came but no accepted frame yet. answered() sets accepted when it finds one, and
        // the follow-up wait also ends on any whole frame, accepted or not.
        if (counts && framed && !answered()) {
            // Ends with the first whole frame of the answer's length, the answer or not.
            co_await m_clock.waitFor(LanAnswerCompleteWait, [&] {
                takeLanInput(scanner);
                return answered() || scanner.reply() || !m_lan->isConnected() || cancelled();
            });
        }
        setLamp(LinkLamp::LanRequest, false);
        if (cancelled())
            co_return failed(ExchangeFailure::Abandoned, reply.writes);
        // An unframed exchange succeeds as soon as data counted; a framed one needs an accepted
        // frame.
        if (counts && (!framed || accepted)) {
            if (framed) {
                qCDebug(lcLinkFrames) << "lan rx" << accepted->toHex(' ');
                setLamp(LinkLamp::LanReply, true);
                reply.frame = *accepted;
            }
            reply.failure = ExchangeFailure::None;
            co_return reply;
        }
        reportReplyMissing(TrafficLink::ControllerTcp);
        if (!m_lan->isConnected())
            co_return failed(ExchangeFailure::LinkDown, reply.writes);
        // Only AfterWrongAnswer writes again, and only while writes stay below writeBound and
        // something arrived that was not accepted; silence ends the exchange.
        if (policy.resend != Resend::AfterWrongAnswer || !dataSeen ||
            reply.writes >= policy.writeBound)
            co_return reply;
        qCDebug(lcLink) << "no answer to the frame, writing it again";
    }
}

// Takes at most LanReceiveChunk bytes per call. It returns true whenever bytes were available,
// whether or not a frame is complete yet.
bool DeviceLink::takeLanInput(LanReplyScanner &scanner)
{
    if (m_firmwareMode || m_lan->bytesAvailable() <= 0)
        return false;
    noteLineActive(Route::ControllerLan);
    scanner.add(m_lan->take(LanReceiveChunk));
    return true;
}

// The write goes out at once, with no silent interval, no answer awaited and no cancel check; it
// counts as one write.
Reply DeviceLink::usbWrite(const QByteArray &request)
{
    if (!m_controllerUsbPort->isOpen())
        return failed(ExchangeFailure::LinkDown);
    qCDebug(lcLinkFrames).noquote() << "usb tx" << loggedHead(request);
    m_controllerUsbPort->writeBytes(request);
    Reply reply;
    reply.failure = ExchangeFailure::None;
    reply.writes = 1;
    return reply;
}

// Clears both links, whatever the route of the exchange.
void DeviceLink::ClearReadModBusBuffer()
{
    if (m_lan->isConnected())
        m_lan->clearInput();
    if (m_meterPort->isOpen())
        discardSerialInput();
}

// The wait ends early only on cancellation; the returned Wait must be co_awaited to take effect.
Clock::Wait DeviceLink::Delay(std::uint32_t ms)
{
    // Bytes written one by one before a wait are one frame.
    m_meterPort->flushWrites();
    m_controllerUsbPort->flushWrites();
    return m_clock.waitFor(ms, [this] { return cancelled(); });
}

QCoro::Task<> DeviceLink::keepSilentInterval(Route route)
{
    // Waits only the rest of RtuSilentInterval since the route's last noted activity, and not at
    // all once that much silence has passed.
    const std::int64_t silentFor = m_clock.elapsedMs() - m_lineActiveAt[int(route)];
    if (silentFor < std::int64_t(RtuSilentInterval))
        co_await Delay(std::uint32_t(std::int64_t(RtuSilentInterval) - silentFor));
}

void DeviceLink::noteLineActive(Route route)
{
    // Called on each write and on each received block, so the silent interval counts from either.
    m_lineActiveAt[int(route)] = m_clock.elapsedMs();
}

void DeviceLink::setTrafficObserver(TrafficObserver *observer)
{
    // Pending writes are flushed while the earlier observer is still set, so bytes written before
    // the switch go to it.
    m_meterPort->flushWrites();
    m_controllerUsbPort->flushWrites();
    m_tap->observer = observer;
}

void DeviceLink::reportReplyMissing(TrafficLink link)
{
    if (!m_tap->observer)
        return;
    // A serial route's pending writes are flushed first, so they are reported before the missing
    // reply; the LAN is not flushed.
    if (link != TrafficLink::ControllerTcp)
        (link == TrafficLink::MeterPort ? m_meterPort : m_controllerUsbPort)->flushWrites();
    m_tap->observer->replyMissing(link, m_clock.elapsedMs());
}

void DeviceLink::setLamp(LinkLamp lamp, bool on)
{
    emit lampChanged(lamp, on);
}

LinkSession::LinkSession(DeviceLink &link)
    : m_link(&link)
{}

// The moved-from session gets a null link, so only one session ever releases the hold.
LinkSession::LinkSession(LinkSession &&other) noexcept
    : m_link(std::exchange(other.m_link, nullptr))
{}

LinkSession::~LinkSession()
{
    release();
}

// Releasing a second time does nothing. freed is emitted after the hold and the cancel predicate
// are cleared, so a listener can take the link at once.
void LinkSession::release()
{
    DeviceLink *link = std::exchange(m_link, nullptr);
    if (!link)
        return;
    link->m_held = false;
    link->m_cancelled = {};
    emit link->freed();
}

QCoro::Task<Reply> LinkSession::exchange(Route route, QByteArray request, Expect expect,
                                         ExchangePolicy policy)
{
    // A cancelled session fails before any route is touched, with no writes counted.
    if (m_link->cancelled())
        co_return failed(ExchangeFailure::Abandoned);
    switch (route) {
    case Route::MeterPort:
        co_return co_await m_link->serialExchange(std::move(request), expect, policy);
    case Route::ControllerLan:
        co_return co_await m_link->lanExchange(std::move(request), expect, policy);
    case Route::ControllerUsb:
        co_return m_link->usbWrite(request);
    }
    co_return failed(ExchangeFailure::LinkDown);
}

QCoro::Task<Reply> LinkSession::read(Route route, modbus::Frame request, ExchangePolicy policy)
{
    // The expected answer is derived from the request itself.
    return exchange(route, modbus::toByteArray(request), Expect::replyTo(request), policy);
}

QCoro::Task<Reply> LinkSession::readMeterPort(modbus::Frame request)
{
    return read(Route::MeterPort, request, policy::SerialRead);
}

QCoro::Task<Reply> LinkSession::readControllerLan(modbus::Frame request)
{
    return read(Route::ControllerLan, request, policy::LanRead);
}

QCoro::Task<Reply> LinkSession::readOutputRecordsOverLan(modbus::Frame request)
{
    return read(Route::ControllerLan, request, policy::LanOutputRecordRead);
}

Clock::Wait LinkSession::pause(std::uint32_t ms)
{
    return m_link->Delay(ms);
}

void LinkSession::drain()
{
    m_link->ClearReadModBusBuffer();
}

bool LinkSession::cancelled() const
{
    return m_link->cancelled();
}

// Adds to the current predicate with OR, so either one cancels; the combined predicate is dropped
// on release.
void LinkSession::cancelAlsoWhen(std::function<bool()> cancelled)
{
    std::function<bool()> &current = m_link->m_cancelled;
    if (!current) {
        current = std::move(cancelled);
        return;
    }
    current = [first = std::move(current), second = std::move(cancelled)] {
        return first() || second();
    };
}

void LinkSession::setLamp(LinkLamp lamp, bool on)
{
    m_link->setLamp(lamp, on);
}

// The LAN is not opened here, only reported as connected or not; a serial port is opened if it is
// not open already.
bool LinkSession::open(Route route)
{
    if (route == Route::ControllerLan)
        return m_link->m_lan->isConnected();
    TappedSerialPort &port = m_link->serialPort(route);
    return port.isOpen() || port.open();
}

void LinkSession::close(Route route)
{
    if (route == Route::ControllerLan) {
        closeLan();
        return;
    }
    m_link->serialPort(route).close();
}

QString LinkSession::errorString(Route route) const
{
    if (route == Route::ControllerLan)
        return m_link->m_lan->errorString();
    return m_link->serialPort(route).errorString();
}

bool LinkSession::accessDenied(Route route) const
{
    return route != Route::ControllerLan && m_link->serialPort(route).accessDenied();
}

// Waits up to LanConnectTimeout for the attempt to end or be cancelled. abandonConnect runs after
// the wait in every case, and the result is whether the link ended up connected. When startConnect
// fails there is no wait.
QCoro::Task<bool> LinkSession::connectLan(QString host)
{
    TcpClient &lan = *m_link->m_lan;
    lan.setHost(host);
    lan.setPort(ControllerTcpPort);
    if (lan.startConnect()) {
        co_await m_link->m_clock.waitFor(LanConnectTimeout,
                                         [&lan, this] { return !lan.connecting() || cancelled(); });
        lan.abandonConnect();
    }
    const bool connected = lan.isConnected();
    if (!connected)
        qCDebug(lcLink) << "lan connect to" << host << "failed:" << lan.errorString();
    co_return connected;
}

QString LinkSession::lanHost() const
{
    return m_link->m_lan->host();
}

// When the first disconnect leaves the socket connected, the input is cleared, the socket closed
// and disconnected again, and the session pauses LanResetSettle (100 ms).
QCoro::Task<> LinkSession::ResetLanConnection()
{
    TcpClient &lan = *m_link->m_lan;
    lan.disconnectFromHost();
    if (lan.isConnected()) {
        lan.clearInput();
        lan.closeSocket();
        lan.disconnectFromHost();
        co_await pause(LanResetSettle);
    }
}

void LinkSession::closeLan()
{
    TcpClient &lan = *m_link->m_lan;
    lan.clearInput();
    lan.closeSocket();
    lan.disconnectFromHost();
}

void LinkSession::disconnectLan()
{
    m_link->m_lan->disconnectFromHost();
}

// Gives a loader dialogue the raw port, with the same route mapping as serialPort.
SerialPort &LinkSession::loaderPort(Route route)
{
    return m_link->serialPort(route);
}

// While on, neither the serial nor the LAN receive path reads, so incoming bytes stay on the
// ports. Turning it on drops any partial frame held in the serial receiver.
void LinkSession::setFirmwareMode(bool on)
{
    m_link->m_firmwareMode = on;
    if (on)
        m_link->m_serialReceiver.clear();
}
