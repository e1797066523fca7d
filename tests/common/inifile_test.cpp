/*
 * Tests IniFile against real files in a temporary folder. Reads match section and key in any case,
 * trim blanks, drop one pair of enclosing quotes and fall back to the caller's default. Writes
 * change only the bytes of the value they set and keep line endings, byte order mark and text
 * encoding. They put a new owner-only file at the path instead of rewriting the old one. The
 * Unix-only tests cover locked files and folders, a full disk, and paths that are not a small
 * regular file; in those cases reads give defaults and writes fail with the path in errorString().
 */
#include "inifile.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <random>

#ifdef Q_OS_UNIX
#include "filesizelimit.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// ASSERT_TRUE in a helper returns only from the helper, so a failed open records a failure but the
// calling test goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives a marker text instead of an empty array when the file cannot be opened, so a missing file
// never equals an expected empty content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Each test gets a fresh temporary folder that goes away with the fixture; filePath() names a file
// in it, velm.conf unless told otherwise.
class IniFileTest : public ::testing::Test
{
protected:
    QString filePath(const QString &name = QStringLiteral("velm.conf")) const
    {
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
};

// Holds what a hand-edited file may contain: a comment, a key before any section, and blanks
// around keys, values and a section name. It also has a commented-out key, a value full of
// separators, backslashes and quotes, an '=' inside a value, the same key twice in different case,
// and an empty value.
const QByteArray HandMadeFile = "; Corvalen settings\n"
                                "orphan=before any section\n"
                                "[Aqua]\n"
                                "  Type = 2 \n"
                                "Colour=  blue  \n"
                                "; Hidden=commented out\n"
                                "[ SETTINGS ]\n"
                                "DOVIK WiFi Key=a, b;c\\d\"e\"\n"
                                "Formula=x=y\n"
                                "Language ID=3\n"
                                "language id=4\n"
                                "Empty=\n";

} // namespace

TEST_F(IniFileTest, readsHandMadeFile_withAnyLineEndingAndByteOrderMark)
{
    // AQUA finds [Aqua] and settings finds [ SETTINGS ], so case and blanks inside the brackets do
    // not matter. The orphan key lies before any section and is not part of [Aqua]. Of Language
    // ID=3 and language id=4 the first one wins. TYPE exists only in [Aqua], so asking [SETTINGS]
    // for it gives the default.
    const struct
    {
        const char *section;
        const char *key;
        const char *expected;
    } cases[] = {
        {"AQUA", "TYPE", "2"},
        {"aqua", "colour", "blue"},
        {"AQUA", "Hidden", "<default>"},
        {"AQUA", "orphan", "<default>"},
        {"settings", "dovik wifi key", "a, b;c\\d\"e\""},
        {"SETTINGS", "Formula", "x=y"},
        {"SETTINGS", "Language ID", "3"},
        {"SETTINGS", "Empty", ""},
        {"SETTINGS", "TYPE", "<default>"},
        {"VELM", "COM", "<default>"},
    };
    // Building the other forms from the LF text keeps the content the same, so any difference in
    // results comes from the line endings alone.
    const QByteArray crlf = QByteArray(HandMadeFile).replace("\n", "\r\n");
    const QByteArray cr = QByteArray(HandMadeFile).replace("\n", "\r");
    // The UTF-8 byte order mark must not spoil the first line, which is a comment.
    for (const QByteArray &bytes : {HandMadeFile, crlf, "\xEF\xBB\xBF" + crlf, cr}) {
        writeBytes(filePath(), bytes);
        const IniFile ini(filePath());
        for (const auto &c : cases) {
            EXPECT_EQ(ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                     QStringLiteral("<default>")),
                      QString::fromLatin1(c.expected))
                << c.section << "/" << c.key << " in " << bytes.toStdString();
        }
    }
}

