#pragma once

#include "meteroutput.h"
#include "panelwindow.h"
#include "windowcontext.h"

#include <optional>
#include <vector>

class CommandRunner;
class ProgrammeGrid;
class QAction;

// "VELM Output parameters configuration": the programmes of the meter's six outputs in a
// grid, read from the meter by the poll tick's read pass, edited, and written back.
class MeterOutputProgrammesWindow : public PanelWindow
{
    Q_OBJECT
public:
    enum Column {
        NumberColumn,
        NameColumn,
        DayColumn,
        FromColumn,
        ToColumn,
        ParameterColumn,
        StateColumn,
        ValueColumn,
        OnDColumn,
        OffDColumn,
    };

    explicit MeterOutputProgrammesWindow(const WindowContext &context, QWidget *parent = nullptr);

    ProgrammeGrid *outputGrid() const { return m_grid; }

    void showTable();
    void showOutputNames();
    void loadOutputs();
    void sendOutputs();
    void resetTable();
    void closeWindow();

protected:
    void changeEvent(QEvent *event) override;

private:
    // A button at the left of the tool bar, bound to a new action named `name`.
    QAction *addAction(const char *name, const QString &text,
                       void (MeterOutputProgrammesWindow::*handler)());
    // Rows of the outputs whose record holds a programme (Number equal to the output), all of
    // them, edited or not.
    void showRecords();
    void showRecord(int n);
    // The row of output n as a record, or the message that names the cell it cannot read.
    std::optional<MeterOutput> recordFromRow(int n, QString &problem) const;
    bool linkUp() const;

    WindowContext m_context;
    ProgrammeGrid *m_grid;
    QAction *m_load;
    QAction *m_send;
    QAction *m_reset;
    QAction *m_close;
    CommandRunner *m_commands;
};
