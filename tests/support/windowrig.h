#pragma once

#include "devicelink.h"
#include "inifile.h"
#include "meteroutputtable.h"
#include "poller.h"
#include "progressinfo.h"
#include "settingsglobals.h"
#include "simrig.h"
#include "windowcontext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

// What a configuration window gets from the main window, standing alone: a settings folder of
// its own, the poller (whose cycles only count), the progress window, the shared meter
// outputs, and a record of the errors it reports and of the connect commands it runs. The
// window talks to the simulated devices in virtual time unless a test hands it another link.
struct WindowRig
{
    WindowRig()
        : WindowRig(nullptr)
    {}
    explicit WindowRig(DeviceLink &deviceLink)
        : WindowRig(&deviceLink)
    {}

    WindowContext context()
    {
        return {mainWindow,
                link,
                progress,
                poller,
                settings,
                meterOutputs,
                [this] { return std::make_unique<IniFile>(settingsPath()); },
                [this](const QString &text) { errors.append(text); },
                [](const QString &) { /* success notices belong to the main window */ },
                [this](LinkSession &) -> QCoro::Task<> {
                    ++connectCommands;
                    co_return;
                }};
    }

    // Polling is switched on, and no window or command holds it off.
    bool pollingRuns() const { return poller.polling() && !poller.paused(); }

    QString filePath(const QString &name) const { return folder.filePath(name); }
    QString settingsPath() const { return filePath(QStringLiteral("velm.conf")); }

    // Writes a file into the rig's folder and returns its path.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }
    QByteArray readFile(const QString &name) const
    {
        QFile file(filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeSettings(const QByteArray &text) const
    {
        writeFile(QStringLiteral("velm.conf"), text);
    }
    QString readSettings(const QString &section, const QString &key) const
    {
        return IniFile(settingsPath()).readString(section, key, QStringLiteral("<missing>"));
    }

    // Connects the simulated controller's TCP link.
    void connectLan()
    {
        sim.connectLan(QStringLiteral("192.168.1.111"));
        sim.lan->clearWrites();
    }

    QTemporaryDir folder;
    SimRig sim;
    DeviceLink &link;
    int cycles = 0;
    Poller poller{link, [this](LinkSession &) -> QCoro::Task<bool> {
                      ++cycles;
                      co_return true;
                  }};
    QWidget mainWindow;
    ProgressWindow progress{&mainWindow};
    SettingsGlobals settings;
    MeterOutputTable meterOutputs;
    QStringList errors;
    int connectCommands = 0;

private:
    explicit WindowRig(DeviceLink *given)
        : link(given ? *given : *sim.link)
    {}
};
