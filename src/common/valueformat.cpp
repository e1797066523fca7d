/*
 * Builds number texts from the decimal digits of a double rather than from floating-point
 * arithmetic. toDecimal spells the value with 15 significant digits, and both formatters cut,
 * round and pad that digit string. formatFloat rounds the string as text at the pattern's last
 * decimal place, then trims it to the pattern's digit counts. generalFormat chooses plain or E
 * notation for formatTick, and the locale supplies only the decimal separator.
 */
#include "valueformat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr int significantDigits = 15;

// A finite value as sign, exactly `significantDigits` decimal digits and the place of the
// decimal point: value = 0.digits × 10^pointPosition.
struct Decimal
{
    bool negative = false;
    QString digits;
    int pointPosition = 0;
};

Decimal toDecimal(double value)
{
    std::array<char, 32> buffer{};
    // Precision 14 after the point gives 15 significant digits; the longest result, such as
    // "1.79769313486232e+308", is 21 characters.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                      std::chars_format::scientific, significantDigits - 1);
    // "d.ddddddddddddddde±xx"
    const QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    const qsizetype e = text.indexOf(u'e');
    Decimal decimal;
    decimal.negative = std::signbit(value);
    decimal.digits = text.left(e).remove(u'.');
    // 35.25 is written "3.52500000000000e+01": digits "352500000000000", point position 1 + 1 = 2,
    // that is 0.3525 × 10^2.
    decimal.pointPosition = text.mid(e + 1).toInt() + 1;
    return decimal;
}

// Adds one unit in the last place of a string of decimal digits; returns true when the
// carry runs out of the front (all nines).
bool incrementDigits(QString &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return false;
        }
        digits[i] = u'0';
    }
    return true;
}

bool allZeros(const QString &digits)
{
    return std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == u'0'; });
}

void removeTrailingZeros(QString &digits, qsizetype keep)
{
    qsizetype size = digits.size();
    while (size > keep && digits[size - 1] == u'0')
        --size;
    digits.truncate(size);
}

QString generalFormat(double value, const QLocale &locale)
{
    // Both 0.0 and -0.0 compare equal to zero and return here, so no "-0" appears.
    if (value == 0.0)
        return QStringLiteral("0");
    if (!std::isfinite(value))
        return QString::number(value);

    const Decimal decimal = toDecimal(value);
    const QString sign = decimal.negative ? QStringLiteral("-") : QString();
    QString digits = decimal.digits;
    removeTrailingZeros(digits, 1);

    // 1e-6 has point position -5 and becomes "1E-6"; a value of 10^15 or more has more integer
    // digits than are significant.
    if (std::fabs(value) < 1e-5 || decimal.pointPosition > significantDigits) {
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += locale.decimalPoint() + digits.mid(1);
        return sign + mantissa + u'E' + QString::number(decimal.pointPosition - 1);
    }
    // 0.0025 has digits "25" and point position -2, so two zeros follow the point.
    if (decimal.pointPosition <= 0)
        return sign + u'0' + locale.decimalPoint() + QString(-decimal.pointPosition, u'0') + digits;
    if (digits.size() <= decimal.pointPosition)
        return sign + digits + QString(decimal.pointPosition - digits.size(), u'0');
    return sign + digits.left(decimal.pointPosition) + locale.decimalPoint() +
           digits.mid(decimal.pointPosition);
}

} // namespace

QString formatFloat(const QString &pattern, double value, const QLocale &locale)
{
    if (!std::isfinite(value))
        return QString::number(value);

    const qsizetype point = pattern.indexOf(u'.');
    const QString integerPattern = point < 0 ? pattern : pattern.left(point);
    const QString fractionPattern = point < 0 ? QString() : pattern.mid(point + 1);
    const qsizetype firstZero = integerPattern.indexOf(u'0');
    // For "#0.0#": at least one integer digit, at most two decimals, at least one.
    const qsizetype minIntegerDigits = firstZero < 0 ? 0 : integerPattern.size() - firstZero;
    const qsizetype maxDecimals = fractionPattern.size();
    const qsizetype minDecimals = fractionPattern.lastIndexOf(u'0') + 1;

    // Split the decimal digits at the point, then round at the last decimal place.
    const Decimal decimal = toDecimal(value);
    const int pointPosition = decimal.pointPosition;
    QString integerDigits;
    QString fractionDigits;
    if (pointPosition <= 0) {
        fractionDigits = QString(-pointPosition, u'0') + decimal.digits;
    } else if (pointPosition >= decimal.digits.size()) {
        integerDigits = decimal.digits + QString(pointPosition - decimal.digits.size(), u'0');
    } else {
        integerDigits = decimal.digits.left(pointPosition);
        fractionDigits = decimal.digits.mid(pointPosition);
    }
    fractionDigits = fractionDigits.leftJustified(maxDecimals + 1, u'0');
    // The padding guarantees a digit after the last kept decimal; only that digit decides, so
    // rounding is half up on the magnitude.
    const bool roundUp = fractionDigits[maxDecimals] >= u'5';
    QString kept = integerDigits + fractionDigits.left(maxDecimals);
    // With "0.0", 9.96 keeps "99", which rounds to "00" with a carry out, so a "1" goes in front
    // and the text is "10.0".
    if (roundUp && incrementDigits(kept))
        kept.prepend(u'1');
    integerDigits = kept.left(kept.size() - maxDecimals);
    fractionDigits = kept.right(maxDecimals);

    // Tested before the leading zeros go; with "0.0", -0.04 keeps only "0" and loses its minus
    // sign.
    const bool isZero = allZeros(kept);
    while (integerDigits.startsWith(u'0'))
        integerDigits.remove(0, 1);
    integerDigits = integerDigits.rightJustified(minIntegerDigits, u'0');
    removeTrailingZeros(fractionDigits, minDecimals);

    QString text = (decimal.negative && !isZero) ? QStringLiteral("-") : QString();
    text += integerDigits;
    if (!fractionDigits.isEmpty())
        text += locale.decimalPoint() + fractionDigits;
    return text;
}

QString formatTick(const QString &format, double value, const QLocale &locale)
{
    QString text = format;
    // Only the first "%g" is filled; any later one stays as written.
    const qsizetype at = text.indexOf(QLatin1String("%g"));
    if (at >= 0)
        text.replace(at, 2, generalFormat(value, locale));
    return text;
}
