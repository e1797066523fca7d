#include "mainwindow.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simprocess.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// The program's own port is fixed, so the simulator listens on another loopback address.
const QString ControllerHost = QStringLiteral("127.0.0.2");

TEST(MainWindowEndToEnd, connectPollAndDisconnect_overRealTcp)
{
    SimProcess sim({QStringLiteral("--host"), ControllerHost, QStringLiteral("--port"),
                    QStringLiteral("5050")});
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();

    QTemporaryDir folder;
    QFile settings(folder.filePath(QStringLiteral("velm.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[AQUA]\r\nTYPE=1\r\n[SETTINGS]\r\nDOVIK Host IP=" + ControllerHost.toLatin1() +
                   "\r\n");
    settings.close();

    RealClock clock;
    TForm1 form(makeQtDeviceLink(clock), folder.path());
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
    EXPECT_TRUE(sim.log().contains(QStringLiteral("reg 2992")));
}

} // namespace
