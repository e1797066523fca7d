/*
 * Moves the message recipients between their two sections of an IniFile, and packs the first phone
 * into a 16-byte record. The keys are numbered 1 to 5 for array slots 0 to 4. RecipientRecord
 * converts between an entry, its byte layout and a Modbus write-multiple request at register 3300.
 */
#include "recipients.h"

#include "inifile.h"

namespace {

constexpr QLatin1StringView PhonesSection{"PHONES"};
constexpr QLatin1StringView EmailsSection{"EMAILS"};
constexpr std::size_t PhoneLength = 12;

QString phoneKey(int entry)
{
    return QStringLiteral("Phone number %1").arg(entry);
}

QString emailKey(int entry)
{
    return QStringLiteral("email %1").arg(entry);
}

// Both sections use the same names for the flags.
QString flagKey(int entry)
{
    return QStringLiteral("Enabled %1").arg(entry);
}

} // namespace

MessageRecipients MessageRecipients::read(const IniFile &file)
{
    MessageRecipients recipients;
    for (int i = 0; i < EntryCount; ++i) {
        const int entry = i + 1;
        recipients.phones[std::size_t(i)] = {file.readString(PhonesSection, phoneKey(entry), {}),
                                             file.readInteger(PhonesSection, flagKey(entry), 0) ==
                                                 1};
        recipients.emails[std::size_t(i)] = {file.readString(EmailsSection, emailKey(entry), {}),
                                             file.readInteger(EmailsSection, flagKey(entry), 0) ==
                                                 1};
    }
    return recipients;
}

bool MessageRecipients::write(IniFile &file) const
{
    // The lambda takes the text-key builder as a plain function pointer, so one loop serves phones
    // and e-mails; flags are written as 1 or 0.
    const auto writeSection = [&file](QLatin1StringView section, const auto &entries,
                                      QString (*textKey)(int)) {
        for (int i = 0; i < EntryCount; ++i) {
            const Entry &entry = entries[std::size_t(i)];
            if (!file.writeString(section, textKey(i + 1), entry.text) ||
                !file.writeInteger(section, flagKey(i + 1), entry.active ? 1 : 0))
                return false;
        }
        return true;
    };
    // && skips the e-mail section once a phone write fails.
    return writeSection(PhonesSection, phones, phoneKey) &&
           writeSection(EmailsSection, emails, emailKey);
}

// Expects at least 14 bytes. Byte 1 is the flag, and only 1 sets it. Bytes 2 to 13 are the number,
// cut at its first zero byte, so a 5-character number padded with zeros reads back as those 5
// bytes.
RecipientRecord RecipientRecord::decode(std::span<const std::uint8_t> bytes)
{
    RecipientRecord record;
    record.active = bytes[1] == 1;
    const auto number = bytes.subspan(2, PhoneLength);
    const auto end = std::find(number.begin(), number.end(), std::uint8_t(0));
    record.phone =
        QByteArray(reinterpret_cast<const char *>(number.data()), qsizetype(end - number.begin()));
    return record;
}

RecipientRecord RecipientRecord::fromEntry(const MessageRecipients::Entry &entry)
{
    RecipientRecord record;
    record.active = entry.active;
    // A character outside Latin-1 keeps only its low byte, so U+0142 becomes 0x42. Characters past
    // the twelfth are dropped.
    for (const QChar c : entry.text.left(qsizetype(PhoneLength)))
        record.phone.append(char(c.unicode() & 0xFF));
    return record;
}

std::array<std::uint8_t, RecipientRecord::Length> RecipientRecord::encode() const
{
    std::array<std::uint8_t, Length> bytes{};
    bytes[0] = 1;
    bytes[1] = active ? 1 : 0;
    // Starting from an all-zero array leaves the unused tail of the 12-byte number field zero: a
    // 5-byte number fills bytes 2 to 6, and bytes 7 to 13 stay 0.
    std::copy_n(phone.cbegin(), std::min(std::size_t(phone.size()), PhoneLength),
                bytes.begin() + 2);
    bytes[14] = 0xFF;
    bytes[15] = 0xFF;
    return bytes;
}

namespace recipientframes {

QByteArray writeRequest(const RecipientRecord &record)
{
    const auto bytes = record.encode();
    // The 16 record bytes fill exactly RecordRegisters 16-bit registers.
    return modbus::writeMultipleRequest(
        modbus::ControllerSlave, Register, RecordRegisters,
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

} // namespace recipientframes