// Only an optional sign and decimal digits, with blanks around them, count as a number.
// Hexadecimal forms, trailing letters, inner blanks, fractions, empty text and values outside int
// give the default -99. The int range is kept exactly: 2147483648 is one past the maximum and
// fails, while -2147483648 is the minimum and is read.
TEST_F(IniFileTest, readInteger_takesOnlyDecimalNumbers)
{
    const struct
    {
        const char *text;
        int expected;
    } cases[] = {
        {"42", 42},
        {" 42 ", 42},
        {"-7", -7},
        {"+5", 5},
        {"007", 7},
        {"12abc", -99},
        {"0x10", -99},
        {"$10", -99},
        {"4 2", -99},
        {"1.5", -99},
        {"", -99},
        {"2147483648", -99},
        {"-2147483648", std::numeric_limits<int>::min()},
    };
    // Each case is stored under its index as the key, so case 0 becomes 0=42 and is read back
    // under key "0".
    QByteArray bytes = "[N]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        bytes += QByteArray::number(qulonglong(i)) + "=" + cases[i].text + "\n";
    writeBytes(filePath(), bytes);

    const IniFile ini(filePath());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ini.readInteger(QStringLiteral("N"), QString::number(i), -99), cases[i].expected)
            << '"' << cases[i].text << '"';
    }
    // A key that is not there at all gives the default, just like text that is not a number.
    EXPECT_EQ(ini.readInteger(QStringLiteral("N"), QStringLiteral("Missing"), -99), -99);
}

// A file that does not exist is read as empty; both readers return the caller's default.
TEST_F(IniFileTest, missingFile_givesDefaults)
{
    const IniFile ini(filePath());
    EXPECT_EQ(ini.readString(QStringLiteral("AQUA"), QStringLiteral("TYPE"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 7), 7);
}

// Each case gives the bytes before, one writeString call and the exact bytes after; everything
// outside the value that is set must stay as it was.
TEST_F(IniFileTest, write_changesOnlyWhatItMust)
{
    // Where the key exists, its line keeps its spelling, blanks and ending, and only the first of
    // duplicate keys changes. A new key follows the last key of its section, before blank and
    // comment lines. A new section goes at the end after a blank line, except in an empty file.
    // New lines copy the file's own line ending. A value is written in Windows-1252 when the file
    // already holds such bytes and the text fits, and in UTF-8 otherwise.
    const struct
    {
        const char *name;
        QByteArray before;
        const char *section;
        const char *key;
        const char *value;
        QByteArray after;
    } cases[] = {
        {"existing key keeps its spelling, its gap, the first duplicate only and CR LF",
         "; Corvalen settings\r\n\r\n[Aqua]\r\n  Type = 1\r\nTYPE=9\r\n\r\n[VELM]\r\nCOM=x\r\n",
         "AQUA", "type", "2",
         "; Corvalen settings\r\n\r\n[Aqua]\r\n  Type = 2\r\nTYPE=9\r\n\r\n[VELM]\r\nCOM=x\r\n"},
        {"new key goes after the last key of its section",
         "[AQUA]\nTYPE=1\n\n; serial ports\n[VELM]\nCOM=x\n", "aqua", "Colour", "blue",
         "[AQUA]\nTYPE=1\nColour=blue\n\n; serial ports\n[VELM]\nCOM=x\n"},
        {"new key in an empty section goes right after its header", "[AQUA]\n[VELM]\nCOM=x\n",
         "AQUA", "TYPE", "2", "[AQUA]\nTYPE=2\n[VELM]\nCOM=x\n"},
        {"new section goes at the end of the file", "; top\n[VELM]\nCOM=x\n", "SETTINGS",
         "Language ID", "3", "; top\n[VELM]\nCOM=x\n\n[SETTINGS]\nLanguage ID=3\n"},
        {"new lines take the CR LF of the file", "[VELM]\r\nCOM=x\r\n", "AQUA", "TYPE", "1",
         "[VELM]\r\nCOM=x\r\n\r\n[AQUA]\r\nTYPE=1\r\n"},
        {"a file without a final line break stays so", "[VELM]\nCOM=x", "VELM", "COM", "y",
         "[VELM]\nCOM=y"},
        {"a key before any section is not the section's", "TYPE=5\n[AQUA]\nTYPE=1\n", "AQUA",
         "TYPE", "2", "TYPE=5\n[AQUA]\nTYPE=2\n"},
        {"byte order mark is kept", "\xEF\xBB\xBF[AQUA]\nTYPE=1\n", "AQUA", "TYPE", "2",
         "\xEF\xBB\xBF[AQUA]\nTYPE=2\n"},
        {"empty file", "", "AQUA", "TYPE", "2", "[AQUA]\nTYPE=2\n"},
        {"Windows-1252 text elsewhere stays byte for byte",
         "[DOVIK]\r\nOutput 11 Name=Pompa \xB3\xF3"
         "d\x9F\r\n[AQUA]\r\nTYPE=1\r\n",
         "AQUA", "TYPE", "2",
         "[DOVIK]\r\nOutput 11 Name=Pompa \xB3\xF3"
         "d\x9F\r\n[AQUA]\r\nTYPE=2\r\n"},
        {"every line keeps its own ending, a lone CR at the end too",
         "[AQUA]\r\nTYPE=1\nA=1\r\nB=2\r", "AQUA", "TYPE", "2", "[AQUA]\r\nTYPE=2\nA=1\r\nB=2\r"},
        {"CR alone ends a line", "[VELM]\rCOM=x\r[AQUA]\rTYPE=1\r", "AQUA", "TYPE", "2",
         "[VELM]\rCOM=x\r[AQUA]\rTYPE=2\r"},
        {"new lines take the CR of the file", "[VELM]\rCOM=x\r", "AQUA", "TYPE", "1",
         "[VELM]\rCOM=x\r\r[AQUA]\rTYPE=1\r"},
        {"a changed Windows-1252 value stays Windows-1252", "[DOVIK]\nOutput 11 Name=K\xFChlung\n",
         "DOVIK", "Output 11 Name", "K\xC3\xBChler", "[DOVIK]\nOutput 11 Name=K\xFChler\n"},
        {"a plain line of a Windows-1252 file takes Windows-1252",
         "[DOVIK]\nOutput 11 Name=K\xFChlung\nOutput 12 Name=x\n", "DOVIK", "Output 12 Name",
         "S\xC3\xBC"
         "d",
         "[DOVIK]\nOutput 11 Name=K\xFChlung\nOutput 12 Name=S\xFC"
         "d\n"},
        {"text Windows-1252 cannot hold is written in UTF-8",
         "[DOVIK]\nOutput 11 Name=K\xFChlung\n", "DOVIK", "Output 11 Name",
         "Pompa \xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         "[DOVIK]\nOutput 11 Name=Pompa \xC5\x82\xC3\xB3"
         "d\xC5\xBA\n"},
        {"a UTF-8 file takes UTF-8",
         "[S]\nA=Stra\xC3\x9F"
         "e\nB=x\n",
         "S", "B",
         "S\xC3\xBC"
         "d",
         "[S]\nA=Stra\xC3\x9F"
         "e\nB=S\xC3\xBC"
         "d\n"},
    };
    // The same path is written afresh for each case, so cases do not build on one another.
    for (const auto &c : cases) {
        writeBytes(filePath(), c.before);
        IniFile ini(filePath());
        EXPECT_TRUE(ini.writeString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                    QString::fromUtf8(c.value)))
            << c.name;
        EXPECT_EQ(readBytes(filePath()).toStdString(), c.after.toStdString()) << c.name;
        // A fresh IniFile must read the written value back as the same text, so the encoding
        // chosen on write is one the reader decodes.
        EXPECT_EQ(
            IniFile(filePath())
                .readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QString()),
            QString::fromUtf8(c.value))
            << c.name;
    }
}

