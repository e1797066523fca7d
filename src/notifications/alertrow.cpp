/*
 * Translates one alert table row between the texts and boxes the grid shows, the twelve fields of
 * its file line, and the controller's record. Combo cells map to list positions plus 1 through
 * itemText and itemCode. The value text must pass wholeNumber before a record is built.
 */
#include "alertrow.h"

#include "itemlists.h"

namespace {

QString itemText(std::uint8_t code, const QStringList &list)
{
    // In a five-item list, code 3 gives the third item, while code 0 or code 9 shows as "0" or
    // "9".
    if (code >= 1 && code <= list.size())
        return list[code - 1];
    return QString::number(code);
}

// Texts that are not list items go back as the code they show, so a code the list does not
// know survives a load and send unchanged.
std::uint8_t itemCode(const QString &text, const QStringList &list)
{
    const qsizetype position = list.indexOf(text);
    if (position >= 0)
        return std::uint8_t(position + 1);
    bool isNumber = false;
    const uint shown = text.toUInt(&isNumber, 10);
    // Only a text that starts with a digit and reads as 0 to 255 goes back as that code; anything
    // else gives 0.
    return isNumber && shown <= 255 && text.front().isDigit() ? std::uint8_t(shown) : 0;
}

std::optional<std::uint16_t> wholeNumber(const QString &text)
{
    const QString digits = text.trimmed();
    // At most five digits, so "123456" is refused here, while "99999" passes and is refused by the
    // range check below.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const uint value = digits.toUInt();
    if (value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

QString flagField(bool ticked)
{
    return ticked ? QStringLiteral("1") : QString();
}

} // namespace

AlertRow AlertRow::fromRecord(const AlertMessageRecord &record)
{
    AlertRow row;
    row.number = QString::number(record.number);
    qsizetype length = qsizetype(record.name.size());
    // A name stored as "AB" followed by five zero bytes shows as "AB"; zero bytes inside the name
    // are kept.
    while (length > 0 && record.name[std::size_t(length - 1)] == 0)
        --length;
    row.name = QString::fromLatin1(reinterpret_cast<const char *>(record.name.data()), length);
    row.parameter = itemText(record.parameter, ParameterList());
    row.clause = itemText(record.clause, ClauseList());
    row.value = QString::number(record.value);
    row.bell = record.bell;
    row.audio = record.audio;
    row.sms = record.sms;
    row.email = record.email;
    row.frequency = itemText(record.frequency, FrequencyList());
    row.softVelm = record.softVelm;
    return row;
}

bool AlertRow::isComplete() const
{
    return !number.isEmpty() && !name.isEmpty() && !parameter.isEmpty() && !clause.isEmpty() &&
           !value.isEmpty();
}

std::optional<AlertMessageRecord> AlertRow::toRecord(int message) const
{
    const auto parsedValue = wholeNumber(value);
    if (!parsedValue)
        return std::nullopt;

    AlertMessageRecord record;
    record.number = std::uint8_t(message);
    // Characters past the seventh are dropped, and a shorter name leaves zero bytes, which
    // fromRecord trims again.
    for (qsizetype i = 0; i < std::min<qsizetype>(name.size(), 7); ++i)
        record.name[std::size_t(i)] = std::uint8_t(name[i].unicode() & 0xFF);
    record.parameter = itemCode(parameter, ParameterList());
    record.clause = itemCode(clause, ClauseList());
    record.value = *parsedValue;
    record.bell = bell;
    record.audio = audio;
    record.sms = sms;
    record.email = email;
    record.frequency = itemCode(frequency, FrequencyList());
    record.softVelm = softVelm;
    return record;
}

QStringList AlertRow::fields() const
{
    // The order follows the table's columns, and the twelfth, empty field stands for the Test
    // button.
    return {number,
            name,
            parameter,
            clause,
            value,
            flagField(bell),
            flagField(audio),
            flagField(sms),
            flagField(email),
            frequency,
            flagField(softVelm),
            QString()};
}

AlertRow AlertRow::fromFields(const QStringList &fields)
{
    const auto field = [&fields](int column) {
        // QStringList::value gives an empty string for a column the line lacks, so short lines
        // still build a row.
        return fields.value(column);
    };
    const auto flag = [&field](int column) {
        return field(column) == u"1";
    };
    AlertRow row;
    row.number = field(0);
    row.name = field(1);
    row.parameter = field(2);
    row.clause = field(3);
    row.value = field(4);
    row.bell = flag(5);
    row.audio = flag(6);
    row.sms = flag(7);
    row.email = flag(8);
    row.frequency = field(9);
    row.softVelm = flag(10);
    return row;
}

const QStringList &alertTableHeader()
{
    // Built once and shared: it is the file's header line and the source of the grid's column
    // titles.
    static const QStringList header = {
        QStringLiteral("No."),         QStringLiteral("Name"),      QStringLiteral("Parameter"),
        QStringLiteral("Clause"),      QStringLiteral("Value"),     QStringLiteral("DOVIK Bell"),
        QStringLiteral("DOVIK Audio"), QStringLiteral("SMS"),       QStringLiteral("e-mail"),
        QStringLiteral("Frequency"),   QStringLiteral("Soft-VELM"), QStringLiteral("Test    "),
    };
    return header;
}
