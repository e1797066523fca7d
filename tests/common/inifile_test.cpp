#include "inifile.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class IniFileTest : public ::testing::Test
{
protected:
    QString filePath(const QString &name = QStringLiteral("velm.conf")) const
    {
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
};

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
    const QByteArray crlf = QByteArray(HandMadeFile).replace("\n", "\r\n");
    for (const QByteArray &bytes : {HandMadeFile, crlf, "\xEF\xBB\xBF" + crlf}) {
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
    QByteArray bytes = "[N]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        bytes += QByteArray::number(qulonglong(i)) + "=" + cases[i].text + "\n";
    writeBytes(filePath(), bytes);

    const IniFile ini(filePath());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ini.readInteger(QStringLiteral("N"), QString::number(i), -99), cases[i].expected)
            << '"' << cases[i].text << '"';
    }
    EXPECT_EQ(ini.readInteger(QStringLiteral("N"), QStringLiteral("Missing"), -99), -99);
}

TEST_F(IniFileTest, missingFile_givesDefaults)
{
    const IniFile ini(filePath());
    EXPECT_EQ(ini.readString(QStringLiteral("AQUA"), QStringLiteral("TYPE"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 7), 7);
}

TEST_F(IniFileTest, write_changesOnlyWhatItMust)
{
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
    };
    for (const auto &c : cases) {
        writeBytes(filePath(), c.before);
        IniFile ini(filePath());
        EXPECT_TRUE(ini.writeString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                    QString::fromLatin1(c.value)))
            << c.name;
        EXPECT_EQ(readBytes(filePath()).toStdString(), c.after.toStdString()) << c.name;
    }
}

TEST_F(IniFileTest, valuesWithSeparatorsAndQuotes_roundTripVerbatim)
{
    const QStringList values = {
        QStringLiteral("a, b"),         QStringLiteral("C:\\Temp\\velm"),
        QStringLiteral("x;y"),          QStringLiteral("\"quoted\""),
        QStringLiteral("50% ok"),       QStringLiteral("x=y"),
        QStringLiteral("#1 [net]"),     QString(),
        QStringLiteral("Wasserstraße"),
    };
    writeBytes(filePath(), "[S]\n");
    IniFile writer(filePath());
    for (qsizetype i = 0; i < values.size(); ++i)
        ASSERT_TRUE(writer.writeString(QStringLiteral("S"), QString::number(i), values[i]));
    ASSERT_TRUE(writer.writeInteger(QStringLiteral("S"), QStringLiteral("n"), -3));

    EXPECT_EQ(readBytes(filePath()).toStdString(),
              "[S]\n0=a, b\n1=C:\\Temp\\velm\n2=x;y\n3=\"quoted\"\n4=50% ok\n5=x=y\n"
              "6=#1 [net]\n7=\n8=Wasserstra\xC3\x9F"
              "e\nn=-3\n");
    const IniFile reader(filePath());
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_EQ(reader.readString(QStringLiteral("S"), QString::number(i), QStringLiteral("?")),
                  values[i]);
        EXPECT_EQ(writer.readString(QStringLiteral("S"), QString::number(i), QStringLiteral("?")),
                  values[i]);
    }
    EXPECT_EQ(reader.readInteger(QStringLiteral("S"), QStringLiteral("n"), 0), -3);
}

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
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(path) & ~userBits, ownerOnly);
#endif
}

#ifdef Q_OS_UNIX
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

TEST_F(IniFileTest, readOnlyFolder_writeFailsAndOldFileStays)
{
    writeBytes(filePath(), "[AQUA]\nTYPE=1\n");
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool folderStillWritable =
        QFile(filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly);
    if (folderStillWritable) {
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
        GTEST_SKIP() << "folder permissions do not apply to this user";
    }

    IniFile ini(filePath());
    EXPECT_FALSE(ini.writeInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 2));
    EXPECT_FALSE(ini.errorString().isEmpty());
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readBytes(filePath()).toStdString(), "[AQUA]\nTYPE=1\n");
    EXPECT_EQ(ini.readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 0), 1);
}
#endif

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