// Values that other INI readers would split, comment out or trim must come back unchanged. Per the
// expected bytes, a value with leading or trailing blanks, or one that starts and ends with the
// same kind of quote, is wrapped in one extra pair of double quotes, which reading strips again.
// Other text, such as "half, is written as it is, in UTF-8 here.
TEST_F(IniFileTest, valuesWithSeparatorsQuotesAndBlanks_roundTripVerbatim)
{
    const QStringList values = {
        QStringLiteral("a, b"),         QStringLiteral("C:\\Temp\\velm"),
        QStringLiteral("x;y"),          QStringLiteral("\"quoted\""),
        QStringLiteral("50% ok"),       QStringLiteral("x=y"),
        QStringLiteral("#1 [net]"),     QString(),
        QStringLiteral("Wasserstraße"), QStringLiteral(" padded "),
        QStringLiteral("'single'"),     QStringLiteral("\"half"),
    };
    writeBytes(filePath(), "[S]\n");
    IniFile writer(filePath());
    for (qsizetype i = 0; i < values.size(); ++i)
        ASSERT_TRUE(writer.writeString(QStringLiteral("S"), QString::number(i), values[i]));
    // n is a new key, so it goes after the last key of [S].
    ASSERT_TRUE(writer.writeInteger(QStringLiteral("S"), QStringLiteral("n"), -3));

    EXPECT_EQ(readBytes(filePath()).toStdString(),
              "[S]\n0=a, b\n1=C:\\Temp\\velm\n2=x;y\n3=\"\"quoted\"\"\n4=50% ok\n5=x=y\n"
              "6=#1 [net]\n7=\n8=Wasserstra\xC3\x9F"
              "e\n9=\" padded \"\n10=\"'single'\"\n11=\"half\nn=-3\n");
    // Reading through the writer after its own writes must give the new values too, not only
    // reading through a fresh reader.
    const IniFile reader(filePath());
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_EQ(reader.readString(QStringLiteral("S"), QString::number(i), QStringLiteral("?")),
                  values[i]);
        EXPECT_EQ(writer.readString(QStringLiteral("S"), QString::number(i), QStringLiteral("?")),
                  values[i]);
    }
    EXPECT_EQ(reader.readInteger(QStringLiteral("S"), QStringLiteral("n"), 0), -3);

    // A line break would let a value plant keys of its own.
    const QByteArray before = readBytes(filePath());
    // Both a LF and a lone CR are refused with a reason, and the file keeps every byte it had.
    for (const char *value : {"x\n[AQUA]\nTYPE=9", "x\rTYPE=9"}) {
        EXPECT_FALSE(writer.writeString(QStringLiteral("S"), QStringLiteral("0"),
                                        QString::fromLatin1(value)));
        EXPECT_FALSE(writer.errorString().isEmpty());
    }
    EXPECT_EQ(readBytes(filePath()), before);
}

