/*
 * Checks messagesfile::encode and decode, which turn a table of text fields into comma-separated
 * bytes and back, and MessagesFile, which reads and writes such a table at one path. decode takes
 * a line limit and a field count. It returns each physical line with its number, holding either
 * its fields or nothing for a damaged line, so one bad line does not hide the rest.
 * MessagesFile::read says through problem() why a file was not read whole and sets keepsCopy().
 * The first write after such a read keeps the old bytes beside the file, under a name of its own,
 * before replacing it.
 */
#include "messagesfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using messagesfile::Line;

// Gives an empty array when the file cannot be opened, so a missing kept copy compares as empty
// rather than failing the test outright.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so each case starts from exactly these bytes; a failed write is recorded
// without stopping the test.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// The lines as "number: field|field", a damaged one as "number: damaged".
QStringList described(const QList<Line> &lines)
{
    QStringList texts;
    // A line without fields is a damaged one, so it prints as "damaged" instead of its text.
    for (const Line &line : lines) {
        texts.append(QStringLiteral("%1: %2")
                         .arg(line.number)
                         .arg(line.fields ? line.fields->join(u'|') : QStringLiteral("damaged")));
    }
    return texts;
}

// The expected bytes show the encoding rules: the byte order mark appears once at the start, and
// every line ends in CR LF. Only the empty field and fields holding a comma, a quote or a line
// break are quoted, with inner quotes doubled. Trailing spaces and non-ASCII text stay bare.
TEST(MessagesFile, fieldsAreQuotedOnlyWhenEmptyOrHoldingSeparators)
{
    const QList<QStringList> lines = {
        {"No.", "Test    "}, {"", "a,b"}, {"say \"hi\"", "two\r\nlines"}, {"Zażółć", "日本"}};
    // decode below uses a limit of 100 lines and 2 fields per line, enough for all four.
    const QByteArray bytes = messagesfile::encode(lines);
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF"
                                "No.,Test    \r\n"
                                "\"\",\"a,b\"\r\n"
                                "\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n") +
                         QString::fromUtf8("Zażółć,日本\r\n").toUtf8());
    // The quoted line break makes the third line span two.
    EXPECT_EQ(messagesfile::decode(bytes, 100, 2),
              (QList<Line>{{1, lines[0]}, {2, lines[1]}, {3, lines[2]}, {5, lines[3]}}));
}

// With 2 fields per line, "a" (one field) and "d,e,f" (three) are damaged while their neighbours
// still read. An empty line counts as damaged. An unclosed quote damages only its own line, even
// when a quote opens a later line. Invalid UTF-8 damages only the line holding it.
TEST(MessagesFile, decode_readsEveryGoodLine_andNamesTheDamagedOnes)
{
    // name labels the trace; lines holds the expected descriptions of decode's result, in order.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"CR LF, LF and CR alone",
         "a,b\r\nc,d\ne,f\rg,h",
         {"1: a|b", "2: c|d", "3: e|f", "4: g|h"}},
        {"no mark, last line without its break, only \"\"", "a,b\r\n\"\",\"\"", {"1: a|b", "2: |"}},
        {"too few and too many fields",
         "a\r\nb,c\r\nd,e,f\r\ng,h",
         {"1: damaged", "2: b|c", "3: damaged", "4: g|h"}},
        {"an empty line", "a,b\r\n\r\nc,d\r\n", {"1: a|b", "2: damaged", "3: c|d"}},
        // The open quote would take every line after it along.
        {"a quote never closed", "a,\"b\r\nc,d\r\ne,\"\"\r\n", {"1: damaged", "2: c|d", "3: e|"}},
        {"a quote closed in a later line",
         "a,\"b\r\nc,d\r\n\"x\",y\r\nf,g",
         {"1: damaged", "2: c|d", "3: x|y", "4: f|g"}},
        {"a good line break inside quotes", "\"1\r\n2\",b\rc,d", {"1: 1\r\n2|b", "3: c|d"}},
        {"not UTF-8", "a,\xFF\r\nc,d\r\n\xC3(,e", {"1: damaged", "2: c|d", "3: damaged"}},
        {"only a byte order mark", "\xEF\xBB\xBF", {}},
        // Only the file's mark goes; one that starts a field is the user's text.
        {"a byte order mark starting a field",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a,\xEF\xBB\xBF"
         "b",
         {"1: \xEF\xBB\xBF"
          "a|\xEF\xBB\xBF"
          "b"}},
        {"empty", "", {}},
    };
    // Joining both sides with '/' into one string prints every line of a failing case in one
    // message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(messagesfile::decode(c.bytes, 21, 2)).join(u'/').toStdString(),
                  c.lines.join(u'/').toStdString());
    }
}

