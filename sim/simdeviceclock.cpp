/*
 * Keeps a device clock as an anchor: the date and time it was set to, and the millisecond count at
 * which it was set. at() adds the elapsed milliseconds to that anchor. For example, a clock set to
 * 12:00 at 5000 ms reads 12:01 at 65000 ms. setDate and setTime replace one part of the current
 * reading and anchor it again. addRegisters exposes the six clock registers from 400, a date write
 * at 400 and a time write at 405.
 */
#include "simdeviceclock.h"

#include "registermap.h"

SimDeviceClock::SimDeviceClock(const QDateTime &start, std::int64_t ms)
    : m_setTo(start)
    , m_setAtMs(ms)
{}

QDateTime SimDeviceClock::at(std::int64_t ms) const
{
    return m_setTo.addMSecs(ms - m_setAtMs);
}

void SimDeviceClock::set(const QDateTime &dateTime, std::int64_t ms)
{
    m_setTo = dateTime;
    m_setAtMs = ms;
}

bool SimDeviceClock::setDate(const QByteArray &payload, std::int64_t ms)
{
    // Payload bytes 0, 1 and 2 are the day, the month and the year minus 2000. An invalid date
    // rejects the write.
    const QDate date(2000 + std::uint8_t(payload[2]), std::uint8_t(payload[1]),
                     std::uint8_t(payload[0]));
    if (!date.isValid())
        return false;
    const QDateTime now = at(ms);
    set(QDateTime(date, now.time(), now.timeSpec()), ms);
    return true;
}

bool SimDeviceClock::setTime(std::uint16_t hourMinute, std::int64_t ms)
{
    // The hour is in the high byte and the minute in the low byte; for example, 0x0E1E sets 14:30.
    // QTime(h, m) also resets the seconds to zero.
    const QTime time(hourMinute >> 8, hourMinute & 0xFF);
    if (!time.isValid())
        return false;
    const QDateTime now = at(ms);
    set(QDateTime(now.date(), time, now.timeSpec()), ms);
    return true;
}

QByteArray SimDeviceClock::registers(std::int64_t ms) const
{
    const QDateTime now = at(ms);
    QByteArray bytes;
    RegisterMap::appendWord(bytes, std::uint16_t(now.date().day()));
    RegisterMap::appendWord(bytes, std::uint16_t(now.date().month()));
    RegisterMap::appendWord(bytes, std::uint16_t(now.date().year() - 2000));
    RegisterMap::appendWord(bytes, std::uint16_t(now.date().dayOfWeek()));
    RegisterMap::appendWord(bytes, std::uint16_t(now.time().second()));
    // The sixth word packs the hour and minute in the same layout that setTime expects.
    RegisterMap::appendWord(bytes, std::uint16_t(now.time().hour() << 8 | now.time().minute()));
    return bytes;
}

void SimDeviceClock::addRegisters(RegisterMap &registers, std::function<std::int64_t()> now)
{
    registers.addReadable(400, 6, [this, now] { return this->registers(now()); });
    registers.addBlockWrite(
        400, 2, 4, [this, now](const QByteArray &payload) { return setDate(payload, now()); });
    registers.addSingleWrites(405, 405, [this, now](std::uint16_t, std::uint16_t value) {
        return setTime(value, now());
    });
}
