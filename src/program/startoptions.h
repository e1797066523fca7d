#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program, decided before any window exists.
struct StartOptions
{
    enum class Action {
        Run,         // open the main window with `settingsFolder` and `logFolder`
        ShowHelp,    // print `text` to standard output and end
        ShowVersion, // print `text` to standard output and end
        Fail,        // print `text` to standard error and end unsuccessfully
    };

    Action action = Action::Run;
    // Absolute path of the folder that holds velm.conf and the program's other files.
    QString settingsFolder;
    // Folder of the measurement log: the user's data folder, or the folder --settings-dir
    // names, so each setup logs its own tank.
    QString logFolder;
    QString text;
};

// Where the program keeps its files when the command line names no folder.
struct DefaultFolders
{
    QString settings;
    QString log;
};

// How a program introduces itself: --version prints its name and the version, --help starts
// with the description.
struct ProgramIntroduction
{
    QString name;
    QString description;
};

// Corvalen, the program with the window.
ProgramIntroduction desktopProgramIntroduction();

// The name and version Qt gives out, as --version and the program's messages show them.
void nameApplication();
// The program and the service call it first: a write past the file-size limit then fails with
// an error they report, as on a full disk, instead of ending them.
void ignoreFileSizeSignal();

// Prints the text the options ask for instead of running: help and version to standard
// output, a mistake to standard error. Returns the exit status: 0, or 2 for a mistake.
int finishWithText(const StartOptions &options);

// Reads `arguments` (the program's name first). A folder --settings-dir names that does not
// exist yet is created, so each setup can keep its files apart from the others. Qt's own
// options (-platform, -style ...) are passed over, so the line can be judged before the
// window system starts.
StartOptions
parseStartOptions(const QStringList &arguments, const DefaultFolders &defaults,
                  const ProgramIntroduction &introduction = desktopProgramIntroduction());