// With a limit of 2 the third line and the unclosed quote on the fourth are never reached, so
// neither shows up as damaged.
TEST(MessagesFile, decode_stopsAtTheLimit_andKeepsNulBytes)
{
    EXPECT_EQ(described(messagesfile::decode("1\r\n2\r\n3\r\n\"unclosed", 2, 1)),
              (QStringList{"1: 1", "2: 2"}));
    // The explicit length 7 keeps the NUL byte that a C string would end at; it comes back as
    // QChar(0) inside the first field.
    const auto lines = messagesfile::decode(QByteArray("a\0b,c\r\n", 7), 21, 2);
    ASSERT_EQ(lines.size(), 1);
    ASSERT_TRUE(lines.first().fields);
    EXPECT_EQ(lines.first().fields->value(0), QString(QStringLiteral("a") + QChar(0) + u'b'));
}

TEST(MessagesFile, read_tellsWhatKeptTheFileFromBeingReadWhole)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("messages.conf");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qsizetype lines;
        const char *problem;
        bool keepsCopy;
    };
    const Case cases[] = {
        {"whole", "\xEF\xBB\xBFh,h\r\n1,a\r\n", 2, "", false},
        {"empty", "", 0, "is empty", false},
        {"damaged lines", "h,h\r\n1\r\n2,b\r\n3", 4, "Damaged lines in %1: 2, 4", true},
        {"over 1 MB", QByteArray(1024 * 1024 + 1, ' '), 0, "larger than", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        MessagesFile file(path, 21, 2);
        EXPECT_EQ(file.read().size(), c.lines);
        // %1 in the expected fragment stands for the path, so the message must name the file it is
        // about.
        EXPECT_TRUE(file.problem().contains(QString::fromLatin1(c.problem).replace("%1", path)))
            << file.problem().toStdString();
        // !*c.problem is true only for the empty fragment, so a case expecting no problem fails if
        // any message is set.
        EXPECT_EQ(file.problem().isEmpty(), !*c.problem);
        EXPECT_EQ(file.keepsCopy(), c.keepsCopy);
    }

    // A missing file reads as no lines with no problem and nothing to keep, unlike an existing
    // empty file.
    QFile::remove(path);
    MessagesFile missing(path, 21, 2);
    EXPECT_TRUE(missing.read().isEmpty());
    EXPECT_TRUE(missing.problem().isEmpty());
    EXPECT_FALSE(missing.keepsCopy());

    // Something other than a file is never written, so there is nothing to keep.
    MessagesFile folderInstead(folder.path(), 21, 2);
    // The temporary folder itself is the path here.
    EXPECT_TRUE(folderInstead.read().isEmpty());
    EXPECT_TRUE(folderInstead.problem().contains("not a regular file"));
    EXPECT_FALSE(folderInstead.keepsCopy());
}

// Two writes with nothing damaged read: the second replaces the first and no copy is kept.
TEST(MessagesFile, writeReplacesTheFile_andTellsWhyAWriteFailed)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("messages.conf");
    MessagesFile file(path, 21, 2);
    // An empty QString from write means it succeeded; any text is the reason it failed.
    EXPECT_EQ(file.write({{"old"}}), QString());
    EXPECT_EQ(file.write({{"new", ""}}), QString());
    // The file holds only the second table: the mark, then "new" and the empty field quoted.
    EXPECT_EQ(fileBytes(path), QByteArray("\xEF\xBB\xBFnew,\"\"\r\n"));
    EXPECT_TRUE(file.keptCopy().isEmpty());

    // A regular file where the folder should be: no user may write there.
    MessagesFile blocked(path + "/messages.conf", 21, 2);
    // A regular file sits where a folder is needed, so opening fails; the message is non-empty and
    // the existing file keeps its bytes.
    EXPECT_NE(blocked.write({{"x"}}), QString());
    EXPECT_EQ(fileBytes(path), QByteArray("\xEF\xBB\xBFnew,\"\"\r\n"));
}

