#pragma once

#include "alertrow.h"
#include "messagesfile.h"
#include "panelwindow.h"
#include "windowcontext.h"

#include <utility>
#include <vector>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class CommandRunner;
class DeviceCommand;
class ProgrammeGrid;
struct AlertMessageRecord;
struct Reply;

// The controller's twenty alert messages as rows of a table: loaded from the controller,
// edited, sent back, and kept in "messages.conf" beside the settings file.
class AlertMessagesWindow : public PanelWindow
{
    Q_OBJECT
public:
    AlertMessagesWindow(WindowContext context, QWidget *owner);

    ProgrammeGrid *grid() const { return m_grid; }
    // Row r of the table is message r + 1; rows past 20 were added by "Add new".
    AlertRow rowAt(int row) const;
    void showRow(int row, const AlertRow &alert);

public slots:
    void loadMessages();
    void sendMessages();
    void addMessage();
    void saveMessages();
    void closeWindow();

private:
    void disableTestButtons();
    void readMessagesFile();
    // The error that kept the table from being written to the file; empty when it was.
    QString saveMessagesFile();
    QCoro::Task<> fetchMessages(DeviceCommand &command);
    // One read request for message k: the reply, or why there is none.
    static QCoro::Task<Reply> fetchMessage(DeviceCommand &command, int message);
    // Uses nothing of the window: it may end while the window is being destroyed.
    static QCoro::Task<> writeMessages(DeviceCommand &command,
                                       std::vector<std::pair<int, AlertMessageRecord>> records,
                                       QString stoppedBy);

    WindowContext m_context;
    MessagesFile m_file;
    ProgrammeGrid *m_grid;
    CommandRunner *m_commands;
};
