#pragma once

#include "inifile.h"
#include "progressinfo.h"
#include "settingsglobals.h"
#include "simrig.h"
#include "windowcontext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

// What a configuration window gets from the main window, on simulated devices in virtual
// time, with a settings folder of its own. Errors the window reports are collected.
struct WindowRig
{
    WindowRig()
    {
        timer1.setInterval(1000);
        timer2.setInterval(1000);
    }

    WindowContext context()
    {
        return {mainWindow,
                *sim.link,
                progress,
                timer1,
                timer2,
                settings,
                pollFlag,
                [this] { return std::make_unique<IniFile>(settingsPath()); },
                [this](const QString &text) {
                    errors.append(text);
                }};
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("velm.conf")); }
    QString filePath(const QString &name) const { return folder.filePath(name); }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QByteArray readFile(const QString &name) const
    {
        QFile file(filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void connectLan()
    {
        sim.lan->setHost(QStringLiteral("192.168.1.111"));
        sim.lan->connectToHost();
        sim.lan->clearWrites();
    }

    QTemporaryDir folder;
    SimRig sim;
    QWidget mainWindow;
    TProgressInfoForm1 progress;
    QTimer timer1;
    QTimer timer2;
    SettingsGlobals settings;
    bool pollFlag = false;
    QStringList errors;
};
