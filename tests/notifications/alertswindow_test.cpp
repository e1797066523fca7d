/*
 * Drives the alert messages window end to end on a WindowRig: a folder holding messages.conf, a
 * simulated LAN controller on a virtual clock, a poller the window pauses while a command runs,
 * and a list collecting the errors the window reports. Offline cases check the table file: a
 * byte-order mark and fixed header, twenty rows, tolerance of damaged, odd or oversized files, and
 * the byte-for-byte copy kept before such a file is overwritten. The online fixture stores raw
 * records in the simulator and checks the requests that load and send make, their timing, where
 * they stop and the error lines they leave. Commands run asynchronously, so a test triggers an
 * action and then advances the clock until polling resumes.
 */
#include "alertrows.h"
#include "alertswindow.h"
#include "programmegrid.h"
#include "trafficlog.h"
#include "windowrig.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#ifdef Q_OS_UNIX
#include "filesizelimit.h"
#endif

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The header line of the file, and a line of twelve empty fields.
const QByteArray header = "No.,Name,Parameter,Clause,Value,DOVIK Bell,DOVIK Audio,SMS,e-mail,"
                          "Frequency,Soft-VELM,Test    \r\n";
// Each of the twelve columns is written as "" when empty, so an empty row is a line of quoted
// empty strings rather than bare commas.
const QByteArray emptyLine = "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
// The UTF-8 byte-order mark that begins every file the window writes.
const QByteArray bom = "\xEF\xBB\xBF";

// The line of message k as the window writes it: named "Alarm" and its number in two digits.
QByteArray messageLine(int k)
{
    // Set flags are written as 1 and clear ones as quoted empty strings; the second arg pads k to
    // two digits, so k = 5 gives "5,Alarm05,...".
    return QStringLiteral("%1,Alarm%2,T - Temperature,> higher,250,1,\"\",1,\"\",~5 min,\"\",\"\"")
        .arg(k)
        .arg(k, 2, 10, QChar(u'0'))
        .toUtf8();
}

// The lines of a file holding messages 1 to 20 (header first), without their line ends.
QList<QByteArray> twentyMessages()
{
    // chopped(2) drops the CRLF so that joined() can apply whichever line ending a test needs.
    QList<QByteArray> lines = {header.chopped(2)};
    for (int k = 1; k <= 20; ++k)
        lines.append(messageLine(k));
    return lines;
}

QByteArray joined(const QList<QByteArray> &lines, const QByteArray &ending)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + ending;
    return bytes;
}

// Twenty messages whose fifth (line 6 of the file) lost a comma.
QByteArray fifthMessageMissingAComma()
{
    QList<QByteArray> lines = twentyMessages();
    // lines[5] is message 5 because lines[0] is the header; without the comma, "Alarm05" merges
    // with the next field and the line holds eleven fields.
    lines[5].replace("Alarm05,", "Alarm05");
    return bom + joined(lines, "\r\n");
}

class AlertsWindow : public testing::Test
{
protected:
    AlertMessagesWindow *open()
    {
        // Parented to the rig's main window; tests delete it themselves before opening another on
        // the same rig.
        window = new AlertMessagesWindow(rig.context(), &rig.mainWindow);
        return window;
    }
    // Actions are looked up by object name, so these names must match the window's actions
    // exactly.
    void trigger(const char *action) { window->findChild<QAction *>(action)->trigger(); }
    // Runs the command a click started to its end: polling is held off until then.
    void runCommand()
    {
        // The poller stays paused while a command holds the link, so its resuming marks the
        // command's end; runUntil advances virtual time and fails the expectation if nothing more
        // can happen first.
        EXPECT_TRUE(rig.sim.clock.runUntil([this] { return !rig.poller.paused(); }));
    }
    QString status() const { return window->findChild<QLabel *>("StatusLine")->text(); }
    std::string name(int row) const { return window->rowAt(row).name.toStdString(); }
    static std::string expectedName(int row)
    {
        // Rows count from 0 and messages from 1: row 4 expects "Alarm05".
        return QStringLiteral("Alarm%1").arg(row + 1, 2, 10, QChar(u'0')).toStdString();
    }
    // The copies kept beside "messages.conf".
    QStringList keptCopies() const
    {
        // Counting copies that match messages-damaged-*.conf shows whether a save or load kept
        // one.
        return QDir(rig.folder.path()).entryList({"messages-damaged-*.conf"}, QDir::Files);
    }
    // A default AlertRow is the empty row, so this compares every field, the flags included.
    bool rowIsEmpty(int row) const { return window->rowAt(row) == AlertRow{}; }

