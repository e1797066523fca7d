/*
 * Tests the traffic monitor: a TrafficLog ring of frames, a TrafficModel that takes new frames in
 * batches when a timer ends, and a window that shows, filters, saves and copies them. The batch
 * timer is ended by hand through `endBatchWait`, so each test decides when rows arrive. The window
 * tests drive exchanges through the simulated link and check what the view takes while hidden,
 * minimised or scrolled up. They also check the saved and copied text, where the key is masked,
 * and the column widths. One test compares the view's elided painting against a plain delegate.
 */
#include "simrig.h"
#include "trafficlog.h"
#include "trafficmodel.h"
#include "trafficmonitorwindow.h"
#include "trafficview.h"

#include "runtask.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <utility>

namespace {

// Ends the wait of the model's batch timer now, as its time running out would.
bool endBatchWait(const QObject &model)
{
    // The model's first child QTimer is taken as its batch timer. False means no batch is waiting,
    // which tests use to prove that a model out of sight started none.
    auto *timer = model.findChild<QTimer *>();
    if (!timer || !timer->isActive())
        return false;
    // A timer event carrying the timer's own id is delivered at once, as if its time ran out; no
    // clock is advanced.
    QTimerEvent due(timer->timerId());
    QCoreApplication::sendEvent(timer, &due);
    return true;
}

// Requests and their replies in turn, so no frame is marked afterwards.
void sendFrames(TrafficLog &log, int count)
{
    for (int i = 0; i < count; ++i) {
        // Even turns send the request and odd turns receive the reply, so every request is
        // answered and `i` serves as each frame's time.
        if (i % 2 == 0)
            log.bytesSent(TrafficLink::MeterPort, QByteArray::fromHex("0203006500019426"), i);
        else
            log.bytesReceived(TrafficLink::MeterPort, QByteArray::fromHex("02030200FA7C07"), i);
    }
}

QByteArray withCrc(const QByteArray &bytes)
{
    // Two zero bytes make room for the CRC, which `modbus::setCrc` then writes.
    QByteArray frame = bytes + QByteArray(2, '\0');
    modbus::setCrc(frame);
    return frame;
}

TEST(TrafficModel, followsTheRingAsItDropsItsOldestFrames)
{
    // A ring of 3 frames; the 5 sent below leave frames 2, 3 and 4.
    TrafficLog log(QDateTime::currentDateTime(), 3);
    TrafficModel model(log);
    QSortFilterProxyModel shown;
    shown.setSourceModel(&model);
    shown.setFilterRole(TrafficModel::LinkRole);
    shown.setFilterFixedString(QStringLiteral("meter port"));
    // Fatal mode makes any model signal that does not match the data stop the test, both on the
    // model and on its proxy.
    const QAbstractItemModelTester modelCheck(
        &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QAbstractItemModelTester shownCheck(
        &shown, QAbstractItemModelTester::FailureReportingMode::Fatal);

    for (int i = 0; i < 5; ++i)
        log.bytesSent(i % 2 ? TrafficLink::ControllerTcp : TrafficLink::MeterPort,
                      QByteArray(1, char(i)), i);
    ASSERT_TRUE(endBatchWait(model));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, TrafficModel::Bytes).data().toString(), QStringLiteral("02"));
    EXPECT_EQ(model.index(2, TrafficModel::Bytes).data().toString(), QStringLiteral("04"));
    // Of frames 2, 3 and 4, only the even ones went to the meter port, so the filtered proxy shows
    // 2 rows.
    EXPECT_EQ(shown.rowCount(), 2);

    // A request after which nothing came back is marked once the next one goes out.
    EXPECT_EQ(model.index(0, TrafficModel::Marks).data().toString(), QStringLiteral("unanswered"));
    // This mark changes an existing row, so it shows without waiting for a batch.
    log.replyMissing(TrafficLink::MeterPort, 5);
    EXPECT_EQ(model.index(2, TrafficModel::Marks).data().toString(),
              QStringLiteral("unanswered, timed out"));

    log.clear();
    // Clearing the log empties the model at once, also without a batch.
    EXPECT_EQ(model.rowCount(), 0);
    log.bytesReceived(TrafficLink::MeterPort, QByteArray::fromHex("02030200FA7C07"), 6);
    ASSERT_TRUE(endBatchWait(model));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(shown.rowCount(), 1);
}

TEST(TrafficModel, framesJoinInOneBatchWhenTheWaitEnds_andNoneWhileNotLive)
{
    TrafficLog log(QDateTime::currentDateTime());
    TrafficModel model(log);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    sendFrames(log, 30);
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_TRUE(endBatchWait(model));
    EXPECT_EQ(model.rowCount(), 30);
    // All 30 rows arrive through a single rowsInserted signal. Row 28 is even, so it is a request
    // and decodes as one.
    EXPECT_EQ(inserts.size(), 1);
    EXPECT_EQ(model.index(28, TrafficModel::Decoded).data().toString(),
              QStringLiteral("slave 2, function 3, register 101, count 1"));

    model.setLive(false);
    sendFrames(log, 10);
    EXPECT_FALSE(endBatchWait(model)) << "a model not in sight waits for no batch";
    EXPECT_EQ(model.rowCount(), 30);
    model.setLive(true);
    // Making the model live again takes in the 10 frames held back, as a second single insert.
    EXPECT_EQ(model.rowCount(), 40);
    EXPECT_EQ(inserts.size(), 2);
}

class TrafficMonitorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both links are opened, so exchanges on the meter port and the controller LAN can
        // succeed.
        ASSERT_TRUE(rig.meterPort->open());
        ASSERT_TRUE(rig.connectLan());
    }

    bool readTemperature()
    {
        // A single request on the meter port through the link, run on the virtual clock to its
        // end.
        return runTask(rig.clock,
                       link.take()->readMeterPort({0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}))
            .ok();
    }

    QStringList savedLines()
    {
        const QString path = folder.filePath(QStringLiteral("traffic.txt"));
        EXPECT_TRUE(window->saveTo(path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Empty lines are skipped, so the list holds the header line and one line per saved frame.
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    SimRig rig;
    DeviceLink &link = *rig.link;
    QTemporaryDir folder;
    QStringList errors;
    // Declared after `rig` and `link`, which it uses, because members are built in declaration
    // order. It is a pointer so that a test can destroy the window early.
    std::unique_ptr<TrafficMonitorWindow> window = std::make_unique<TrafficMonitorWindow>(
        link, [this](const QString &text) { errors.append(text); });
};

TEST_F(TrafficMonitorWindowTest, savedFile_holdsTheShownLinkWithTheKeyMasked)
{
    ASSERT_TRUE(readTemperature());
    // The WiFi key "secret12" as the network window sends it.
    ASSERT_TRUE(runTask(rig.clock,
                        link.take()->exchange(Route::ControllerLan,
                                              withCrc(QByteArray::fromHex("03100776000F08") +
                                                      "secret12" + QByteArray(21, '\xFF')),
                                              Expect::echo(0x10, 0x0F), policy::NetworkTextWrite)));

    const auto *view = window->findChild<QTableView *>(QStringLiteral("TrafficView"));
    ASSERT_NE(view, nullptr);
    window->show();
    // Four rows: the meter request and its reply, then the controller write and its echo.
    EXPECT_EQ(view->model()->rowCount(), 4);

    window->findChild<QComboBox *>(QStringLiteral("LinkFilter"))
        ->setCurrentText(QStringLiteral("controller TCP"));
    // The save below follows this filter and writes only the two controller rows after the header.
    EXPECT_EQ(view->model()->rowCount(), 2);
    const QStringList lines = savedLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Time\tDirection\tLink\tBytes")));
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral("\tsent\tcontroller TCP\t03 10 07 76 00 0F ** **")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\tgood\tslave 3, function 16, register 1910, "
                                                 "count 15, no byte count")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\treceived\tcontroller TCP\t03 10 07 76 00 0F")));
    const QString all = lines.join(u'\n');
    EXPECT_FALSE(all.contains(QStringLiteral("73 65 63 72 65 74"))); // "secret"

    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->copySelection();
    // A copied row has the same text as its saved line, followed by a newline.
    EXPECT_EQ(QApplication::clipboard()->text(), lines[1] + u'\n');
}

TEST_F(TrafficMonitorWindowTest, hiddenOrMinimised_takesNoRowsUntilInSight_andLosesNone)
{
    auto *view = window->findChild<QTableView *>(QStringLiteral("TrafficView"));
    const auto *model = window->findChild<TrafficModel *>();
    ASSERT_NE(model, nullptr);
    sendFrames(window->log(), 5);
    // The window has not been shown, so no rows were taken and no batch is waiting.
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_FALSE(endBatchWait(*model));

    window->show();
    // Showing the window takes in the waiting frames at once, without a batch wait.
    EXPECT_EQ(view->model()->rowCount(), 5);
    sendFrames(window->log(), 5);
    ASSERT_TRUE(endBatchWait(*model));
    EXPECT_EQ(view->model()->rowCount(), 10);

    window->showMinimized();
    sendFrames(window->log(), 5);
    // Minimised counts as out of sight, just as hidden does.
    EXPECT_FALSE(endBatchWait(*model));
    EXPECT_EQ(view->model()->rowCount(), 10);
    window->showNormal();
    EXPECT_EQ(view->model()->rowCount(), 15);

    window->hide();
    sendFrames(window->log(), 5);
    EXPECT_EQ(view->model()->rowCount(), 15);
    // A save while hidden still holds every frame.
    EXPECT_EQ(savedLines().size(), 1 + 20);
}

TEST_F(TrafficMonitorWindowTest, scrolledUp_staysPut_atTheEnd_followsTheNewest)
{
    auto *view = window->findChild<QTableView *>(QStringLiteral("TrafficView"));
    const auto *model = window->findChild<TrafficModel *>();
    TrafficLog &log = window->log();
    window->show();
    sendFrames(log, 200);
    ASSERT_TRUE(endBatchWait(*model));
    QScrollBar *scroll = view->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    // At the bottom, the view follows the newest rows.
    EXPECT_EQ(scroll->value(), scroll->maximum());

    scroll->setValue(scroll->maximum() / 2);
    const int topRow = view->rowAt(0);
    const QString topTime = view->model()->index(topRow, TrafficModel::Time).data().toString();
    // Enough to make the log let go of its oldest frames.
    sendFrames(log, int(log.capacity()) - 150);
    ASSERT_TRUE(endBatchWait(*model));
    const int shiftedRow = view->rowAt(0);
    // The same frame stays at the top, now 50 rows higher, which the matching time confirms.
    EXPECT_EQ(shiftedRow, topRow - 50);
    EXPECT_EQ(view->model()->index(shiftedRow, TrafficModel::Time).data().toString(), topTime);

    view->scrollToBottom();
    sendFrames(log, 10);
    ASSERT_TRUE(endBatchWait(*model));
    EXPECT_EQ(scroll->value(), scroll->maximum());
    // The viewport's last pixel line shows the model's last row, so the newest row is in sight.
    EXPECT_EQ(view->rowAt(view->viewport()->height() - 2), view->model()->rowCount() - 1);
}

TEST_F(TrafficMonitorWindowTest, tabLeavesTheTable_andColumnsFitTheirTexts)
{
    auto *view = window->findChild<QTableView *>(QStringLiteral("TrafficView"));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(readTemperature());
    ASSERT_TRUE(endBatchWait(*window->findChild<TrafficModel *>()));

    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Tab);
    // Tab moves focus out of the table instead of moving between its cells.
    EXPECT_FALSE(view->hasFocus());

    const QFontMetrics metrics = view->fontMetrics();
    for (const int column : {TrafficModel::Time, TrafficModel::Bytes, TrafficModel::Decoded}) {
        int longest = 0;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            longest = std::max(longest, metrics.horizontalAdvance(
                                            view->model()->index(row, column).data().toString()));
        // Each checked column is at least as wide as its widest text in the view's font.
        EXPECT_GE(view->columnWidth(column), longest) << column;
    }
    EXPECT_TRUE(view->horizontalHeader()->stretchLastSection());
}

