#include "simrig.h"
#include "trafficlog.h"
#include "trafficmodel.h"
#include "trafficmonitorwindow.h"

#include "runtask.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

namespace {

QByteArray withCrc(const QByteArray &bytes)
{
    QByteArray frame = bytes + QByteArray(2, '\0');
    modbus::setCrc(frame);
    return frame;
}

TEST(TrafficModel, followsTheRingAsItDropsItsOldestFrames)
{
    TrafficLog log(QDateTime::currentDateTime(), 3);
    TrafficModel model(log);
    QSortFilterProxyModel shown;
    shown.setSourceModel(&model);
    shown.setFilterRole(TrafficModel::LinkRole);
    shown.setFilterFixedString(QStringLiteral("meter port"));
    const QAbstractItemModelTester modelCheck(
        &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QAbstractItemModelTester shownCheck(
        &shown, QAbstractItemModelTester::FailureReportingMode::Fatal);

    for (int i = 0; i < 5; ++i)
        log.bytesSent(i % 2 ? TrafficLink::ControllerTcp : TrafficLink::MeterPort,
                      QByteArray(1, char(i)), i);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, TrafficModel::Bytes).data().toString(), QStringLiteral("02"));
    EXPECT_EQ(model.index(2, TrafficModel::Bytes).data().toString(), QStringLiteral("04"));
    EXPECT_EQ(shown.rowCount(), 2);

    // A request after which nothing came back is marked once the next one goes out.
    EXPECT_EQ(model.index(0, TrafficModel::Marks).data().toString(), QStringLiteral("unanswered"));
    log.replyMissing(TrafficLink::MeterPort, 5);
    EXPECT_EQ(model.index(2, TrafficModel::Marks).data().toString(),
              QStringLiteral("unanswered, timed out"));

    log.clear();
    EXPECT_EQ(model.rowCount(), 0);
    log.bytesReceived(TrafficLink::MeterPort, QByteArray::fromHex("02030200FA7C07"), 6);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(shown.rowCount(), 1);
}

class TrafficMonitorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.meterPort->open());
        ASSERT_TRUE(rig.connectLan());
    }

    bool readTemperature()
    {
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
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    SimRig rig;
    DeviceLink &link = *rig.link;
    QTemporaryDir folder;
    QStringList errors;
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
    EXPECT_EQ(view->model()->rowCount(), 4);

    window->findChild<QComboBox *>(QStringLiteral("LinkFilter"))
        ->setCurrentText(QStringLiteral("controller TCP"));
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
    EXPECT_EQ(QApplication::clipboard()->text(), lines[1] + u'\n');
}

TEST_F(TrafficMonitorWindowTest, missingFolder_isReportedWithThePath)
{
    const QString path = folder.filePath(QStringLiteral("missing/traffic.txt"));
    EXPECT_FALSE(window->saveTo(path));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(path)) << errors[0].toStdString();
}

TEST_F(TrafficMonitorWindowTest, pausedOrClosed_recordsNothingAndExchangesGoOn)
{
    window->findChild<QCheckBox *>(QStringLiteral("PauseBox"))->setChecked(true);
    ASSERT_TRUE(readTemperature());
    EXPECT_EQ(window->log().size(), 0);

    window.reset();
    EXPECT_TRUE(readTemperature());
}

} // namespace
