#pragma once

#include "devicelink.h"
#include "inifile.h"
#include "progressinfo.h"
#include "settingsglobals.h"
#include "windowcontext.h"

#include <memory>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

// What a configuration window uses of the main window, standing alone: a settings folder of
// its own, the two timers, the progress window and a record of the errors it reports.
struct WindowRig
{
    explicit WindowRig(DeviceLink &deviceLink)
        : link(deviceLink)
    {}

    WindowContext context()
    {
        return {mainWindow,
                link,
                progress,
                timer1,
                timer2,
                settings,
                pollFlag,
                [this] { return std::make_unique<IniFile>(settingsPath()); },
                [this](const QString &text) { errors.append(text); },
                [this] {
                    ++connectCommands;
                }};
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("velm.conf")); }
    void writeSettings(const QByteArray &text) const
    {
        QFile file(settingsPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    QString readSettings(const QString &section, const QString &key) const
    {
        return IniFile(settingsPath()).readString(section, key, QStringLiteral("<missing>"));
    }

    DeviceLink &link;
    QTemporaryDir folder;
    QWidget mainWindow;
    TProgressInfoForm1 progress{&mainWindow};
    QTimer timer1;
    QTimer timer2;
    SettingsGlobals settings;
    bool pollFlag = false;
    QStringList errors;
    int connectCommands = 0;
};
