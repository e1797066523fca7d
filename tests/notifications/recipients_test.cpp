/*
 * Tests RecipientRecord, the 16-byte form of one phone entry written to the controller, and
 * MessageRecipients, the phone and email lists stored in an INI file. The record tests compare
 * bytes against fixed sequences. The file tests write through IniFile and read the keys back one
 * by one.
 */
#include "inifile.h"
#include "recipients.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Spaces are removed before decoding, so expected bytes can be written in groups.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TEST(Recipients, firstPhone_isSentAsTheKnownFrame)
{
    const auto record = RecipientRecord::fromEntry({"+48123456789", true});
    EXPECT_EQ(recipientframes::writeRequest(record),
              hex("03 10 0C E4 00 08 01 01 2B 34 38 31 32 33 34 35 36 37 38 39 FF FF 7F 65"));
}

// "+48123456789012" (15 characters) keeps its first twelve; "112" is padded with nine zero bytes;
// the empty phone gives twelve zeros. In "+48 ŁÓDŹ" each character takes one byte, so the eight
// characters fill eight bytes and four zeros follow.
TEST(Recipients, phoneField_isCutToTwelve_paddedWithZeros_andEmptyIsSafe)
{
    struct Case
    {
        QString phone;
        bool active;
        const char *record;
    };
    const Case cases[] = {
        {"+48123456789012", false, "01 00 2B 34 38 31 32 33 34 35 36 37 38 39 FF FF"},
        {"112", true, "01 01 31 31 32 00 00 00 00 00 00 00 00 00 FF FF"},
        {"", false, "01 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF"},
        {QString::fromUtf8("+48 ŁÓDŹ"), false, "01 00 2B 34 38 20 41 D3 44 79 00 00 00 00 FF FF"},
    };
    for (const Case &c : cases) {
        const auto bytes = RecipientRecord::fromEntry({c.phone, c.active}).encode();
        // Only the first 16 bytes of the encoded record are compared.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bytes.data()), 16), hex(c.record))
            << c.phone.toStdString();
    }
    // Decoding drops the zero padding, giving back "112" with its active flag.
    const QByteArray stored = hex("01 01 31 31 32 00 00 00 00 00 00 00 00 00 FF FF");
    const auto decoded = RecipientRecord::decode(
        std::span(reinterpret_cast<const std::uint8_t *>(stored.constData()), 16));
    EXPECT_EQ(decoded, (RecipientRecord{true, "112"}));
}

// The file starts with an unrelated section and a stale "Enabled 3=2". Entries are numbered from 1
// in the keys, so phones[1] becomes "Phone number 2". Enabled 3 is rewritten as 0, an unset email
// is stored as an empty string, and [OTHER] survives. The written file may not be read by group or
// others.
TEST(Recipients, fileKeys_shareTheFlagNamesInBothSections_andReadBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("Recepients.conf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[OTHER]\nkeep=me\n[PHONES]\nEnabled 3=2\n");
    }
    MessageRecipients recipients;
    recipients.phones[1] = {"+48 600", true};
    recipients.emails[0] = {"a@b.pl", true};
    IniFile file(path);
    ASSERT_TRUE(recipients.write(file));

    IniFile stored(path);
    EXPECT_EQ(stored.readString("PHONES", "Phone number 2", "-"), "+48 600");
    EXPECT_EQ(stored.readInteger("PHONES", "Enabled 1", -1), 0);
    EXPECT_EQ(stored.readInteger("PHONES", "Enabled 2", -1), 1);
    EXPECT_EQ(stored.readInteger("PHONES", "Enabled 3", -1), 0);
    EXPECT_EQ(stored.readString("EMAILS", "email 1", "-"), "a@b.pl");
    EXPECT_EQ(stored.readInteger("EMAILS", "Enabled 1", -1), 1);
    EXPECT_EQ(stored.readString("EMAILS", "email 5", "-"), "");
    EXPECT_EQ(stored.readString("OTHER", "keep", "-"), "me");
    EXPECT_EQ(MessageRecipients::read(stored), recipients);
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

// Enabled 1=2 reads as not ticked, while Enabled 1=1 ticks an entry whose email key is missing. An
// entry with no keys at all equals a default Entry.
TEST(Recipients, missingKeysReadEmptyAndClear_onlyOneTicks)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("Recepients.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[PHONES]\nPhone number 1=555\nEnabled 1=2\n[EMAILS]\nEnabled 1=1\n");
    file.close();

    const MessageRecipients recipients = MessageRecipients::read(IniFile(path));
    EXPECT_EQ(recipients.phones[0], (MessageRecipients::Entry{"555", false}));
    EXPECT_EQ(recipients.emails[0], (MessageRecipients::Entry{"", true}));
    EXPECT_EQ(recipients.phones[4], MessageRecipients::Entry{});
}

} // namespace