// Valid UTF-8 bytes are decoded as UTF-8 and other bytes as Windows-1252, so both stored forms of
// Kühlung read the same. One matching pair of single or double quotes around the trimmed value is
// removed, and blanks inside it are kept; "" gives an empty string. Mismatched quotes, a lone
// quote, a quote only at the start and quotes inside the text all stay.
TEST_F(IniFileTest, readValues_loseEnclosingQuotes_andAreDecodedAsUtf8OrWindows1252)
{
    const struct
    {
        QByteArray stored;
        QString expected;
    } cases[] = {
        {"K\xC3\xBChlung", QStringLiteral("Kühlung")},
        {"K\xFChlung", QStringLiteral("Kühlung")},
        {"\x80\x8A\x9F\xA0\xFF", QStringLiteral("€ŠŸ\u00A0ÿ")},
        {"\"a; b\"", QStringLiteral("a; b")},
        {"'single'", QStringLiteral("single")},
        {"  \" padded \"  ", QStringLiteral(" padded ")},
        {"\"\"", QString()},
        {"\"mixed'", QStringLiteral("\"mixed'")},
        {"\"", QStringLiteral("\"")},
        {"\"only at the start", QStringLiteral("\"only at the start")},
        {"say \"hi\"", QStringLiteral("say \"hi\"")},
    };
    QByteArray bytes = "[S]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        bytes += QByteArray::number(qulonglong(i)) + "=" + cases[i].stored + "\n";
    writeBytes(filePath(), bytes);

    const IniFile ini(filePath());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ini.readString(QStringLiteral("S"), QString::number(i), QStringLiteral("?"))
                      .toStdString(),
                  cases[i].expected.toStdString())
            << cases[i].stored.toStdString();
    }
}

// Random bytes surround the [AQUA] section and may hold line breaks, brackets, '=' or bytes that
// are not text, yet only TYPE's value may change.
TEST_F(IniFileTest, randomBytes_stayByteIdenticalApartFromTheChangedKey)
{
    // A fixed seed makes every run use the same bytes, so a failure repeats.
    std::mt19937 random(20240309);
    // Qt::Uninitialized skips the fill, since the loop below sets every byte.
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(random() & 0xFF);
    const QByteArray head = noise.left(noise.size() / 2);
    const QByteArray tail = noise.mid(noise.size() / 2);
    // The line break before [AQUA] makes the header start a line whatever the last byte of head
    // is.
    writeBytes(filePath(), head + "\n[AQUA]\nTYPE=1\n" + tail);

    IniFile ini(filePath());
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 2))
        << ini.errorString().toStdString();
    EXPECT_TRUE(readBytes(filePath()) == head + "\n[AQUA]\nTYPE=2\n" + tail);
}

