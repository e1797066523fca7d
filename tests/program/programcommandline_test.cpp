#include "programversion.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

struct ProgramRun
{
    int exitCode = -1;
    bool crashed = true;
    QString out;
    QString err;
};

// Runs the built program as on a console without a display: no window system can start, so
// whatever it prints has to be decided before one is needed.
ProgramRun runWithoutDisplay(const QStringList &arguments, const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1StringView(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVALEN_EXECUTABLE), arguments);
    ProgramRun run;
    if (!program.waitForFinished(30'000))
        return run;
    run.exitCode = program.exitCode();
    run.crashed = program.exitStatus() != QProcess::NormalExit;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

struct ConsoleCase
{
    QStringList arguments;
    int exitCode;
    QString out; // expected within standard output; standard error is then empty
    QString err; // expected within standard error; standard output is then empty
};

TEST(ProgramCommandLine, withoutDisplay_printsHelpVersionAndMistakesInsteadOfAborting)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::vector<ConsoleCase> cases = {
        {{"--unknown-option"}, 2, {}, "unknown-option"},
        {{"-platform", "xcb", "--frobnicate"}, 2, {}, "frobnicate"},
        {{"--settings-dir"}, 2, {}, "settings-dir"},
        {{"surplus"}, 2, {}, "surplus"},
        {{"--version"}, 0, QStringLiteral("Corvalen %1\n").arg(ProgramVersion), {}},
        {{"-platform", "xcb", "--help"}, 0, "--settings-dir <folder>", {}},
    };
    for (const ConsoleCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runWithoutDisplay(c.arguments, home);
        ASSERT_FALSE(run.crashed) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (c.err.isEmpty()) {
            EXPECT_TRUE(run.out.contains(c.out)) << run.out.toStdString();
            EXPECT_EQ(run.err, QString());
        } else {
            EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
            EXPECT_EQ(run.out, QString());
        }
    }
}

TEST(ProgramCommandLine, help_namesTheFoldersTheProgramUses)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ProgramRun run = runWithoutDisplay({QStringLiteral("--help")}, home);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The help wraps its lines wherever it likes.
    const QString help = run.out.simplified().remove(QLatin1Char(' '));
    EXPECT_TRUE(help.contains(home.filePath(QStringLiteral("config")) + QLatin1Char(')')))
        << run.out.toStdString();
    EXPECT_TRUE(help.contains(home.filePath(QStringLiteral("data/corvalen")) + QLatin1Char(')')))
        << run.out.toStdString();
}

} // namespace
