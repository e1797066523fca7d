#include "messagesfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(MessagesFile, fieldsAreQuotedOnlyWhenEmptyOrHoldingSeparators)
{
    const QList<QStringList> lines = {
        {"No.", "Test    "}, {"", "a,b"}, {"say \"hi\"", "two\r\nlines"}, {"Zażółć", "日本"}};
    const QByteArray bytes = messagesfile::encode(lines);
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF"
                                "No.,Test    \r\n"
                                "\"\",\"a,b\"\r\n"
                                "\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n") +
                         QString::fromUtf8("Zażółć,日本\r\n").toUtf8());
    EXPECT_EQ(messagesfile::decode(bytes, 100), lines);
}

TEST(MessagesFile, readerAcceptsMissingMarkAndBareLineFeeds_andStopsAtTheLimit)
{
    EXPECT_EQ(messagesfile::decode("a,b\nc,\"d\"\n\"\",x", 10),
              (QList<QStringList>{{"a", "b"}, {"c", "d"}, {"", "x"}}));
    // A last line without its break counts, even when it is a single empty field.
    EXPECT_EQ(messagesfile::decode("a\r\n\"\"", 10), (QList<QStringList>{{"a"}, {""}}));
    EXPECT_EQ(messagesfile::decode("1\r\n2\r\n3\r\n\"unclosed", 2),
              (QList<QStringList>{{"1"}, {"2"}}));
}

TEST(MessagesFile, hostileTexts_areRefusedOrReadWithoutHarm)
{
    EXPECT_FALSE(messagesfile::decode("", 21));
    EXPECT_FALSE(messagesfile::decode("\xEF\xBB\xBF", 21));
    EXPECT_FALSE(messagesfile::decode("a,\"b\r\nc,d\r\n", 21)); // quote never closes
    // NUL bytes and broken UTF-8 are kept as characters, not taken as ends.
    const auto lines = messagesfile::decode(QByteArray("a\0b,\xFF\r\n", 7), 21);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1);
    EXPECT_EQ(lines->first().value(0), QString(QStringLiteral("a") + QChar(0) + u'b'));
    EXPECT_EQ(lines->first().size(), 2);
}

TEST(MessagesFile, writeReplacesTheFile_andTellsWhyAWriteFailed)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("messages.conf");
    EXPECT_EQ(messagesfile::write(path, {{"old"}}), QString());
    EXPECT_EQ(messagesfile::write(path, {{"new", ""}}), QString());
    EXPECT_EQ(fileBytes(path), QByteArray("\xEF\xBB\xBFnew,\"\"\r\n"));

    // A regular file where the folder should be: no user may write there.
    EXPECT_NE(messagesfile::write(path + "/messages.conf", {{"x"}}), QString());
    EXPECT_EQ(fileBytes(path), QByteArray("\xEF\xBB\xBFnew,\"\"\r\n"));
}

TEST(MessagesFile, readTellsWhyAFileWasNotUsed)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("messages.conf");
    EXPECT_FALSE(messagesfile::read(path, 21).lines);
    EXPECT_TRUE(messagesfile::read(path, 21).problem.isEmpty()); // simply missing

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(messagesfile::read(path, 21).problem.isEmpty());

    EXPECT_FALSE(messagesfile::read(folder.path(), 21).problem.isEmpty()); // not a file
}

} // namespace
