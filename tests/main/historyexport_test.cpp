/*
 * Tests of the history export. fixedPoint formats a number with a given count of decimals, and
 * historyTimeText renders a point's time in a locale. historyCsv builds the whole semicolon file
 * with a header and 24 point lines, and saveHistoryCsv writes it to a path, filling an error text
 * on failure. The Unix-only save tests limit the file size or use pipes and links. They check that
 * failures name the path and leave an earlier file or a special file as it was.
 */
#include "historyexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#ifdef Q_OS_UNIX
#include "filesizelimit.h"

#include <sys/stat.h>
#endif

namespace {

struct FixedCase
{
    double value;
    int decimals;
    const char *expected;
};

TEST(HistoryExport, fixedPointRoundsHalfAwayFromZeroOnTheDecimalValue)
{
    // Rounding follows the decimal value: 0.15 rounds up to 0.2 although the double lies a little
    // below it, 8.125 gives 8.13, -2.25 gives -2.3, and 999.95 carries to 1000.0. A negative value
    // that rounds to zero, -0.04, prints 0.0 without a sign.
    const std::vector<FixedCase> cases = {
        {double(25.46f), 1, "25.5"},
        {double(1.0251f) * 1000 / 1000, 3, "1.025"},
        {double(8.2f), 2, "8.20"},
        {0.15, 1, "0.2"}, // the double is just below 0.15
        {8.125, 2, "8.13"},
        {-2.25, 1, "-2.3"},
        {9.96, 1, "10.0"},
        {999.95, 1, "1000.0"},
        {1234567.0, 1, "1234567.0"},
        {0.0005, 3, "0.001"},
        {0.0004, 3, "0.000"},
        {1e-7, 2, "0.00"},
        {-0.04, 1, "0.0"},
        {0.0, 3, "0.000"},
        {42.0, 0, "42"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fixedPoint(c.value, c.decimals), QByteArray(c.expected))
            << c.value << " with " << c.decimals;
}

TEST(HistoryExport, timeTextLeavesOutZoneAndMidnight)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime afternoon(QDate(2024, 3, 9), QTime(14, 5, 30));
    const QDateTime midnight(QDate(2024, 3, 9), QTime(0, 0));
    // The C locale writes the full date, while German and US English use their short date and time
    // forms. A time of exactly midnight drops the time part; one millisecond later keeps 00:00:00.
    EXPECT_EQ(historyTimeText(afternoon, QLocale::c()), "9 Mar 2024 14:05:30");
    EXPECT_EQ(historyTimeText(afternoon, german), "09.03.24 14:05:30");
    EXPECT_EQ(historyTimeText(afternoon, english), "3/9/24 2:05:30 PM");
    EXPECT_EQ(historyTimeText(midnight, german), "09.03.24");
    EXPECT_EQ(historyTimeText(midnight.addMSecs(1), QLocale::c()), "9 Mar 2024 00:00:00");
}

History oneRecordedPoint()
{
    History history;
    MeasuredValues values;
    values.Temperature = 25.46f;
    values.SaltDensity = 1.0251f;
    values.PH = 8.2f;
    values.Redox = -35;
    values.MeterOutputStates = {1, 0, 1, 0, 0, 0};
    // Every quantity is current, so all fields of the point are filled.
    recordHistoryPoint(history, values, CurrentReadings::all(),
                       QDateTime(QDate(2024, 3, 9), QTime(14, 5, 30)));
    return history;
}

QByteArray expectedFile(const QByteArray &zeroDate, const QByteArray &lastLine)
{
    // Every line, header included, ends in ';' and CRLF.
    QByteArray file =
        "Period;Temperature;Salt density;pH alkalinity;Redox poten.;Out 1;Out 2;Out 3;"
        "Out 4;Out 5;Out 6;Time;\r\n";
    for (int i = 1; i <= 23; ++i)
        file += QByteArray::number(i) + ";0.0;0.000;0.00;0;0;0;0;0;0;0;" + zeroDate + ";\r\n";
    return file + lastLine;
}

TEST(HistoryExport, oneRecordedPoint_fileInCLocale)
{
    EXPECT_EQ(
        historyCsv(oneRecordedPoint(), QLocale::c()),
        expectedFile("30 Dec 1899", "24;25.5;1.025;8.20;-35;1;0;1;0;0;0;9 Mar 2024 14:05:30;\r\n"));
}

TEST(HistoryExport, oneRecordedPoint_commaLocaleKeepsPointsInNumbers)
{
    // The German locale changes only the date texts; numbers keep '.' as the decimal point.
    EXPECT_EQ(
        historyCsv(oneRecordedPoint(), QLocale(QLocale::German, QLocale::Germany)),
        expectedFile("30.12.99", "24;25.5;1.025;8.20;-35;1;0;1;0;0;0;09.03.24 14:05:30;\r\n"));
}

TEST(HistoryExport, readingsMissingFromAPoint_leaveTheirFieldsEmpty)
{
    History history;
    MeasuredValues values;
    values.Temperature = 25.46f;
    values.PH = 8.2f;
    values.MeterOutputStates = {1, 0, 1, 0, 0, 0};
    // The meter's link was down at this point: nothing of it was current.
    recordHistoryPoint(history, values, CurrentReadings(),
                       QDateTime(QDate(2024, 3, 9), QTime(14, 5, 30)));

    // With nothing current, the point's ten value and output fields are empty; only the number 24
    // and the time remain.
    EXPECT_EQ(historyCsv(history, QLocale::c()),
              expectedFile("30 Dec 1899", "24;;;;;;;;;;;9 Mar 2024 14:05:30;\r\n"));
}

TEST(HistoryExport, missingFolder_failsNamingTheFileAndTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("missing/VELM.csv");
    QString error;
    // The missing subfolder is not created, and the error carries the path and the system's reason
    // text.
    EXPECT_FALSE(saveHistoryCsv(path, History(), QLocale::c(), &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains("No such file or directory")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// "VELM.csv" is saved in the folder Corvalen was started from, which the user may not know.
TEST(HistoryExport, relativePath_failsNamingTheWholePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString startFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QString error;
    // The current folder is restored before any expectation runs, so a failing check cannot leave
    // later tests in the temporary folder.
    const bool saved = saveHistoryCsv("missing/VELM.csv", History(), QLocale::c(), &error);
    QDir::setCurrent(startFolder);
    EXPECT_FALSE(saved);
    // canonicalPath resolves any links in the temporary folder's path, and the error is expected
    // to name that resolved form.
    EXPECT_TRUE(error.contains(QDir(dir.path()).canonicalPath() + "/missing/VELM.csv"))
        << error.toStdString();
}

#ifdef Q_OS_UNIX
TEST(HistoryExport, fullDisk_keepsTheEarlierExport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("VELM.csv");
    const QByteArray earlier = historyCsv(History(), QLocale::c());
    // Room of 0 bytes, 100 bytes and exactly the earlier file's size. The new export is longer
    // than the empty-history one, so each limit makes the save fail.
    for (const rlim_t room : {rlim_t(0), rlim_t(100), rlim_t(earlier.size())}) {
        SCOPED_TRACE(room);
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(earlier);
        }
        QString error;
        bool saved = true;
        {
            // The limit holds only for this block, so rewriting the file on the next pass and
            // reading it back run unlimited.
            const FileSizeLimit limit(room);
            ASSERT_TRUE(limit.active());
            saved = saveHistoryCsv(path, oneRecordedPoint(), QLocale::c(), &error);
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The earlier file must come through byte for byte, whatever room the failed save had.
        EXPECT_TRUE(kept.readAll() == earlier);
    }
}

TEST(HistoryExport, pipe_isNotReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath("pipe.csv");
    // A FIFO at the target and a symlink to it; saving to either must fail with the path in the
    // error.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString link = dir.filePath("link.csv");
    ASSERT_TRUE(QFile::link(pipe, link));
    for (const QString &path : {pipe, link}) {
        QString error;
        EXPECT_FALSE(saveHistoryCsv(path, History(), QLocale::c(), &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    // The FIFO is still not a regular file and the link is still a link, so neither was replaced
    // by a written file.
    EXPECT_FALSE(QFileInfo(pipe).isFile());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}
#endif

TEST(HistoryExport, existingFile_isReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("VELM.csv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // An existing 5000-byte file, far longer than the new export, must be replaced whole with
        // no tail left.
        old.write(QByteArray(5000, 'x'));
    }
    QString error;
    ASSERT_TRUE(saveHistoryCsv(path, oneRecordedPoint(), QLocale::c(), &error))
        << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), historyCsv(oneRecordedPoint(), QLocale::c()));
}

} // namespace
