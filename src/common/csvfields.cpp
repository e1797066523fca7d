#include "csvfields.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// Qt's long time format ends in the time zone, which the export leaves out together with the
// blanks that separate it.
QString timeFormatWithoutZone(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't') {
            result += c;
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == u't')
            ++i;
        while (!result.isEmpty() && result.back().isSpace())
            result.chop(1);
        if (result.isEmpty()) {
            while (i + 1 < format.size() && format[i + 1].isSpace())
                ++i;
        }
    }
    return result;
}

// Rounds the decimal digit string `digits` to its first `keep` digits, half away from zero.
// Returns true when the carry ran past the first digit, which then needs a leading 1.
bool roundDigits(std::string &digits, std::size_t keep)
{
    const bool up = keep < digits.size() && digits[keep] >= '5';
    digits.resize(keep, '0');
    if (!up)
        return false;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return false;
        }
        *digit = '0';
    }
    return true;
}

} // namespace

QByteArray fixedPoint(double value, int decimals)
{
    if (!std::isfinite(value))
        return QByteArray::number(value);

    char buffer[40];
    const auto converted = std::to_chars(std::begin(buffer), std::end(buffer), std::abs(value),
                                         std::chars_format::scientific);
    const std::string_view text(buffer, std::size_t(converted.ptr - buffer));
    const std::size_t exponentMark = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, exponentMark)) {
        if (c != '.')
            digits += c;
    }
    std::string_view exponentText = text.substr(exponentMark + 1);
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    // Align so that the first digit is the ones digit.
    int integerDigits = exponent + 1;
    if (integerDigits < 1) {
        digits.insert(0, std::size_t(1 - integerDigits), '0');
        integerDigits = 1;
    }
    if (roundDigits(digits, std::size_t(integerDigits + decimals))) {
        digits.insert(0, 1, '1');
        ++integerDigits;
    }

    QByteArray result;
    if (value < 0 && digits.find_first_not_of('0') != std::string::npos)
        result += '-';
    result += QByteArrayView(digits.data(), integerDigits);
    if (decimals > 0) {
        result += '.';
        result += QByteArrayView(digits.data() + integerDigits, decimals);
    }
    return result;
}

QString historyTimeText(const QDateTime &dateTime, const QLocale &locale)
{
    const QString date = locale.toString(dateTime.date(), QLocale::ShortFormat);
    if (dateTime.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(dateTime.time(), timeFormatWithoutZone(locale));
}