// The copy name is "messages-damaged-", eight digits, a dash and six digits, optionally followed
// by "-" and a number, then ".conf".
TEST(MessagesFile, fileNotReadWhole_isKeptBesideItOnce_underANameOfItsOwn)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("messages.conf");
    const QByteArray damaged = "h,h\r\n1\r\n2,b\r\n";
    const QRegularExpression copyName(
        QRegularExpression::anchoredPattern(R"(messages-damaged-\d{8}-\d{6}(-\d+)?\.conf)"));

    QStringList copies;
    // Each pass opens the same damaged bytes afresh and writes twice; the second write must not
    // make a second copy or change keptCopy().
    for (int opening = 0; opening < 2; ++opening) {
        writeBytes(path, damaged);
        MessagesFile file(path, 21, 2);
        file.read();
        EXPECT_EQ(file.write({{"h", "h"}}), QString());
        EXPECT_EQ(file.write({{"h", "h"}, {"1", "a"}}), QString());
        EXPECT_EQ(QFileInfo(file.keptCopy()).absolutePath(), folder.path());
        EXPECT_TRUE(copyName.match(QFileInfo(file.keptCopy()).fileName()).hasMatch())
            << file.keptCopy().toStdString();
        // The copy holds the bytes first read, not the first write's output, so it is taken before
        // the file is replaced.
        EXPECT_EQ(fileBytes(file.keptCopy()), damaged);
        EXPECT_EQ(fileBytes(path), QByteArray("\xEF\xBB\xBFh,h\r\n1,a\r\n"));
        copies.append(file.keptCopy());
    }
    // Another opening keeps a copy of its own, even within the same second.
    EXPECT_NE(copies[0], copies[1]);
    // Exactly two copies exist, one for each opening.
    EXPECT_EQ(QDir(folder.path()).entryList({"messages-damaged-*"}, QDir::Files).size(), 2);
}

// The copy of a file only its owner may read is just as private, and a link to a file
// elsewhere is never copied in beside the settings: the table is not stored, and the message
// names the link.
TEST(MessagesFile, damagedCopy_keepsTheFilesPermissions_andIsNotMadeOfALinkLeadingOutside)
{
    // Both the owner and the user flags are set, because QFile::permissions reports the user flags
    // for the current user's own file and the comparison on the kept copy needs them.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner |
                                                   QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                                   QFileDevice::WriteUser;
    const QByteArray damaged = "h,h\r\n1\r\n";
    QTemporaryDir settings;
    const QString path = settings.filePath("messages.conf");
    writeBytes(path, damaged);
    ASSERT_TRUE(QFile::setPermissions(path, ownerOnly));
    MessagesFile file(path, 21, 2);
    file.read();
    EXPECT_EQ(file.write({{"h", "h"}}), QString());
    EXPECT_EQ(fileBytes(file.keptCopy()), damaged);
    EXPECT_EQ(QFile::permissions(file.keptCopy()), ownerOnly);

    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath("secret.conf");
    writeBytes(secret, damaged);
    ASSERT_TRUE(QFile::setPermissions(secret, ownerOnly));
    QTemporaryDir linkedSettings;
    const QString link = linkedSettings.filePath("messages.conf");
    // The link lives in its own folder and points at a private file in another folder, so anything
    // copied beside the link would move that file's content into the link's folder.
    ASSERT_TRUE(QFile::link(secret, link));
    MessagesFile linked(link, 21, 2);
    linked.read();
    const QString refused = linked.write({{"h", "h"}});
    EXPECT_TRUE(refused.contains("Cannot keep a copy of " + link + ": it is a link to " +
                                 QFileInfo(secret).canonicalFilePath()))
        << refused.toStdString();
    // Only the link remains in its folder; QDir::System also lists a link whose target is gone.
    EXPECT_EQ(QDir(linkedSettings.path()).entryList(QDir::Files | QDir::System).size(), 1);
    EXPECT_EQ(fileBytes(secret), damaged);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

} // namespace