// Writing to a path whose folders do not exist creates them. The new file uses the platform's line
// ending, CR LF on Windows and LF elsewhere, and on Unix only its owner can read and write it.
TEST_F(IniFileTest, firstWrite_createsFolderAndOwnerOnlyFile)
{
    const QString path = m_dir.filePath(QStringLiteral("new/folder/velm.conf"));
    IniFile ini(path);
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 2));
#ifdef Q_OS_WIN
    EXPECT_EQ(readBytes(path).toStdString(), "[AQUA]\r\nTYPE=2\r\n");
#else
    EXPECT_EQ(readBytes(path).toStdString(), "[AQUA]\nTYPE=2\n");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The ...User flags describe whoever runs the test rather than the file's mode bits, so they
    // are masked off before comparing.
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(path) & ~userBits, ownerOnly);
#endif
}

#ifdef Q_OS_UNIX
// A file that group and others could read before a write can be read and written only by its owner
// afterwards.
TEST_F(IniFileTest, write_makesReadableFileOwnerOnly)
{
    writeBytes(filePath(), "[AQUA]\nTYPE=1\n");
    QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
    IniFile ini(filePath());
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 2));
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(filePath()) & ~userBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The hard link still shows the old content, so the write puts a new file at the path rather than
// rewriting the old one in place.
TEST_F(IniFileTest, write_replacesFileInOneStep_oldContentStaysBehindHardLink)
{
    writeBytes(filePath(), "[AQUA]\nTYPE=1\n");
    const QString linkPath = filePath(QStringLiteral("hardlink"));
    ASSERT_EQ(
        ::link(QFile::encodeName(filePath()).constData(), QFile::encodeName(linkPath).constData()),
        0);

    IniFile ini(filePath());
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 2));
    EXPECT_EQ(readBytes(filePath()).toStdString(), "[AQUA]\nTYPE=2\n");
    EXPECT_EQ(readBytes(linkPath).toStdString(), "[AQUA]\nTYPE=1\n");
}

// A read-only file and a read-only folder must each make the write fail, with the file's path in
// errorString(), and leave the old content as it was. In the folder case the file itself stays
// writable, yet the write still fails.
TEST_F(IniFileTest, readOnlyFileOrFolder_writeFailsWithPathAndOldFileStays)
{
    const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
        writeBytes(filePath(), "[AQUA]\nTYPE=1\n");
        const QString locked = folder ? m_dir.path() : filePath();
        QFile::setPermissions(locked, readOnly);
        // A user such as root is not stopped by permission bits; the bits are restored before
        // skipping so the temporary folder can still be removed.
        if (QFileInfo(locked).isWritable()) {
            QFile::setPermissions(locked, writable);
            GTEST_SKIP() << "permissions do not apply to this user";
        }

        IniFile ini(filePath());
        EXPECT_FALSE(ini.writeInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 2));
        EXPECT_TRUE(ini.errorString().contains(filePath())) << ini.errorString().toStdString();
        QFile::setPermissions(locked, writable);
        EXPECT_EQ(readBytes(filePath()).toStdString(), "[AQUA]\nTYPE=1\n");
        // The same IniFile still reads the old value after its failed write.
        EXPECT_EQ(ini.readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 0), 1);
    }
}