    WindowRig rig;
    QPointer<AlertMessagesWindow> window;
};

TEST_F(AlertsWindow, withoutAFile_opensEmpty_andSaveWritesTheHeaderAndTwentyEmptyLines)
{
    open();
    EXPECT_EQ(window->grid()->rowCount(), 20);
    // The twelfth header keeps its trailing spaces, exactly as they appear in the file's header
    // line.
    EXPECT_EQ(window->grid()->horizontalHeaderItem(11)->text(), "Test    ");
    EXPECT_TRUE(rowIsEmpty(0) && rowIsEmpty(19));
    EXPECT_TRUE(status().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Form15");

    trigger("Save");
    // Even with no file, saving writes the mark, the header and twenty empty lines.
    EXPECT_EQ(rig.readFile("messages.conf"), bom + header + emptyLine.repeated(20));
}

TEST_F(AlertsWindow, valueCell_refusesNumbersBeyond65535WhileTyping_andSaysSo)
{
    open()->show();
    ProgrammeGrid &grid = *window->grid();
    const int value = 4;
    grid.setCurrentCell(0, value);
    grid.editItem(grid.item(0, value));
    auto *editor = qobject_cast<QLineEdit *>(grid.indexWidget(grid.model()->index(0, value)));
    ASSERT_NE(editor, nullptr);

    // The editor refuses the keystroke that would make 70000, keeps 7000, and shows a note that
    // names the range.
    QTest::keyClicks(editor, QStringLiteral("70000"));

    EXPECT_EQ(editor->text(), "7000");
    const auto *note = grid.viewport()->findChild<QLabel *>(QStringLiteral("RefusedInputNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("0 to 65535")));
}

TEST_F(AlertsWindow, flagsSurviveSavingAndReopening_andAddedRowsAreDropped)
{
    open();
    window->showRow(0, heatRow());
    trigger("AddNew");
    trigger("AddNew");
    EXPECT_EQ(window->grid()->rowCount(), 22);
    EXPECT_EQ(window->grid()->text(21, 0), "22");
    trigger("Save");
    const QByteArray saved = rig.readFile("messages.conf");
    // 23 line ends are the header plus all 22 rows, so added rows are saved; reopening still shows
    // twenty rows, so rows past the twentieth are dropped on reading.
    EXPECT_EQ(saved.count("\r\n"), 23);
    EXPECT_TRUE(saved.contains(
        "1,Heat 01,T - Temperature,> higher,250,1,\"\",1,\"\",~5 min,\"\",\"\"\r\n"));
    delete window;

    open();
    EXPECT_EQ(window->grid()->rowCount(), 20);
    EXPECT_EQ(window->rowAt(0), heatRow());
}

TEST_F(AlertsWindow, unusableFiles_openEmptyWithAStatusLine_andNeverCrash)
{
    // Header plus ten thousand empty lines: far more than twenty rows, yet the file is read
    // without a status line.
    const QByteArray hundredsOfLines = (header + emptyLine.repeated(10000));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool read;
    };
    // read tells whether the file is taken silently; for every other case the status line must be
    // set and row 0 stay empty.
    const Case cases[] = {
        {"empty", "", false},
        {"unbalanced quotes", bom + header + "1,\"Heat,T\r\n", false},
        {"wrong field count", bom + header + "1,2,3\r\n", false},
        {"NUL bytes", bom + header + QByteArray("1,Na\0me,,,,,,,,,,\r\n", 19), true},
        {"no mark, bare line feeds", "No.,a,b,c,d,e,f,g,h,i,j,k\n7,Pump1,,,,1,,,,,,\n", true},
        {"ten thousand lines", hundredsOfLines, true},
        {"binary", QByteArray(4096, '\xFF'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.writeFile("messages.conf", c.bytes);
        open();
        EXPECT_EQ(window->grid()->rowCount(), 20);
        EXPECT_EQ(status().isEmpty(), c.read);
        if (!c.read) {
            EXPECT_TRUE(rowIsEmpty(0));
        }
        delete window;
    }
    // No mark, LF endings and any header text still read: the first data line fills row 0 whatever
    // its number, and its sixth field, 1, sets the bell.
    rig.writeFile("messages.conf", "No.,a,b,c,d,e,f,g,h,i,j,k\n7,Pump1,,,,1,,,,,,\n");
    open();
    EXPECT_EQ(window->rowAt(0).name, "Pump1");
    EXPECT_TRUE(window->rowAt(0).bell);
}

TEST_F(AlertsWindow, partlyDamagedFile_showsEveryGoodRow_andNamesTheBadLine)
{
    struct Case
    {
        const char *name;
        QByteArray from;
        QByteArray to;
    };
    const Case cases[] = {
        {"a comma missing", "Alarm05,", "Alarm05"},
        {"an extra field", "Alarm05,", "Alarm05,x,"},
        // Its quote swallows the lines after it, which are still read on their own.
        {"a quote never closed", "5,Alarm05", "5,\"Alarm05"},
        {"not UTF-8", "Alarm05", "Alarm\xE9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> lines = twentyMessages();
        lines[5].replace(c.from, c.to);
        rig.writeFile("messages.conf", bom + joined(lines, "\r\n"));
        open();
        for (int row = 0; row < 20; ++row) {
            // Only row 4 (message 5) is left empty; every other row keeps its name.
            if (row == 4) {
                EXPECT_TRUE(rowIsEmpty(row));
            } else {
                EXPECT_EQ(name(row), expectedName(row)) << row;
            }
        }
        // The bell of row 5 shows that message 6 was read in full, not only its name.
        EXPECT_TRUE(window->rowAt(5).bell);
        EXPECT_TRUE(status().contains("Damaged lines in " + rig.filePath("messages.conf") + ": 6."))
            << status().toStdString();
        delete window;
    }
}

TEST_F(AlertsWindow, crLfAndCrAlone_allEndALine)
{
    // Each pass writes one line ending throughout and expects all twenty messages with no status
    // line.
    for (const QByteArray ending : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(ending.toHex().toStdString());
        rig.writeFile("messages.conf", bom + joined(twentyMessages(), ending));
        open();
        for (int row = 0; row < 20; ++row)
            EXPECT_EQ(name(row), expectedName(row)) << row;
        EXPECT_TRUE(status().isEmpty()) << status().toStdString();
        delete window;
    }
    QList<QByteArray> lines = twentyMessages();
    QByteArray mixed = bom;
    for (qsizetype i = 0; i < lines.size(); ++i)
        mixed += lines[i] + QList<QByteArray>{"\r", "\n", "\r\n"}[i % 3];
    rig.writeFile("messages.conf", mixed);
    open();
    EXPECT_EQ(name(19), "Alarm20");
    trigger("Save");
    // A mixed-ending file that was read whole is not treated as damaged: saving keeps no copy and
    // rewrites every line with CRLF.
    EXPECT_TRUE(keptCopies().isEmpty());
    EXPECT_EQ(rig.readFile("messages.conf"), bom + joined(twentyMessages(), "\r\n"));
}

// Saving and loading write the table to the file: a file that was not read whole is kept
// beside it first, byte for byte, and the window says where.
TEST_F(AlertsWindow, fileNotReadWhole_isKeptBesideIt_beforeSaveOrLoadReplacesIt)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *action;
        bool rowsRead;
    };
    // The twenty messages followed by 1 MiB of spaces, so the file goes over the size limit and no
    // rows are read from it.
    const QByteArray tooLarge =
        bom + joined(twentyMessages(), "\r\n") + QByteArray(1024 * 1024, ' ');
    const Case cases[] = {
        {"damaged line, Save", fifthMessageMissingAComma(), "Save", true},
        {"damaged line, Load without a link", fifthMessageMissingAComma(), "LoadFromDOVIK", true},
        {"over 1 MB, Save", tooLarge, "Save", false},
        {"over 1 MB, Load without a link", tooLarge, "LoadFromDOVIK", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = rig.writeFile("messages.conf", c.bytes);
        open();
        // The status already mentions a copy on opening, before any action runs.
        EXPECT_TRUE(status().contains("copy")) << status().toStdString();
        trigger(c.action);
        runCommand();

        ASSERT_EQ(keptCopies().size(), 1);
        const QString copy = keptCopies().constFirst();
        // The copy holds the original bytes exactly, whether the file was damaged or too large.
        EXPECT_TRUE(rig.readFile(copy) == c.bytes);
        const QByteArray written = rig.readFile("messages.conf");
        EXPECT_TRUE(written.startsWith(bom + header));
        // Message 4, an empty line in place of damaged message 5, then message 6 appear only when
        // rows were read; the oversized file leaves every row empty.
        EXPECT_EQ(written.contains(messageLine(4) + "\r\n" + emptyLine + messageLine(6)),
                  c.rowsRead);
        EXPECT_TRUE(status().contains(rig.filePath(copy))) << status().toStdString();
        // The file now holds the table this window wrote: it is not kept again.
        trigger("Save");
        EXPECT_EQ(keptCopies().size(), 1);
        delete window;
        // Copy and file are removed so the next case starts clean and finds exactly one copy.
        QFile::remove(rig.filePath(copy));
        QFile::remove(path);
    }
    // The two load cases run without a LAN connection and each adds one error; the saves add none.
    EXPECT_EQ(rig.errors.size(), 2); // the loads found no link
}

#ifdef Q_OS_UNIX
TEST_F(AlertsWindow, copyThatCannotBeKept_leavesTheFileAsItWas)
{
    // Lines past the twentieth message are dropped, so the table written is far smaller.
    const QByteArray damaged = fifthMessageMissingAComma() + QByteArray(4000, ' ');
    rig.writeFile("messages.conf", damaged);
    open();
    {
        // The damaged file is over 4000 bytes while the limit is 2000, so keeping its copy cannot
        // succeed; the save must then leave messages.conf as it was and report one error naming
        // it.
        const FileSizeLimit limit(2000);
        ASSERT_TRUE(limit.active());
        trigger("Save");
    }
    EXPECT_TRUE(rig.readFile("messages.conf") == damaged);
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors.front().contains(rig.filePath("messages.conf")))
        << rig.errors.front().toStdString();
    EXPECT_TRUE(keptCopies().isEmpty());
}
#endif

class AlertsWindowOnline : public AlertsWindow
{
protected:
    // Every online test starts connected; the link-down test disconnects afterwards.
    void SetUp() override { rig.connectLan(); }

    // Stores raw record bytes as message `message` in the simulated controller.
    void store(int message, const QByteArray &record)
    {
        // A write request for message 1 (register 3700, ten registers) is the template; bytes 2
        // and 3 are then replaced with the message's register, high byte first.
        QByteArray frame = hex("03 10 0E 74 00 0A");
        // Message 2 gives 3720 (0x0E88), message 3 gives 3740 (0x0E9C).
        const int reg = 3700 + 20 * (message - 1);
        frame[2] = char(reg >> 8);
        frame[3] = char(reg & 0xFF);
        // Two zero bytes follow the record, then setCrc sets the CRC over the whole frame.
        frame += record + QByteArray(2, '\0');
        modbus::setCrc(frame);
        rig.sim.lan->write(frame);
        // The simulator answers on the virtual clock, so 500 ms lets it store the record; its
        // reply and the write log are then cleared so that tests see only the window's traffic.
        rig.sim.clock.advance(500);
        rig.sim.lan->clearInput();
        rig.sim.lan->clearWrites();
    }
};

TEST_F(AlertsWindowOnline, load_fillsEveryMessage_thenAnEditedMessageComesBackAfterSending)
{
    store(2, hex("02 50 75 6D 70 31 00 00 0E 01 70 11 00 01 01 00 09 00"));
    open();
    const std::int64_t start = rig.sim.clock.elapsedMs();
    trigger("LoadFromDOVIK");
    runCommand();
    // Each read ends at its reply, and the next request follows after the silent interval.
    EXPECT_EQ(rig.sim.clock.elapsedMs() - start, 136);
    EXPECT_EQ(rig.sim.lan->writes().size(), 20u);
    // The first and last reads are those for messages 1 and 20, the same frames the record tests
    // check.
    EXPECT_EQ(rig.sim.lan->writes().front().bytes, hex("03 03 0E 74 00 0A 86 DD"));
    EXPECT_EQ(rig.sim.lan->writes().back().bytes, hex("03 03 0F F0 00 0A C7 08"));
    // The test stored no message 1, so this row comes from what the simulator already holds.
    EXPECT_EQ(window->rowAt(0).name, "Temp Hi");
    EXPECT_TRUE(window->rowAt(0).bell && window->rowAt(0).sms);
    const AlertRow pump = window->rowAt(1);
    EXPECT_EQ(pump.name, "Pump1");
    EXPECT_EQ(pump.parameter, "NO3 - Nitrates");
    EXPECT_EQ(pump.value, "4464");
    // Frequency code 9 is outside the list and so shows as its number.
    EXPECT_EQ(pump.frequency, "9");
    EXPECT_TRUE(pump.audio && pump.sms);
    EXPECT_EQ(window->rowAt(19).number, "20");
    // Once the load ends, polling and refreshing are both off and the progress display is hidden.
    EXPECT_FALSE(rig.poller.polling() || rig.poller.refreshing());
    EXPECT_FALSE(rig.progress.isVisible());

    window->showRow(0, heatRow());
    rig.sim.lan->clearWrites();
    trigger("SentToDOVIK");
    runCommand();
    // The other messages have no name in the simulator, so their rows are not complete.
    ASSERT_EQ(rig.sim.lan->writes().size(), 2u);
    EXPECT_EQ(rig.sim.lan->writes().front().bytes,
              hex("03 10 0E 74 00 0A 01 48 65 61 74 20 30 31 01 03 FA 00 01 00 01 00 03 00 4E 20"));
    // The controller's registers from 3700 now hold the 18 record bytes of the heat row.
    EXPECT_EQ(rig.sim.controller.read(3700, 10)->first(18),
              hex("01 48 65 61 74 20 30 31 01 03 FA 00 01 00 01 00 03 00"));
    // The loaded message goes back unchanged, its unknown frequency code too.
    EXPECT_EQ(rig.sim.controller.read(3720, 10)->first(18),
              hex("02 50 75 6D 70 31 00 00 0E 01 70 11 00 01 01 00 09 00"));
    EXPECT_TRUE(rig.errors.isEmpty());

    delete window;
    open();
    trigger("LoadFromDOVIK");
    runCommand();
    // A new window loading again gets the sent row back as heatRow exactly.
    EXPECT_EQ(window->rowAt(0), heatRow());
}

TEST_F(AlertsWindowOnline, load_stopsAtAReplyForAnotherMessage)
{
    // Message 3's stored record begins with the number byte 4, so its reply reads as the answer
    // for another message.
    store(3, hex("04 00 00 00 00 00 00 00 01 01 00 00 00 00 00 00 01 00"));
    open();
    window->showRow(2, heatRow());
    trigger("LoadFromDOVIK");
    runCommand();
    // Three reads: messages 1 and 2 fill their rows, the third reply is refused, and no further
    // request follows.
    EXPECT_EQ(rig.sim.lan->writes().size(), 3u);
    EXPECT_EQ(window->rowAt(1).number, "2");
    EXPECT_EQ(window->rowAt(2), heatRow()); // keeps what it held
    // Row 3 stays empty because the load stopped before message 4.
    EXPECT_TRUE(rowIsEmpty(3));
    EXPECT_EQ(rig.errors, QStringList{"DOVIK did not answer the request for message 3: messages "
                                      "from 3 on were not loaded."});
    EXPECT_FALSE(rig.progress.isVisible());
    // The file keeps the table as it was before the load.
    EXPECT_TRUE(rig.readFile("messages.conf").contains("Heat 01"));
}

TEST_F(AlertsWindowOnline, load_fromASilentController_stopsAndTheMonitorMarksItsRequest)
{
    TrafficLog traffic{QDateTime(QDate(2026, 5, 1), QTime(12, 0))};
    rig.link.setTrafficObserver(&traffic);
    // The simulator never answers, so the first read times out and the load stops there.
    rig.sim.lan->faults().noAnswer = SimFaults::Always;
    open();
    trigger("LoadFromDOVIK");
    runCommand();
    rig.link.setTrafficObserver(nullptr);

    // Only one request reaches the traffic log: the load does not retry after the timeout.
    ASSERT_EQ(traffic.size(), 1);
    EXPECT_EQ(decodedText(traffic.at(0)).toStdString(),
              "slave 3, function 3, register 3700, count 10");
    EXPECT_EQ(marksText(traffic.at(0)).toStdString(), "unanswered, timed out");
    EXPECT_TRUE(rowIsEmpty(0));
    EXPECT_EQ(rig.errors, QStringList{"DOVIK did not answer the request for message 1: messages "
                                      "from 1 on were not loaded."});
}

TEST_F(AlertsWindowOnline, send_skipsIncompleteRows_andBoundsResendsOfUnconfirmedMessages)
{
    open();
    window->showRow(0, heatRow());
    AlertRow noValue = heatRow();
    noValue.value.clear();
    window->showRow(1, noValue);
    window->showRow(4, heatRow());
    // Every write gets a reply with the wrong function, so no message is ever confirmed.
    rig.sim.lan->faults().wrongFunction = SimFaults::Always;
    trigger("SentToDOVIK");
    runCommand();

    // Messages 1 and 5, each written five times; message 2 is skipped.
    ASSERT_EQ(rig.sim.lan->writes().size(), 10u);
    // Write 6 is the first attempt at message 5: register 3700 + 4 × 20 = 3780 = 0x0EC4, followed
    // by the count and the number byte 0x05.
    EXPECT_EQ(rig.sim.lan->writes()[5].bytes.mid(2, 5), hex("0E C4 00 0A 05"));
    ASSERT_EQ(rig.errors.size(), 1);
    // A single error lists all the unconfirmed messages together.
    EXPECT_TRUE(rig.errors.front().contains("messages 1, 5")) << rig.errors.front().toStdString();
    EXPECT_FALSE(rig.progress.isVisible());
}

TEST_F(AlertsWindowOnline, send_stopsAtAValueThatIsNoWholeNumberUpTo65535)
{
    open();
    window->showRow(0, heatRow());
    AlertRow tooLarge = heatRow();
    tooLarge.value = "70000";
    window->showRow(2, tooLarge);
    window->showRow(3, heatRow());
    trigger("SentToDOVIK");
    runCommand();

    // Message 1 is written; the value of message 3 stops the send before it, so message 4 is never
    // sent either.
    EXPECT_EQ(rig.sim.lan->writes().size(), 1u);
    ASSERT_EQ(rig.errors.size(), 1);
    // The error names the message and quotes the refused value text.
    EXPECT_TRUE(rig.errors.front().contains("Message 3"));
    EXPECT_TRUE(rig.errors.front().contains("\"70000\""));
    EXPECT_FALSE(rig.progress.isVisible());
}

TEST_F(AlertsWindowOnline, send_withTheLinkDown_sendsNothingAndSaysSo)
{
    rig.sim.lan->disconnectFromHost();
    open();
    window->showRow(0, heatRow());
    trigger("SentToDOVIK");
    runCommand();
    // Nothing at all is written while the link is down.
    EXPECT_TRUE(rig.sim.lan->writes().empty());
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors.front().contains("not connected"));
    EXPECT_FALSE(rig.progress.isVisible());
}

// Destroyed rather than closed: the load ends inside the destruction, touching nothing of
// the window, and says which messages it did not load.
TEST_F(AlertsWindowOnline, destroyedDuringALoad_endsItAndSaysWhatWasNotLoaded)
{
    open();
    trigger("LoadFromDOVIK");
    // Runs until the fifth read is on the wire, while it still waits for its answer.
    ASSERT_TRUE(rig.sim.clock.runUntil([this] { return rig.sim.lan->writes().size() == 5; }));
    delete window;
    // Deleting the window in the middle of a load must still release the link and resume polling.
    EXPECT_FALSE(rig.link.busy());
    EXPECT_FALSE(rig.poller.paused());
    // Messages 5 to 20 are reported as not loaded because the fifth read had no answer yet.
    EXPECT_EQ(rig.errors, QStringList{"Messages 5-20 were not loaded from DOVIK."});
    EXPECT_FALSE(rig.progress.isVisible());
}

} // namespace
