/*
 * Tests formatFloat, which renders a value through a display pattern, and formatTick, which puts a
 * general-format number into literal text. Each is checked in the C locale and in German, so only
 * the decimal separator changes.
 */
#include "valueformat.h"

#include <gtest/gtest.h>

namespace {

// The C locale separates decimals with a point, German with a comma.
const QLocale point = QLocale::c();
const QLocale comma{QLocale::German, QLocale::Germany};

struct FloatCase
{
    const char *pattern;
    double value;
    const char *withPoint;
    const char *withComma;
};

TEST(FormatFloat, displayPatterns_roundHalfAwayFromZero_inTheLocalesSeparator)
{
    // Traced: "#0.0" turns 35.25 into 35.3 and -35.25 into -35.3, halves rounding away from zero.
    // "#000" pads 7 to "007" but keeps all four digits of 1234. -0.04 rounds to zero and loses its
    // sign. "#.##" gives 0.5 as ".5", with no leading digit. No thousands separator is added in
    // either locale.
    const FloatCase cases[] = {
        {"#0.0", 35.27, "35.3", "35,3"},
        {"#0.0", 35.25, "35.3", "35,3"},
        {"#0.0", -35.25, "-35.3", "-35,3"},
        {"0.000", 1.0253, "1.025", "1,025"},
        {"0.000", 1.0255, "1.026", "1,026"},
        {"#000", -120, "-120", "-120"},
        {"#000", 7, "007", "007"},
        {"#000", 1234, "1234", "1234"},
        {"#00", 8, "08", "08"},
        {"#00", 8.5, "09", "09"},
        {"0.00", 0.05, "0.05", "0,05"},
        {"#0.00", 8.2, "8.20", "8,20"},
        {"#0.00", 0.005, "0.01", "0,01"},
        {"#0.0", 999.9, "999.9", "999,9"},
        {"#0.0", 999.95, "1000.0", "1000,0"},
        {"#0.0", 0, "0.0", "0,0"},
        {"#0.0", -0.04, "0.0", "0,0"},
        {"#000", -0.4, "000", "000"},
        {"#0.0", 1e-20, "0.0", "0,0"},
        {"#0.0", 1e17, "100000000000000000.0", "100000000000000000,0"},
        {"#.##", 0.5, ".5", ",5"},
    };
    for (const FloatCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.value);
        EXPECT_EQ(formatFloat(c.pattern, c.value, point), c.withPoint);
        EXPECT_EQ(formatFloat(c.pattern, c.value, comma), c.withComma);
    }
}

struct TickCase
{
    const char *format;
    double value;
    const QLocale &locale;
    const char *expected;
};

TEST(FormatTick, generalNumberInsideTheLiteralText)
{
    // Only %g is replaced; the literal text is kept as written, so "1,0" stays even under the C
    // locale and 25 after it gives "1,025". Numbers use up to 15 significant digits:
    // 123456789012345 is printed whole, while a 16-digit value switches to an uppercase E
    // exponent. 0.1 + 0.2 prints as 0.3 because 15 digits hide the binary error. A format without
    // %g is returned as is.
    const TickCase cases[] = {
        {"1,0%g g/cm3", 25, point, "1,025 g/cm3"},
        {"1,0%g g/cm3", 25, comma, "1,025 g/cm3"},
        {"0.0%g mg/l", 5, point, "0.05 mg/l"},
        {"%g pH", 3.5, comma, "3,5 pH"},
        {"%g pH", 3.5, point, "3.5 pH"},
        {"%g mg/l", 0.25, comma, "0,25 mg/l"},
        {"%g mg/l", 0.1 + 0.2, point, "0.3 mg/l"},
        {"%g mg", 1900, point, "1900 mg"},
        {"%g mV", -50, point, "-50 mV"},
        {"%g oC", 0, comma, "0 oC"},
        {"%g", 123456789012345.0, point, "123456789012345"},
        {"%g", 1234567890123456.0, point, "1.23456789012346E15"},
        {"%g", 0.00001, point, "0.00001"},
        {"%g", 0.000001, comma, "1E-6"},
        {"%g", 0.0000015, comma, "1,5E-6"},
        {"no number", 3, point, "no number"},
    };
    for (const TickCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.value);
        EXPECT_EQ(formatTick(c.format, c.value, c.locale), c.expected);
    }
}

} // namespace
