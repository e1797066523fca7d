#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program, decided before any window exists.
struct StartOptions
{
    enum class Action {
        Run,         // open the main window with `settingsFolder`
        ShowHelp,    // print `text` to standard output and end
        ShowVersion, // print `text` to standard output and end
        Fail,        // print `text` to standard error and end unsuccessfully
    };

    Action action = Action::Run;
    // Absolute path of the folder that holds velm.conf and the program's other files.
    QString settingsFolder;
    // Folder of the measurement log when --settings-dir names one: the same, so each setup
    // logs its own tank. Empty for the user's data folder.
    QString logFolder;
    QString text;
};

// Prints the text the options ask for instead of running: help and version to standard
// output, a mistake to standard error. Returns the exit status: 0, or 2 for a mistake.
int finishWithText(const StartOptions &options);

// Reads `arguments` (the program's name first). `defaultSettingsFolder` is used unless
// --settings-dir names another one; a named folder that does not exist yet is created, so
// each setup can keep its files apart from the others.
StartOptions parseStartOptions(const QStringList &arguments, const QString &defaultSettingsFolder);

// True when the arguments ask only for text (help or version), so no window system is needed.
bool asksOnlyForText(int argc, const char *const *argv);
