#pragma once

#include <QLocale>
#include <QString>

// Number texts shown to the user. Both functions put the locale's decimal separator where
// the number has one and copy everything else as written.

// Formats `value` by a picture pattern such as "#0.0" or "0.000": '0' is a digit always
// written, '#' a digit written only when it is significant, '.' the place of the decimal
// separator. The value is rounded half away from zero on its decimal digits (35.25 gives
// "35.3"), and a value that rounds to zero has no minus sign. The patterns carry no group
// separators, literals or sections, so none are supported.
QString formatFloat(const QString &pattern, double value, const QLocale &locale);

// Fills the first "%g" of `format` with `value` in general format: up to 15 significant
// digits, no trailing zeros, scientific notation only for very small or very large values.
// The rest of the text is copied literally, so "1,0%g g/cm3" with 25 reads "1,025 g/cm3".
QString formatTick(const QString &format, double value, const QLocale &locale);
