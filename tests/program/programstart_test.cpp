#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The measurement log is not needed for the first sight of the window: it opens after the
// window's first paint, and it does open.
TEST(ProgramStart, measurementLogOpensAfterTheFirstPaint)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settings = home.filePath(QStringLiteral("settings"));
    ASSERT_TRUE(QDir().mkpath(settings));
    QFile conf(settings + QStringLiteral("/velm.conf"));
    // A salt-water tank, so no first-start question.
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly) && conf.write("[AQUA]\nTYPE=1\n") > 0);
    conf.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("corvalen.startup.debug=true"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(CORVALEN_EXECUTABLE),
                  {QStringLiteral("--settings-dir"), settings});
    QByteArray err;
    while (!err.contains("measurement log open") && program.waitForReadyRead(30'000))
        err += program.readAll();
    // With a settings folder given the log is kept beside the settings. The log opens its
    // database on a thread of its own, so the file may come a moment later.
    const QString database = settings + QStringLiteral("/measurements.db");
    for (int wait = 0; wait < 100 && !QFile::exists(database); ++wait)
        program.waitForFinished(50);
    program.kill();
    program.waitForFinished();

    const qsizetype shown = err.indexOf("main window shown");
    const qsizetype painted = err.indexOf("main window painted");
    const qsizetype logOpen = err.indexOf("measurement log open");
    ASSERT_GE(shown, 0) << err.toStdString();
    EXPECT_GT(painted, shown) << err.toStdString();
    EXPECT_GT(logOpen, painted) << err.toStdString();
    EXPECT_TRUE(QFile::exists(database));
}

} // namespace
