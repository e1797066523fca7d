#pragma once

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class DeviceLink;
class LinkSession;
class Poller;
class IniFile;
class MeterOutputTable;
class QString;
class QWidget;
class ProgressWindow;
struct SettingsGlobals;

// What the configuration windows use of the main window: the device links, the poller, the
// progress window, the settings and the state every window shares. The main window owns
// all of it and outlives every window it hands this to.
struct WindowContext
{
    QWidget &mainWindow;
    DeviceLink &link;
    ProgressWindow &progress;
    Poller &poller;
    SettingsGlobals &settings;
    // The meter's output programmes, kept between openings of the meter outputs window.
    MeterOutputTable &meterOutputs;
    // A fresh view of the settings file for each access.
    std::function<std::unique_ptr<IniFile>()> openIniFile;
    // Shows an error that ends a command in the main window's error box.
    std::function<void(const QString &text)> reportError;
    // Tells briefly in the main window's status bar that a command did what it was for.
    std::function<void(const QString &text)> reportSuccess;
    // "Connect to DOVIK System", which the network window runs after sending new settings,
    // on the link its command holds.
    std::function<QCoro::Task<>(LinkSession &session)> connectController;
};
