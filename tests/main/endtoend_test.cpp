#include "controlleroutputswindow.h"
#include "mainwindow.h"
#include "programmegrid.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simprocess.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTimer>

namespace {

// A settings folder that points the program at the simulator.
struct SettingsFolder
{
    explicit SettingsFolder(const QByteArray &settings)
    {
        QFile file(folder.filePath(QStringLiteral("velm.conf")));
        if (file.open(QIODevice::WriteOnly))
            file.write(settings);
    }
    QString path() const { return folder.path(); }

    QTemporaryDir folder;
};

TEST(MainWindowEndToEnd, connectPollAndDisconnect_overRealTcp)
{
    const std::unique_ptr<SimProcess> sim = simOnTheControllerPort();
    ASSERT_TRUE(sim);
    const SettingsFolder settings(
        "[AQUA]\r\nTYPE=1\r\n[SETTINGS]\r\nDOVIK Host IP=" + sim->tcpHost().toLatin1() + "\r\n");

    RealClock clock;
    TForm1 form(makeQtDeviceLink(clock), settings.path());
    QStringList errors;
    form.setErrorReporter([&](const QString &text) { errors.append(text); });

    form.ConnectToDOVIKSystemExecute();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(form.link().isUp(Route::ControllerLan));
    EXPECT_TRUE(form.poller().timer1Active());

    // One cycle now: the poller holds its timer off while the cycle runs.
    form.Timer1Timer();
    EXPECT_GT(form.values().Ca, 0);
    EXPECT_GT(form.values().Temperature, 0);

    form.DisconnectFromDOVIKSystemExecute();
    EXPECT_FALSE(form.link().isUp(Route::ControllerLan));
    EXPECT_FALSE(form.poller().refreshing());
    clock.delay(200);
    EXPECT_TRUE(sim->log().contains(QStringLiteral("reg 2992")));
}

// With both devices polled, "Load from DOVIK" clicked while a cycle talks to them used to
// leave the grid empty: its reply was taken after the cycle's meter requests. Now the load
// waits for the cycle and fills the grid.
TEST(MainWindowEndToEnd, controllerOutputsLoadedDuringAPollCycleOfBothDevices_fillTheGrid)
{
    const std::unique_ptr<SimProcess> sim = simOnTheControllerPort();
    ASSERT_TRUE(sim);
    const SettingsFolder settings(
        "[AQUA]\r\nTYPE=1\r\n[VELM]\r\nCOM=" + sim->meterPort().toLatin1() +
        "\r\n[SETTINGS]\r\nDOVIK Host IP=" + sim->tcpHost().toLatin1() + "\r\n");
    RealClock clock;
    TForm1 form(makeQtDeviceLink(clock), settings.path());
    QStringList errors;
    form.setErrorReporter([&](const QString &text) { errors.append(text); });
    form.ConnectToVELMExecute();
    form.ConnectToDOVIKSystemExecute();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    TForm6 *outputs = nullptr;
    QTimer::singleShot(200, &form, [&] {
        form.DOVIKOutputParamsExecute();
        outputs = form.findChild<TForm6 *>();
        outputs->findChild<QAction *>(QStringLiteral("LoadFromDOVIK"))->trigger();
    });
    form.Timer1Timer();
    ASSERT_NE(outputs, nullptr) << "the click did not come during the cycle";
    EXPECT_GT(form.values().Temperature, 0);
    EXPECT_GT(form.values().Ca, 0);

    const ProgrammeGrid &grid = *outputs->TMSFMXGrid1();
    for (int wait = 0; wait < 150 && grid.text(7, 4).isEmpty(); ++wait)
        clock.delay(100);
    EXPECT_EQ(grid.text(0, 2), QStringLiteral("0-All"));
    EXPECT_TRUE(grid.time(0, 3).has_value());
    EXPECT_TRUE(grid.time(7, 4).has_value());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
