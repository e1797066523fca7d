#pragma once

#include "mainwindow.h"
#include "simrig.h"

#include <QFile>
#include <QTemporaryDir>

// A fresh program: the main window on simulated devices, with a settings folder of its own.
struct MainWindowRig
{
    explicit MainWindowRig(const QByteArray &settings = "[AQUA]\nTYPE=1\n")
    {
        if (!settings.isNull()) {
            QFile file(folder.filePath(QStringLiteral("velm.conf")));
            if (file.open(QIODevice::WriteOnly))
                file.write(settings);
        }
        form = std::make_unique<TForm1>(std::move(sim.link), folder.path());
        form->setErrorReporter([this](const QString &text) { errors.append(text); });
    }

    QTemporaryDir folder;
    SimRig sim;
    std::unique_ptr<TForm1> form;
    QStringList errors;
};
