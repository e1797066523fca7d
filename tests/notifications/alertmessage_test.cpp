/*
 * Checks the conversion between alert message table rows and the controller's fixed-size records,
 * and the read and write request frames built around them. A row of text fields and flags becomes
 * a record through toRecord, a record encodes to bytes and decodes back, and alertframes wraps
 * records into requests whose register steps by 20 per message. Expectations are written as spaced
 * hex text turned into bytes, so each one reads as the frame it must equal. The cases cover
 * unknown list codes, flag bytes other than 0 or 1, the range of the value, name truncation, and
 * the comma-field form of a row.
 */
#include "alertmessage.h"
#include "alertrow.h"
#include "alertrows.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    // Spaces only separate bytes for readability and are removed before fromHex, so "03 10"
    // becomes the two bytes 0x03 0x10.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray bytesOf(const auto &array)
{
    // Copies any contiguous container into a QByteArray for comparison with hex(); size() counts
    // elements, so the elements must be one byte wide.
    return QByteArray(reinterpret_cast<const char *>(array.data()), qsizetype(array.size()));
}

AlertMessageRecord decoded(const char *text)
{
    const QByteArray bytes = hex(text);
    return AlertMessageRecord::decode(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size()));
}

TEST(AlertMessage, heatRow_isSentAsTheKnownFrame)
{
    const auto record = heatRow().toRecord(1);
    ASSERT_TRUE(record);
    EXPECT_EQ(alertframes::writeRequest(*record),
              hex("03 10 0E 74 00 0A 01 48 65 61 74 20 30 31 01 03 FA 00 01 00 01 00 03 00 4E 20"));
}

TEST(AlertMessage, requestsAddressMessagesFrom3700InStepsOf20)
{
    EXPECT_EQ(bytesOf(alertframes::readRequest(1)), hex("03 03 0E 74 00 0A 86 DD"));
    EXPECT_EQ(bytesOf(alertframes::readRequest(20)), hex("03 03 0F F0 00 0A C7 08"));
    AlertMessageRecord last;
    last.number = 20;
    EXPECT_EQ(alertframes::writeRequest(last).mid(0, 7), hex("03 10 0F F0 00 0A 14"));
}

TEST(AlertMessage, recordFields_decodeLowByteFirst_andFlagsOnlyFromOne)
{
    // Traced: number 0x03, seven name bytes, parameter 0x11 = 17, clause 0x02, value 0x70 0x11
    // read low byte first as 0x1170 = 4464, then bell 0x01, audio 0x02, sms 0x00, email 0x01,
    // frequency 0x08, the soft flag 0x01, and two trailing bytes.
    const auto record = decoded("03 50 75 6D 70 31 00 00 11 02 70 11 01 02 00 01 08 01 FF FF");
    EXPECT_EQ(record.number, 3);
    EXPECT_EQ(bytesOf(record.name), hex("50 75 6D 70 31 00 00"));
    EXPECT_EQ(record.parameter, 17);
    EXPECT_EQ(record.clause, 2);
    EXPECT_EQ(record.value, 4464);
    EXPECT_TRUE(record.bell);
    EXPECT_FALSE(record.audio); // 2 is not set
    EXPECT_FALSE(record.sms);
    EXPECT_TRUE(record.email);
    EXPECT_EQ(record.frequency, 8);
    EXPECT_TRUE(record.softVelm);
    // Encoding gives 18 bytes without the trailing pair, and writes the audio byte as 0x00 because
    // only 0x01 counted as set.
    EXPECT_EQ(bytesOf(record.encode()),
              hex("03 50 75 6D 70 31 00 00 11 02 70 11 01 00 00 01 08 01"));
}

TEST(AlertMessage, loadedRow_showsListTexts_andSendsBackTheSameBytes)
{
    const char *bytes = "05 50 75 6D 70 31 00 00 0E 01 70 11 00 01 01 00 06 00 00 00";
    const AlertRow row = AlertRow::fromRecord(decoded(bytes));
    EXPECT_EQ(row.number, "5");
    EXPECT_EQ(row.name, "Pump1"); // the two zero bytes are not shown
    EXPECT_EQ(row.parameter, "NO3 - Nitrates");
    EXPECT_EQ(row.clause, "< lower");
    EXPECT_EQ(row.value, "4464");
    EXPECT_EQ(row.frequency, "~1 hour");
    EXPECT_TRUE(row.audio && row.sms && !row.bell && !row.email && !row.softVelm);

    const auto sent = row.toRecord(5);
    ASSERT_TRUE(sent);
    // first(18) because encode yields 18 bytes while the decoded input had 20.
    EXPECT_EQ(bytesOf(sent->encode()), hex(bytes).first(18));
}

