#pragma once

#include <cstdint>
#include <functional>
#include <QByteArray>
#include <QDateTime>

class RegisterMap;

// A device's calendar clock. It runs with the simulation's time and is set through the
// registers both devices share: 400 (two registers, written as four bytes: day, month,
// two-digit year, day of the week) and 405 (hour in the high byte, minute in the low byte).
class SimDeviceClock
{
public:
    // The clock shows `start` at `ms`.
    SimDeviceClock(const QDateTime &start, std::int64_t ms);

    QDateTime at(std::int64_t ms) const;
    void set(const QDateTime &dateTime, std::int64_t ms);

    // False, and the clock unchanged, for a date or time that does not exist.
    bool setDate(const QByteArray &payload, std::int64_t ms);
    bool setTime(std::uint16_t hourMinute, std::int64_t ms);

    // Makes registers 400 to 405 readable and the date and time writable in `registers`.
    void addRegisters(RegisterMap &registers, std::function<std::int64_t()> now);

    // Registers 400 to 405: day, month, year − 2000, day of the week (Monday 1), seconds,
    // and hour and minute.
    QByteArray registers(std::int64_t ms) const;

private:
    QDateTime m_setTo;
    std::int64_t m_setAtMs;
};