TEST(TrafficView, textCutBeyondAWidth_isStillWiderThanIt_orWhole)
{
    const QFontMetrics metrics(QApplication::font());
    // `toHex(' ')` turns 300 bytes into 899 characters.
    const QString hex = QString::fromLatin1(QByteArray(300, '\x1f').toHex(' ').toUpper());
    const struct
    {
        QString text;
        int width;
    } cases[] = {{hex, 200},
                 {QString(500, u'i'), 150},
                 {QString(500, u'W'), 150},
                 {QStringLiteral("02 03"), 400},
                 {hex, 0}};
    for (const auto &c : cases) {
        const QString cut = cutBeyondWidth(c.text, c.width, metrics);
        EXPECT_TRUE(c.text.startsWith(cut)) << c.width;
        // A cut text must still be wider than the width, so that the painter elides it just as it
        // would the whole text. A text that is not cut is returned whole.
        if (cut.size() < c.text.size()) {
            EXPECT_GT(metrics.horizontalAdvance(cut), c.width) << c.text.left(8).toStdString();
        }
    }
    // At 200 px less than a quarter of the text is kept, so a long frame never reaches the painter
    // whole.
    EXPECT_LT(cutBeyondWidth(hex, 200, metrics).size(), hex.size() / 4);
}

TEST_F(TrafficMonitorWindowTest, aLongFrameShowsAsTheWholeTextElidedWould)
{
    auto *view = window->findChild<QTableView *>(QStringLiteral("TrafficView"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->log().bytesReceived(TrafficLink::MeterPort, QByteArray(250, '\x5a'), 0);
    window->log().bytesSent(TrafficLink::MeterPort, withCrc(QByteArray::fromHex("0210")), 1);
    ASSERT_TRUE(endBatchWait(*window->findChild<TrafficModel *>()));
    const QImage cut = view->viewport()->grab().toImage();

    // The stock delegate paints the whole text elided; the image must match what the view's own
    // delegate drew from the cut text.
    view->setItemDelegate(new QStyledItemDelegate(view));
    EXPECT_EQ(view->viewport()->grab().toImage(), cut);
}

TEST_F(TrafficMonitorWindowTest, missingFolder_isReportedWithThePath)
{
    const QString path = folder.filePath(QStringLiteral("missing/traffic.txt"));
    // A missing folder is not created, so the save fails and reports one error holding the full
    // path.
    EXPECT_FALSE(window->saveTo(path));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(path)) << errors[0].toStdString();
}

TEST_F(TrafficMonitorWindowTest, pausedOrClosed_recordsNothingAndExchangesGoOn)
{
    window->findChild<QCheckBox *>(QStringLiteral("PauseBox"))->setChecked(true);
    ASSERT_TRUE(readTemperature());
    // While paused, the exchange succeeds but the log records nothing.
    EXPECT_EQ(window->log().size(), 0);

    window.reset();
    // Exchanges still work after the window, and with it the log, is destroyed.
    EXPECT_TRUE(readTemperature());
}

} // namespace
