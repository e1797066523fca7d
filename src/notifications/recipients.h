#pragma once

#include "modbus.h"

#include <array>
#include <cstdint>
#include <QByteArray>
#include <QString>
#include <span>

class IniFile;

// The five telephone numbers and five e-mail addresses that receive the controller's
// messages, each with its "Active" flag, as kept in "Recepients.conf".
struct MessageRecipients
{
    static constexpr int EntryCount = 5;
    static constexpr QLatin1StringView FileName{"Recepients.conf"};

    struct Entry
    {
        QString text;
        bool active = false;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    std::array<Entry, EntryCount> phones;
    std::array<Entry, EntryCount> emails;

    // A missing text reads as empty, a missing flag as clear; only 1 ticks a flag.
    static MessageRecipients read(const IniFile &file);
    // Writes the twenty keys, phones first; other keys of the file stay. Stops at the first
    // failed write and returns false; the file's errorString() tells why.
    bool write(IniFile &file) const;

    friend bool operator==(const MessageRecipients &, const MessageRecipients &) = default;
};

// The first telephone number as the controller takes it, at register 3300: 16 bytes.
struct RecipientRecord
{
    static constexpr std::size_t Length = 16;

    bool active = false;
    // Up to 12 bytes; the rest of the field is zero.
    QByteArray phone;

    static RecipientRecord decode(std::span<const std::uint8_t> bytes);
    // The first 12 characters, each as its low 8 bits.
    static RecipientRecord fromEntry(const MessageRecipients::Entry &entry);
    std::array<std::uint8_t, Length> encode() const;

    friend bool operator==(const RecipientRecord &, const RecipientRecord &) = default;
};

namespace recipientframes {

inline constexpr std::uint16_t Register = 3300;
inline constexpr std::uint8_t RecordRegisters = 0x08;
inline constexpr std::uint8_t WriteFunction = 0x10;

// 24 bytes: function 16 without a byte count, 8 registers, the 16 record bytes.
QByteArray writeRequest(const RecipientRecord &record);

} // namespace recipientframes
