/*
 * Runs the meter's exchanges as coroutines on a LinkSession. Reading an output record tries the
 * meter's port first, then the controller's LAN link, and keeps an answer only when it names the
 * output that was asked for. Writing a record goes on each link that is up, and merges the replies
 * into one MeterOutputWrite. sendToMeterUntilEcho performs the meter-port half of that write.
 * readMeterRegister reads a single word on the meter's port only.
 */
#include "meterexchange.h"

#include "devicelink.h"

Q_LOGGING_CATEGORY(lcMeter, "corvalen.meter", QtInfoMsg)

namespace {

constexpr Expect OutputEcho = Expect::echo(16, 8);

} // namespace

QCoro::Task<std::optional<MeterOutput>> readMeterOutput(LinkSession &link, int n)
{
    link.drain();
    const modbus::Frame request = meterOutputReadRequest(modbus::MeterSlave, n);
    Reply reply;
    if (link.isUp(Route::MeterPort))
        reply = co_await link.readMeterPort(request);
    // The LAN link is tried only when the meter's port is down or gave no reply.
    if (!reply && link.isUp(Route::ControllerLan))
        reply = co_await link.readOutputRecordsOverLan(request);
    // An answer for another output (or from an older request) must not land in this one's
    // row.
    if (!reply || reply.data()[0] != n) {
        qCInfo(lcMeter) << "output" << n << "was not read";
        co_return std::nullopt;
    }
    // Only the first MeterOutput::Size bytes of the reply's data are decoded.
    co_return MeterOutput::decode(reply.data().first(MeterOutput::Size));
}

QCoro::Task<MeterOutputWrite> writeMeterOutput(LinkSession &link, int n, MeterOutput output)
{
    const QByteArray request = meterOutputWriteRequest(modbus::MeterSlave, n, output);
    MeterOutputWrite write;
    // confirmed starts true so that it works as an AND across the links that reply. Example: port
    // up and echoed, LAN down gives sent and confirmed. Both links down gives neither.
    write.confirmed = true;
    const auto note = [&](const Reply &reply) {
        write.sent = write.sent || reply.writes > 0;
        write.confirmed = write.confirmed && reply.ok();
        // abandoned reflects the latest reply. When the port's exchange was abandoned, the LAN
        // write is skipped.
        write.abandoned = reply.failure == ExchangeFailure::Abandoned;
    };
    if (link.isUp(Route::MeterPort))
        note(co_await sendToMeterUntilEcho(link, request));
    if (!write.abandoned && link.isUp(Route::ControllerLan))
        note(
            co_await link.exchange(Route::ControllerLan, request, OutputEcho, policy::RecordWrite));
    write.confirmed = write.confirmed && write.sent;
    if (write.sent && !write.confirmed)
        qCWarning(lcMeter) << "output" << n << "was not confirmed by the meter";
    co_return write;
}

QCoro::Task<std::optional<std::uint16_t>> readMeterRegister(LinkSession &link, std::uint16_t reg)
{
    const Reply reply = co_await link.read(
        Route::MeterPort, modbus::readRequest(modbus::MeterSlave, reg, 1), policy::SerialQuickRead);
    if (!reply) {
        qCInfo(lcMeter) << "register" << reg << "was not read";
        co_return std::nullopt;
    }
    co_return modbus::word(reply.data()[0], reply.data()[1]);
}

QCoro::Task<Reply> sendToMeterUntilEcho(LinkSession &link, QByteArray request)
{
    const Reply reply = co_await link.exchange(Route::MeterPort, request, Expect::sameHeader(),
                                               policy::SerialQuickRead);
    if (!reply)
        qCInfo(lcMeter) << "no echo for" << request.first(6).toHex(' ');
    co_return reply;
}
