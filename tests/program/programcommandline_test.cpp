/*
 * Runs the built program with no display and checks each case's arguments against its exit code
 * and the text it prints: mistakes exit with 2 and name the offending word, while --version and
 * --help exit with 0, even after a -platform option.
 */
#include "consolerun.h"
#include "programversion.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(ProgramCommandLine, withoutDisplay_printsHelpVersionAndMistakesInsteadOfAborting)
{
    expectConsoleCases(
        QStringLiteral(CORVALEN_EXECUTABLE),
        {
            {{"--unknown-option"}, 2, {}, "unknown-option"},
            {{"-platform", "xcb", "--frobnicate"}, 2, {}, "frobnicate"},
            {{"--settings-dir"}, 2, {}, "settings-dir"},
            {{"surplus"}, 2, {}, "surplus"},
            {{"--version"}, 0, QStringLiteral("Corvalen %1\n").arg(ProgramVersion), {}},
            {{"-platform", "xcb", "--help"}, 0, "--settings-dir <folder>", {}},
        });
}

// With home as the user's folder, the help must name home/config and home/data/corvalen.
TEST(ProgramCommandLine, help_namesTheFoldersTheProgramUses)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ConsoleRun run =
        runWithoutDisplay(QStringLiteral(CORVALEN_EXECUTABLE), {QStringLiteral("--help")}, home);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The help wraps its lines wherever it likes.
    const QString help = run.out.simplified().remove(QLatin1Char(' '));
    // The closing parenthesis after the path keeps a longer path that merely starts with this one
    // from matching.
    EXPECT_TRUE(help.contains(home.filePath(QStringLiteral("config")) + QLatin1Char(')')))
        << run.out.toStdString();
    EXPECT_TRUE(help.contains(home.filePath(QStringLiteral("data/corvalen")) + QLatin1Char(')')))
        << run.out.toStdString();
}

} // namespace
