#pragma once

#include "controlleroutput.h"
#include "exchange.h"
#include "poller.h"
#include "windowcontext.h"

#include <optional>
#include <QWidget>
#include <vector>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class CommandRunner;
class DeviceCommand;
class LinkSession;
class ProgrammeGrid;
class QAction;

// "DOVIK Output parameters configuration": the switching programme of the controller's
// outputs 7 to 14 in one grid, read from the controller with one request and written back
// one output at a time. The grid is the only copy: every opening starts empty until the user
// loads or resets. Polling stays off while the window is open.
class ControllerOutputsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ControllerOutputsWindow(WindowContext context, QWidget *parent = nullptr);

    ProgrammeGrid *outputGrid() const { return m_grid; }

    void pausePollingAndShowNames();
    void showOutputNames();
    void fillDefaults();
    void loadOutputs();
    void sendOutputs();
    void resetTable();
    void closeWindow();

    // Reads the controller's outputs block: the 165-byte reply, or why there is none.
    static QCoro::Task<Reply> readOutputsBlock(LinkSession &link);
    // Writes one output's frame until the controller echoes it.
    static QCoro::Task<Reply> writeOutputFrame(LinkSession &link, QByteArray frame);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QCoro::Task<> fetchOutputs(DeviceCommand &command);
    QCoro::Task<> writeOutputs(DeviceCommand &command, std::vector<ControllerOutputRecord> records,
                               QString problem);
    void showRecord(int row, const ControllerOutputRecord &record);
    // The row as a record, or nothing with `problem` telling which cell cannot be read.
    std::optional<ControllerOutputRecord> rowRecord(int row, QString &problem) const;

    WindowContext m_context;
    ProgrammeGrid *m_grid;
    QAction *m_send;
    CommandRunner *m_commands;
    Poller::Pause m_openPause;
};
