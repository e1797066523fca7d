#include "startoptions.h"

#include "programversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

StartOptions failure(const QString &text)
{
    return {StartOptions::Action::Fail, {}, {}, text};
}

} // namespace

StartOptions parseStartOptions(const QStringList &arguments, const QString &defaultSettingsFolder)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("StartOptions", "Monitors and configures the VELM water meter "
                                                    "and the DOVIK/KESTO aquarium controller."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption settingsOption(
        QStringLiteral("settings-dir"),
        QCoreApplication::translate("StartOptions",
                                    "Keep velm.conf, the other settings files and the "
                                    "measurement log in <folder> instead of %1; the folder is "
                                    "created if missing.")
            .arg(defaultSettingsFolder.isEmpty() ? QStringLiteral("the user's folder")
                                                 : defaultSettingsFolder),
        QCoreApplication::translate("StartOptions", "folder"));
    parser.addOption(settingsOption);

    const bool parsed = parser.parse(arguments);
    // Help and version win over everything else on the line, mistakes included.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        return {StartOptions::Action::ShowHelp, {}, {}, parser.helpText()};
    if (parser.isSet(versionOption))
        return {StartOptions::Action::ShowVersion,
                {},
                {},
                QStringLiteral("Corvalen %1\n").arg(QLatin1StringView(ProgramVersion))};
    if (!parsed)
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(QCoreApplication::translate("StartOptions", "Unexpected argument '%1'.")
                           .arg(parser.positionalArguments().constFirst()));
    if (parser.values(settingsOption).size() > 1)
        return failure(
            QCoreApplication::translate("StartOptions", "--settings-dir is given more than once."));

    if (!parser.isSet(settingsOption))
        return {StartOptions::Action::Run, defaultSettingsFolder, {}, {}};

    const QString named = parser.value(settingsOption);
    if (named.isEmpty())
        return failure(
            QCoreApplication::translate("StartOptions", "--settings-dir needs a folder name."));
    const QFileInfo folder(named);
    const QString absolute = QDir::cleanPath(folder.absoluteFilePath());
    if (folder.exists() && !folder.isDir())
        return failure(QCoreApplication::translate("StartOptions", "%1 is not a folder.")
                           .arg(QDir::toNativeSeparators(absolute)));
    if (!folder.exists() && !QDir().mkpath(absolute))
        return failure(QCoreApplication::translate("StartOptions", "Cannot create the folder %1.")
                           .arg(QDir::toNativeSeparators(absolute)));
    return {StartOptions::Action::Run, absolute, absolute, {}};
}

int finishWithText(const StartOptions &options)
{
    const bool failed = options.action == StartOptions::Action::Fail;
    const QByteArray text = options.text.toLocal8Bit();
    std::fputs(text.constData(), failed ? stderr : stdout);
    if (failed && !text.endsWith('\n'))
        std::fputc('\n', stderr);
    return failed ? 2 : 0;
}

bool asksOnlyForText(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        const QLatin1StringView argument(argv[i]);
        if (argument == QLatin1StringView("--"))
            return false;
        if (argument == QLatin1StringView("--settings-dir")) {
            ++i; // its folder, whatever it is called
            continue;
        }
        if (argument == QLatin1StringView("-h") || argument == QLatin1StringView("--help") ||
            argument == QLatin1StringView("--help-all") || argument == QLatin1StringView("-?") ||
            argument == QLatin1StringView("-v") || argument == QLatin1StringView("--version"))
            return true;
    }
    return false;
}
