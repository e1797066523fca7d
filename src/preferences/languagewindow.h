#pragma once

#include "panelwindow.h"
#include "windowcontext.h"

#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class CommandRunner;
class DeviceCommand;
class QGroupBox;
class QLabel;

// Chooses the application language, which only this window's texts follow, and the
// controller's language, which "Set" stores and sends to every open link.
class DeviceLanguageWindow : public PanelWindow
{
    Q_OBJECT
public:
    DeviceLanguageWindow(WindowContext context, QWidget *owner);

public slots:
    // Shows the texts of the chosen languages; runs each time the window becomes active.
    void showLanguageTexts();
    void applyLanguages();
    void closeWindow();

protected:
    bool event(QEvent *event) override;

private:
    QGroupBox *makePanel(const QString &name, const QString &caption, QLabel *footer,
                         int firstButton, void (DeviceLanguageWindow::*choose)(int));
    void chooseApplicationLanguage(int id);
    void chooseDeviceLanguage(int id);
    void storeLanguages();
    // Uses nothing of the window: it may end while the window is being destroyed.
    static QCoro::Task<> sendDeviceLanguage(DeviceCommand &command, std::uint8_t languageId);

    WindowContext m_context;
    QGroupBox *m_applicationPanel = nullptr;
    QGroupBox *m_devicePanel = nullptr;
    QLabel *m_applicationFooter;
    QLabel *m_deviceFooter;
    QAction *m_set = nullptr;
    QAction *m_close = nullptr;
    CommandRunner *m_commands = nullptr;
};
