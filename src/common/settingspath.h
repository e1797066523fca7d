#pragma once

#include <QString>

// The current user's application-data folder: on Windows the roaming one, elsewhere the
// XDG configuration folder. Empty when the system does not tell it.
QString settingsFolder();

// The settings file "velm.conf" in `folder`; with an empty folder it sits in the root folder.
QString settingsFilePath(const QString &folder);
