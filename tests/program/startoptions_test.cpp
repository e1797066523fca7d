/*
 * Checks parseStartOptions on its own, without starting the program. It checks which action each
 * command line leads to and the text that goes with it. It also checks the folders the program
 * gets: the defaults when no --settings-dir is given, otherwise the absolute form of the given
 * folder, which is created when missing. A file in the way makes the parse fail and name the path.
 */
#include "programversion.h"
#include "startoptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

using Action = StartOptions::Action;

// Default settings and log folders handed to every parse; a Run case with no --settings-dir must
// report exactly these.
const QString userFolder = QStringLiteral("/home/keeper/.config");
const QString userLogFolder = QStringLiteral("/home/keeper/.local/share/corvalen");

// The program name is prepended because parseStartOptions takes argv as a whole, name first.
StartOptions parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("corvalen"));
    return parseStartOptions(arguments, {userFolder, userLogFolder});
}

// An empty textContains matches any text, since every string contains the empty string.
struct LineCase
{
    QStringList arguments;
    Action action;
    const char *textContains;
};

TEST(StartOptions, commandLine_decidesWhatTheProgramDoes)
{
    // Each case is checked by action and by a piece of the text; the last three show that Qt's
    // options pass only when known and complete.
    const std::vector<LineCase> cases = {
        {{}, Action::Run, ""},
        {{"--help"}, Action::ShowHelp, "--settings-dir <folder>"},
        {{"-h"}, Action::ShowHelp, "--version"},
        {{"--help-all"}, Action::ShowHelp, "--settings-dir <folder>"},
        {{"--version"}, Action::ShowVersion, ProgramVersion},
        {{"-v"}, Action::ShowVersion, "Corvalen "},
        // Help wins over a mistake on the same line.
        {{"--frobnicate", "--help"}, Action::ShowHelp, "--help"},
        {{"--frobnicate"}, Action::Fail, "frobnicate"},
        {{"velm.conf"}, Action::Fail, "velm.conf"},
        {{"--settings-dir"}, Action::Fail, "settings-dir"},
        {{"--settings-dir="}, Action::Fail, "needs a folder"},
        {{"--settings-dir", "/tmp/a", "--settings-dir", "/tmp/b"}, Action::Fail, "more than once"},
        // Qt's own options are left to QApplication, in both spellings; any other is a mistake.
        {{"-platform", "offscreen", "--style", "fusion", "-reverse"}, Action::Run, ""},
        {{"-style=fusion", "-qwindowgeometry", "800x600+0+0", "-widgetcount"}, Action::Run, ""},
        {{"--unknown-option"}, Action::Fail, "unknown-option"},
        {{"-platform", "offscreen", "-frobnicate"}, Action::Fail, "frobnicate"},
        {{"-platform"}, Action::Fail, "platform"},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const StartOptions options = parse(c.arguments);
        EXPECT_EQ(options.action, c.action);
        // Cases with "" pass this check whatever the text is, so only their action and folders are
        // really tested.
        EXPECT_TRUE(options.text.contains(QLatin1StringView(c.textContains)))
            << options.text.toStdString();
        // Folders are checked only for Run, the one action that goes on to use them.
        if (c.action == Action::Run) {
            EXPECT_EQ(options.settingsFolder, userFolder);
            EXPECT_EQ(options.logFolder, userLogFolder);
        }
    }
}

// The program name in the first argument, together with the introduction passed in, decides how
// the version and help introduce the program; the desktop introduction is the default.
TEST(StartOptions, versionAndHelp_introduceTheProgramThatAsks)
{
    EXPECT_EQ(parse({"--version"}).text, QStringLiteral("Corvalen %1\n").arg(ProgramVersion));

    const ProgramIntroduction service{QStringLiteral("corvalen-service"),
                                      QStringLiteral("Polls without a window.")};
    const DefaultFolders defaults{userFolder, userLogFolder};
    EXPECT_EQ(parseStartOptions({QStringLiteral("corvalen-service"), QStringLiteral("--version")},
                                defaults, service)
                  .text,
              QStringLiteral("corvalen-service %1\n").arg(ProgramVersion));
    const QString help =
        parseStartOptions({QStringLiteral("corvalen-service"), QStringLiteral("--help")}, defaults,
                          service)
            .text;
    EXPECT_TRUE(help.contains(service.description)) << help.toStdString();
    // The help must show only the introduction passed in, not the desktop one.
    EXPECT_FALSE(help.contains(desktopProgramIntroduction().description)) << help.toStdString();
}

// Relative paths are resolved against the current folder, and "..", trailing slashes and doubled
// parts are removed, so "setups/../setups/fresh/" becomes scratch/setups/fresh.
TEST(StartOptions, settingsDir_isMadeAbsoluteAndCreatedWhenMissing)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));

    const StartOptions separate = parse({"--settings-dir", "setups/reef"});
    const StartOptions joined = parse({"--settings-dir=setups/../setups/fresh/"});
    // The previous folder is restored right after parsing, so later tests and the removal of
    // scratch do not run inside it.
    QDir::setCurrent(previous);

    EXPECT_EQ(separate.action, Action::Run);
    EXPECT_EQ(separate.settingsFolder, scratch.path() + "/setups/reef");
    EXPECT_TRUE(QFileInfo(separate.settingsFolder).isDir());
    // Each setup logs its own tank.
    EXPECT_EQ(separate.logFolder, separate.settingsFolder);
    EXPECT_EQ(joined.action, Action::Run);
    EXPECT_EQ(joined.settingsFolder, scratch.path() + "/setups/fresh");
    EXPECT_TRUE(QFileInfo(joined.settingsFolder).isDir());
}

// Both a plain file and a path beneath one must fail, and the message must name the path that was
// asked for.
TEST(StartOptions, settingsDirThatCannotBeAFolder_failsAndNamesIt)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString file = scratch.filePath("velm.conf");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    const StartOptions onFile = parse({"--settings-dir", file});
    EXPECT_EQ(onFile.action, Action::Fail);
    EXPECT_TRUE(onFile.text.contains(file)) << onFile.text.toStdString();

    const StartOptions underFile = parse({"--settings-dir", file + "/reef"});
    EXPECT_EQ(underFile.action, Action::Fail);
    EXPECT_TRUE(underFile.text.contains(file + "/reef")) << underFile.text.toStdString();
    // The failed parse must leave the file as it was.
    EXPECT_TRUE(QFileInfo(file).isFile());
}

// Without --settings-dir the help must name the default folders the program would use.
TEST(StartOptions, help_namesTheFoldersUsedWithoutSettingsDir)
{
    // The help wraps its lines wherever it likes.
    const QString help = parse({"--help"}).text.simplified().remove(QLatin1Char(' '));
    EXPECT_TRUE(help.contains(userFolder)) << help.toStdString();
    EXPECT_TRUE(help.contains(userLogFolder)) << help.toStdString();
}

} // namespace
