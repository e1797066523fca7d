#pragma once

#include "panelwindow.h"
#include "recipients.h"
#include "windowcontext.h"

#include <array>

class CommandRunner;
class QCheckBox;
class QLineEdit;

// The telephone numbers and e-mail addresses that receive the controller's messages, kept in
// "Recepients.conf" beside the settings file; the first number is sent to the controller.
class MessageRecipientsWindow : public PanelWindow
{
    Q_OBJECT
public:
    MessageRecipientsWindow(WindowContext context, QWidget *owner);

    QString recipientsFilePath() const;

public slots:
    // Shows what the file holds; runs once, when the window opens.
    void showStoredRecipients();
    void saveRecipients();
    void sendRecipient();
    void closeWindow();

private:
    MessageRecipients entries() const;

    WindowContext m_context;
    std::array<QLineEdit *, 2 * MessageRecipients::EntryCount> m_texts{};
    std::array<QCheckBox *, 2 * MessageRecipients::EntryCount> m_flags{};
    CommandRunner *m_commands;
};
