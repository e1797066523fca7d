#pragma once

#include "controlleroutput.h"
#include "windowcontext.h"

#include <optional>
#include <QList>
#include <QWidget>

class ProgrammeGrid;
class QAction;
enum class EchoResult;

// "DOVIK Output parameters configuration": the switching programme of the controller's
// outputs 7 to 14 in one grid, read from the controller with one request and written back
// one output at a time. The grid is the only copy: every opening starts empty until the user
// loads or resets.
class TForm6 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm6(WindowContext context, QWidget *parent = nullptr);

    ProgrammeGrid *TMSFMXGrid1() const { return m_grid; }

    void FormActivate();
    void TableFormat();
    void ResetData();
    void LoadFromDOVIKExecute();
    void SentToDOVIKExecute();
    void ResetExecute();
    void CloseFormExecute();

    // Sends the read request and takes the 165-byte reply into the receive state; `cc` is 0
    // for an accepted reply and RetryCount otherwise.
    void Read_data_outs(const modbus::Frame &buf_Data, std::uint8_t &cc);
    // Writes one output's frame until the controller echoes it.
    EchoResult Send_data_outs(const QByteArray &buf_data);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showRecord(int row, const ControllerOutputRecord &record);
    // The row as a record, or nothing after telling the user which cell cannot be read.
    std::optional<ControllerOutputRecord> rowRecord(int row);
    void resumePolling();

    WindowContext m_context;
    ProgrammeGrid *m_grid;
    QList<QAction *> m_actions;
    QAction *m_sentToDovik;
    // A handler is talking to the controller; closing the window leaves resuming the polling
    // to it.
    bool m_exchanging = false;
};
