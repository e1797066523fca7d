/*
 * Finds the per-user folder for the settings file from the environment and joins the file name to
 * it.
 */
#include "settingspath.h"

#include <QDir>

QString settingsFolder()
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
#else
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative or empty value falls back to ~/.config under the home folder.
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return configHome;
    return QDir::homePath() + QStringLiteral("/.config");
#endif
}

QString settingsFilePath(const QString &folder)
{
    return folder + QStringLiteral("/velm.conf");
}
