#pragma once

#include "mainwindow.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

// A fresh program: the main window on simulated devices, with a settings folder of its own.
struct MainWindowRig
{
    explicit MainWindowRig(const QByteArray &settings = "[AQUA]\nTYPE=1\n")
        : MainWindowRig([&settings](const QString &settingsPath) {
            if (settings.isNull())
                return;
            QFile file(settingsPath);
            if (file.open(QIODevice::WriteOnly))
                file.write(settings);
        })
    {}

    // `prepare` puts what the test needs in the settings file's place before start-up.
    explicit MainWindowRig(const std::function<void(const QString &settingsPath)> &prepare)
    {
        prepare(settingsPath());
        form = std::make_unique<MainWindow>(std::move(sim.link), folder.path());
        form->setErrorReporter([this](const QString &text) { errors.append(text); });
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("velm.conf")); }

    // Nothing runs: no poll cycle or pass, no session holds the link, and the main window's
    // own commands are enabled again, so none of them waits for the link either.
    bool idle() const
    {
        return !form->poller().ticking() && !form->link().busy() &&
               form->findChild<QAction *>(QStringLiteral("ConnectToVELM"))->isEnabled();
    }
    // Runs what was started (commands, a poll cycle) to its end in virtual time.
    void settle()
    {
        EXPECT_TRUE(sim.clock.runUntil([this] { return idle(); })) << "something never ended";
    }
    // One poll cycle, as a tick of Timer1 starts it, run to its end.
    void runCycle()
    {
        form->pollTick();
        settle();
    }

    QTemporaryDir folder;
    SimRig sim;
    std::unique_ptr<MainWindow> form;
    QStringList errors;
};

// The child of `parent` named `name`; the test fails when there is none.
template<typename T = QWidget> T *child(const QObject &parent, const QString &name)
{
    T *found = parent.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The window of type Window the main window opened last, or null.
template<typename Window> Window *newest(MainWindow &form)
{
    const QList<Window *> windows = form.findChildren<Window *>();
    return windows.isEmpty() ? nullptr : windows.last();
}

// The action of `window` named `name`; the test fails when there is none.
inline QAction *actionOf(QObject *window, const char *name)
{
    auto *action = window->findChild<QAction *>(QLatin1StringView(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
}

// Triggers the action of `parent` named `action`, as its menu item or button does; the test
// fails when there is none.
inline void trigger(const QObject &parent, const char *action)
{
    auto *found = parent.findChild<QAction *>(QLatin1StringView(action));
    ASSERT_NE(found, nullptr) << action;
    found->trigger();
}