TEST(AlertMessage, codesOutsideTheLists)
{
    struct Case
    {
        std::uint8_t code;
        const char *frequency;
    };
    // Frequency codes outside 1 to 8 show as their number and go back unchanged.
    for (const Case c :
         {Case{0, "0"}, Case{1, "disabled"}, Case{8, "~1 day"}, Case{9, "9"}, Case{255, "255"}}) {
        AlertMessageRecord record;
        record.frequency = c.code;
        const AlertRow row = AlertRow::fromRecord(record);
        // The code is streamed as int so that a failing case prints its number rather than a raw
        // character.
        EXPECT_EQ(row.frequency, c.frequency) << int(c.code);
        const auto sent = row.toRecord(1);
        ASSERT_TRUE(sent);
        // Whatever text was shown, list entry or digits, must parse back to the same code.
        EXPECT_EQ(sent->frequency, c.code);
    }

    // Parameter and clause codes the lists do not know show as their number and go back.
    AlertMessageRecord odd;
    odd.parameter = 18;
    odd.clause = 0;
    const AlertRow row = AlertRow::fromRecord(odd);
    EXPECT_EQ(row.parameter, "18");
    EXPECT_EQ(row.clause, "0");
    const auto sent = row.toRecord(1);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->parameter, 18);
    EXPECT_EQ(sent->clause, 0);

    // Any other text outside the list is code 0.
    AlertRow typed = heatRow();
    typed.parameter = "Temperature";
    typed.clause = "+3";
    // Unknown text does not make toRecord fail the way a bad value does; each call still yields a
    // record.
    EXPECT_EQ(typed.toRecord(1)->parameter, 0);
    EXPECT_EQ(typed.toRecord(1)->clause, 0);
}

TEST(AlertMessage, valueMustBeAWholeNumberUpTo65535)
{
    struct Case
    {
        const char *text;
        std::optional<std::uint16_t> sent;
    };
    for (const Case c :
         {Case{"0", 0}, Case{"65535", 65535}, Case{" 42 ", 42}, Case{"65536", std::nullopt},
          Case{"70000", std::nullopt}, Case{"-1", std::nullopt}, Case{"2.5", std::nullopt},
          Case{"abc", std::nullopt}, Case{"+7", std::nullopt}}) {
        AlertRow row = heatRow();
        row.value = c.text;
        const auto record = row.toRecord(1);
        // A refused value makes toRecord return nothing for the whole row; surrounding spaces are
        // accepted (" 42 " gives 42), but a sign, a fraction or anything above 65535 is not.
        EXPECT_EQ(record ? std::optional(record->value) : std::nullopt, c.sent) << c.text;
    }
}

TEST(AlertMessage, longNamesAreCut_andWideCharactersKeepTheirLowByte)
{
    AlertRow row = heatRow();
    row.name = QString::fromUtf8("Ä€bcdefghij"); // Ä is 0xC4, € is U+20AC
    // Seven name bytes are kept, each the low byte of one UTF-16 unit: U+00C4 gives 0xC4 and
    // U+20AC gives 0xAC, then b to f, and the rest of the text is cut.
    EXPECT_EQ(bytesOf(row.toRecord(1)->name), hex("C4 AC 62 63 64 65 66"));
}

TEST(AlertMessage, rowFields_keepTheFlags_andReadBack)
{
    AlertRow row = heatRow();
    row.softVelm = true;
    const QStringList fields = row.fields();
    // fields() gives twelve strings in column order, writing each flag as "1" or empty, with an
    // empty last column.
    EXPECT_EQ(fields, (QStringList{"1", "Heat 01", "T - Temperature", "> higher", "250", "1", "",
                                   "1", "", "~5 min", "1", ""}));
    EXPECT_EQ(AlertRow::fromFields(fields), row);

    // Fields written without flags, or holding anything but "1", read as clear.
    AlertRow cleared = AlertRow::fromFields(
        {"1", "Heat 01", "T - Temperature", "> higher", "250", "", "yes", "", "0", "~5 min"});
    EXPECT_FALSE(cleared.bell || cleared.audio || cleared.sms || cleared.email || cleared.softVelm);
    // isComplete does not depend on the flags; clearing only the value makes the row incomplete.
    EXPECT_TRUE(cleared.isComplete());
    cleared.value.clear();
    EXPECT_FALSE(cleared.isComplete());
}

} // namespace