// With a FileSizeLimit of room bytes in force, the write must fail as on a full disk, at 0, at 10
// and at exactly the old file's size, which the content with Colour=blue added exceeds. The reason
// must name the path and say "too large", and the old file must keep every byte.
TEST_F(IniFileTest, fullDisk_writeFailsWithPathAndReason_andOldFileStays)
{
    const QByteArray old =
        "; kept\n[AQUA]\nTYPE=1\n[DOVIK]\nOutput 11 Name=" + QByteArray(200, 'x') + "\n";
    for (const rlim_t room : {rlim_t(0), rlim_t(10), rlim_t(old.size())}) {
        SCOPED_TRACE(room);
        writeBytes(filePath(), old);
        IniFile ini(filePath());
        bool written = true;
        {
            const FileSizeLimit limit(room);
            ASSERT_TRUE(limit.active());
            written = ini.writeString(QStringLiteral("AQUA"), QStringLiteral("Colour"),
                                      QStringLiteral("blue"));
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(ini.errorString().contains(filePath())) << ini.errorString().toStdString();
        EXPECT_TRUE(ini.errorString().contains(QStringLiteral("too large")))
            << ini.errorString().toStdString();
        EXPECT_EQ(readBytes(filePath()), old);
        // Only velm.conf may be left in the folder, with no partly written file beside it.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"velm.conf"});
    }
}

// Only a regular file of at most 1 MB is read or written. A folder, a named pipe, a symbolic link
// to a pipe and a file one byte over 1 MB give the default, with the path in errorString(), and a
// write to them fails and leaves them as they were. A file of exactly 1 MB is read and written
// like any other.
TEST_F(IniFileTest, somethingElseThanASmallRegularFile_givesDefaultsAndIsNeverWritten)
{
    const QByteArray settings = "[AQUA]\nTYPE=2\n";
    // padded(n) makes exactly n bytes: the 14 bytes of settings, a ';', filler and a final '\n'.
    // For n = 1048576 that is 14 + 1 + 1048560 + 1, so the extra text is one comment line.
    const auto padded = [&](qsizetype size) {
        return settings + ";" + QByteArray(size - settings.size() - 2, 'x') + "\n";
    };
    const struct
    {
        const char *name;
        std::function<void(const QString &path)> make;
        bool readable;
    } cases[] = {
        {"folder", [](const QString &path) { QDir().mkdir(path); }, false},
        {"pipe", [](const QString &path) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
         false},
        {"link to a pipe",
         [&](const QString &path) {
             const QString pipe = path + QStringLiteral(".target");
             ::mkfifo(QFile::encodeName(pipe).constData(), 0600);
             QFile::link(pipe, path);
         },
         false},
        {"file over 1 MB", [&](const QString &path) { writeBytes(path, padded(1024 * 1024 + 1)); },
         false},
        {"file of 1 MB", [&](const QString &path) { writeBytes(path, padded(1024 * 1024)); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = filePath(QString::fromLatin1(c.name));
        c.make(path);
        const QFileInfo before(path);

        IniFile ini(path);
        EXPECT_EQ(ini.readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 0),
                  c.readable ? 2 : 0);
        EXPECT_EQ(ini.errorString().contains(path), !c.readable) << ini.errorString().toStdString();
        EXPECT_EQ(ini.writeInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 1), c.readable);

        const QFileInfo after(path);
        // The kind of entry at the path must not change: a link stays a link, a folder stays a
        // folder.
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isFile(), before.isFile());
        // Only the oversized file is both unreadable and a regular file; its unchanged size shows
        // the write did not go through.
        if (!c.readable && before.isFile()) {
            EXPECT_EQ(after.size(), before.size());
        }
    }

    // Never written to: a device outside the test's folder is only read.
    const QString endless = filePath(QStringLiteral("endless"));
    // /dev/zero never ends, so the reader must refuse it rather than read it whole, giving the
    // default and naming the path.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), endless));
    const IniFile ini(endless);
    EXPECT_EQ(ini.readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 0), 0);
    EXPECT_TRUE(ini.errorString().contains(endless)) << ini.errorString().toStdString();
}
#endif

// A regular file where a folder should be makes creating the folder fail. The write reports a
// reason and, since nothing was written, reading still gives the default.
TEST_F(IniFileTest, folderThatCannotBeMade_writeFailsWithReason)
{
    writeBytes(filePath(QStringLiteral("blocker")), "a file, not a folder");
    IniFile ini(filePath(QStringLiteral("blocker/velm.conf")));
    EXPECT_FALSE(
        ini.writeString(QStringLiteral("AQUA"), QStringLiteral("TYPE"), QStringLiteral("2")));
    EXPECT_FALSE(ini.errorString().isEmpty());
    EXPECT_EQ(ini.readString(QStringLiteral("AQUA"), QStringLiteral("TYPE"), QStringLiteral("d")),
              QStringLiteral("d"));
}

// The write through early must keep the [VELM] section that late added after early was made, so
// each write edits the file as it is at that moment. The result also shows a blank line before
// each new section.
TEST_F(IniFileTest, write_editsTheFileAsItIsNow_notAsItWasWhenOpened)
{
    writeBytes(filePath(), "; settings\n");
    IniFile early(filePath());
    IniFile late(filePath());
    ASSERT_TRUE(
        late.writeString(QStringLiteral("VELM"), QStringLiteral("COM"), QStringLiteral("x")));
    ASSERT_TRUE(
        early.writeString(QStringLiteral("AQUA"), QStringLiteral("TYPE"), QStringLiteral("2")));
    EXPECT_EQ(readBytes(filePath()).toStdString(),
              "; settings\n\n[VELM]\nCOM=x\n\n[AQUA]\nTYPE=2\n");
}
