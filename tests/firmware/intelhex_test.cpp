#include "intelhex.h"
#include "simfirmwarefiles.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

QByteArray ff(qsizetype count)
{
    return QByteArray(count, char(0xFF));
}

// 1600 bytes sent as 16-byte records pad to 13 pages of 128, 1664 bytes, and the last 64 of them
// are 0xFF fill.
TEST(IntelHex, hundredSixteenByteRecords_giveThirteenPagesEndingInFF)
{
    const QByteArray image = sampleFirmwareImage(1600);
    const HexFile file = readIntelHex(intelHexOf(image, 16));

    ASSERT_TRUE(file.ok()) << file.error.toStdString();
    EXPECT_EQ(file.image, image);
    const QByteArray pages = padToPages(file.image, 128);
    EXPECT_EQ(pages.size(), 13 * 128);
    EXPECT_EQ(pages.last(64), ff(64));
}

TEST(IntelHex, thirtyTwoByteRecordsInAnyOrder_giveTheSameImageAsTheSixteenByteTwin)
{
    const QByteArray image = sampleFirmwareImage(1000);
    QList<QByteArray> lines = intelHexOf(image, 32, "\n").split('\n');
    // Swapping the first and sixth lines shows that records may come in any order, as long as each
    // names its own address.
    std::swap(lines[0], lines[5]);

    const HexFile sixteen = readIntelHex(intelHexOf(image, 16));
    const HexFile shuffled = readIntelHex(lines.join('\n'));

    ASSERT_TRUE(shuffled.ok()) << shuffled.error.toStdString();
    EXPECT_EQ(shuffled.image, image);
    EXPECT_EQ(shuffled.image, sixteen.image);
}

// Each text is read on its own and must give exactly the image listed.
TEST(IntelHex, recordsArePlacedAtTheirAddresses)
{
    const QByteArray low = QByteArray::fromHex("01020304");
    const struct
    {
        const char *name;
        QByteArray text;
        QByteArray image;
    } cases[] = {
        {"two short records",
         ":08000000112233445566778894\r\n:0800080099AABBCCDDEEF0016A\r\n"
         ":00000001FF\r\n",
         QByteArray::fromHex("112233445566778899AABBCCDDEEF001")},
        {"a gap is 0xFF", ":0400000001020304F2\n:020010000506E3\n:00000001FF\n",
         low + ff(12) + QByteArray::fromHex("0506")},
        {"extended linear address", ":020000040001F9\n:02000000ABCD86\n:00000001FF\n",
         ff(0x10000) + QByteArray::fromHex("ABCD")},
        {"extended segment address", ":020000021000EC\n:02000000ABCD86\n:00000001FF\n",
         ff(0x10000) + QByteArray::fromHex("ABCD")},
        {"lowercase digits and LF", ":0400000001020304f2\n:00000001ff\n", low},
        {"start addresses are skipped",
         ":0400000300000000F9\n:0400000500000000F7\n:0400000001020304F2\n:00000001FF", low},
        {"data up to 256 KB", ":020000040003F7\n:02FFFE000102FE\n:00000001FF\n",
         ff(0x3FFFE) + QByteArray::fromHex("0102")},
    };
    for (const auto &c : cases) {
        const HexFile file = readIntelHex(c.text);
        EXPECT_TRUE(file.ok()) << c.name << ": " << file.error.toStdString();
        EXPECT_EQ(file.image, c.image) << c.name;
    }
}

TEST(IntelHex, badFiles_areRefusedNamingTheLine)
{
    const struct
    {
        const char *name;
        QByteArray text;
        int line;
        const char *problem;
    } cases[] = {
        {"empty", "", 0, "the file is empty"},
        {"blank lines", "\r\n\r\n", 0, "the file is empty"},
        {"binary",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00\x00\x00",
                    10),
         1, "line 1: it does not start with ':'"},
        {"line without ':'", ":0400000001020304F2\n0400000001020304F2\n:00000001FF\n", 2,
         "line 2: it does not start with ':'"},
        {"wrong checksum", ":0400000001020304F2\r\n:020010000506E4\r\n:00000001FF\r\n", 2,
         "line 2: its checksum does not match"},
        {"odd length", ":0400000001020304F\n:00000001FF\n", 1,
         "line 1: it has an odd number of digits"},
        {"not a digit", ":04000000010G0304F2\n:00000001FF\n", 1,
         "line 1: it holds a character that is not a hexadecimal digit"},
        {"byte count", ":0500000001020304F1\n:00000001FF\n", 1,
         "line 1: its byte count says 5 data bytes but it holds 4"},
        {"too short", ":0000\n:00000001FF\n", 1, "line 1: it is too short for a record"},
        {"past 256 KB", ":020000040003F7\n:03FFFE00010203FA\n:00000001FF\n", 2,
         "line 2: its data lie past 256 KB"},
        {"far past 256 KB", ":020000040004F6\n:02000000ABCD86\n:00000001FF\n", 2,
         "line 2: its data lie past 256 KB"},
        {"overlap", ":0400000001020304F2\n:020002000708ED\n:00000001FF\n", 2,
         "line 2: its data overlap those of an earlier line"},
        {"unknown type", ":0400000001020304F2\n:00000006FA\n:00000001FF\n", 2,
         "line 2: it has the unknown record type 06"},
        {"only an end record", ":00000001FF\r\n", 0, "the file holds no data records"},
        {"no end record", ":0400000001020304F2\r\n", 0,
         "the file has no end record, so it may be cut short"},
    };
    for (const auto &c : cases) {
        const HexFile file = readIntelHex(c.text);
        EXPECT_FALSE(file.ok()) << c.name;
        EXPECT_EQ(file.errorLine, c.line) << c.name;
        EXPECT_EQ(file.error.toStdString(), c.problem) << c.name;
        EXPECT_TRUE(file.image.isEmpty()) << c.name;
    }
}

} // namespace
