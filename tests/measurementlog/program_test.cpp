#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

TEST(ProgramUnderAFileSizeLimit, keepsRunning_andSaysTheLogIsOffAndWhy)
{
    QTemporaryDir settings;
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setChildProcessModifier([] {
        // As `prlimit --fsize` starts it: the signal as the system leaves it, and a limit below
        // the size of the log's shared-memory index, which is written as the log opens.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 10'000;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.start(QStringLiteral(CORVALEN_PROGRAM),
                  {QStringLiteral("--settings-dir"), settings.path()});
    ASSERT_TRUE(program.waitForStarted());

    QByteArray output;
    const QDeadlineTimer deadline(30'000);
    while (!output.contains("Measurement log off") && program.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        program.waitForReadyRead(int(deadline.remainingTime()));
        output += program.readAll();
    }
    EXPECT_EQ(program.state(), QProcess::Running)
        << "ended with " << program.exitCode() << " (" << program.exitStatus() << ")";
    EXPECT_TRUE(output.contains("Measurement log off: cannot open")) << output.toStdString();
    program.kill();
    program.waitForFinished();
}
