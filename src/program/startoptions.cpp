/*
 * Reads the command line before the GUI starts and turns it into a StartOptions value: run with a
 * settings folder and a log folder, show help or version, or fail with a message.
 * parseStartOptions knows help, version and --settings-dir, and lets Qt's GUI options through
 * without judging them. finishWithText prints the resulting text and returns the exit code.
 * nameApplication and ignoreFileSizeSignal are separate start-up steps that the caller runs on its
 * own.
 */
#include "startoptions.h"

#include "programversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace {

// A failure carries no folders, only the message.
StartOptions failure(const QString &text)
{
    return {StartOptions::Action::Fail, {}, {}, text};
}

// The options QGuiApplication and QApplication document. QApplication takes them off the line
// itself, but only once the window system is up; they are known here so that the line can be
// judged before, without them counting as mistakes.
void passOverQtOptions(QCommandLineParser &parser)
{
    // Hidden from help, so the help text lists only this program's own options.
    const auto passOver = [&parser](const char *name, const QString &valueName) {
        QCommandLineOption option(QLatin1StringView(name), QString(), valueName);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    // These options take a value, so the word after each one is consumed with it and is not seen
    // as a positional argument.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin",
                             "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle",
                             "session", "display", "geometry", "style", "stylesheet"})
        passOver(name, QStringLiteral("value"));
    // These two are plain flags with no value.
    for (const char *name : {"reverse", "widgetcount"})
        passOver(name, QString());
}

} // namespace

ProgramIntroduction desktopProgramIntroduction()
{
    return {QStringLiteral("Corvalen"),
            QCoreApplication::translate("StartOptions", "Monitors and configures the VELM water "
                                                        "meter and the DOVIK/KESTO aquarium "
                                                        "controller.")};
}

StartOptions parseStartOptions(const QStringList &arguments, const DefaultFolders &defaults,
                               const ProgramIntroduction &introduction)
{
    QCommandLineParser parser;
    // Qt spells its options with one dash: -platform is one option, not eight letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(introduction.description);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption settingsOption(
        QStringLiteral("settings-dir"),
        QCoreApplication::translate("StartOptions",
                                    "Keep velm.conf and the other settings files (otherwise in "
                                    "%1) and the measurement log (otherwise in %2) in <folder>; "
                                    "the folder is created if missing.")
            .arg(QDir::toNativeSeparators(defaults.settings),
                 QDir::toNativeSeparators(defaults.log)),
        QCoreApplication::translate("StartOptions", "folder"));
    parser.addOption(settingsOption);
    passOverQtOptions(parser);

    // parse, unlike process, neither prints nor exits on an error or on help, so every outcome can
    // be returned to the caller.
    const bool parsed = parser.parse(arguments);
    // Help and version win over everything else on the line, mistakes included.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        return {StartOptions::Action::ShowHelp, {}, {}, parser.helpText()};
    if (parser.isSet(versionOption))
        return {
            StartOptions::Action::ShowVersion,
            {},
            {},
            QStringLiteral("%1 %2\n").arg(introduction.name, QLatin1StringView(ProgramVersion))};
    if (!parsed)
        return failure(parser.errorText());
    // Any word that is not an option is refused, and the message names the first one.
    if (!parser.positionalArguments().isEmpty())
        return failure(QCoreApplication::translate("StartOptions", "Unexpected argument '%1'.")
                           .arg(parser.positionalArguments().constFirst()));
    // value() would quietly keep only the last of repeated options; values() returns all of them.
    if (parser.values(settingsOption).size() > 1)
        return failure(
            QCoreApplication::translate("StartOptions", "--settings-dir is given more than once."));

    // Without the option, settings and log keep their separate default folders.
    if (!parser.isSet(settingsOption))
        return {StartOptions::Action::Run, defaults.settings, defaults.log, {}};

    const QString named = parser.value(settingsOption);
    // An empty value, as from --settings-dir=, is refused rather than taken as the current folder.
    if (named.isEmpty())
        return failure(
            QCoreApplication::translate("StartOptions", "--settings-dir needs a folder name."));
    const QFileInfo folder(named);
    // The path is made absolute against the current folder and cleaned, so ./conf/../data becomes
    // <current>/data.
    const QString absolute = QDir::cleanPath(folder.absoluteFilePath());
    if (folder.exists() && !folder.isDir())
        return failure(QCoreApplication::translate("StartOptions", "%1 is not a folder.")
                           .arg(QDir::toNativeSeparators(absolute)));
    // mkpath also creates any missing parent folders; if it fails, the start ends with a message.
    if (!folder.exists() && !QDir().mkpath(absolute))
        return failure(QCoreApplication::translate("StartOptions", "Cannot create the folder %1.")
                           .arg(QDir::toNativeSeparators(absolute)));
    // A named folder holds both the settings files and the log.
    return {StartOptions::Action::Run, absolute, absolute, {}};
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Corvalen"));
    QCoreApplication::setApplicationVersion(QLatin1StringView(ProgramVersion));
}

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    // With SIGXFSZ ignored, a write past the file size limit fails with an error instead of ending
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int finishWithText(const StartOptions &options)
{
    const bool failed = options.action == StartOptions::Action::Fail;
    const QByteArray text = options.text.toLocal8Bit();
    std::fputs(text.constData(), failed ? stderr : stdout);
    // A failure message always ends with a newline on stderr; help and version text are written
    // unchanged to stdout.
    if (failed && !text.endsWith('\n'))
        std::fputc('\n', stderr);
    // The exit code is 2 for a failed command line and 0 after help or version.
    return failed ? 2 : 0;
}
