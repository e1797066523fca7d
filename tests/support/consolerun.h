#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <vector>

struct ConsoleRun
{
    int exitCode = -1;
    bool crashed = true;
    QString out;
    QString err;
};

// Runs `executable` as on a console without a display, with its folders in `home`: no window
// system can start, so whatever it prints has to be decided before one is needed.
inline ConsoleRun runWithoutDisplay(const QString &executable, const QStringList &arguments,
                                    const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1StringView(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(executable, arguments);
    ConsoleRun run;
    if (!process.waitForFinished(30'000))
        return run;
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

struct ConsoleCase
{
    QStringList arguments;
    int exitCode;
    QString out; // expected within standard output; standard error is then empty
    QString err; // expected within standard error; standard output is then empty
};

// Runs `executable` without a display for each case, and checks its status and what it printed.
inline void expectConsoleCases(const QString &executable, const std::vector<ConsoleCase> &cases)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const ConsoleCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ConsoleRun run = runWithoutDisplay(executable, c.arguments, home);
        ASSERT_FALSE(run.crashed) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (c.err.isEmpty()) {
            EXPECT_TRUE(run.out.contains(c.out)) << run.out.toStdString();
            EXPECT_EQ(run.err, QString());
        } else {
            EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
            EXPECT_EQ(run.out, QString());
        }
    }
}
