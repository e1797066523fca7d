#pragma once

#include "recordbytes.h"

#include <optional>
#include <QColor>
#include <QStringList>
#include <QTableWidget>
#include <QTime>
#include <vector>

class QPushButton;

// One column of a ProgrammeGrid: its header, width and the kind of cell it holds.
struct GridColumn
{
    enum class Kind {
        Text,   // free text, editable or not
        Combo,  // an item of a list; the cell keeps the item's code
        Time,   // a time of day in the user's long time format
        Number, // a whole number within [minimum, maximum]
        Check,  // a check box
        Button, // a push button
    };

    QString header;
    int width = 60;
    Kind kind = Kind::Text;
    bool editable = true;
    // Combo: the items, and the code of the first one (the next ones count up from it).
    QStringList items;
    int firstCode = 0;
    // Number: the range the editor accepts.
    int minimum = 0;
    int maximum = 0;
    // Button: its caption.
    QString caption;
    // Fill and weight of the data cells; the header keeps the grid's own look.
    QColor fill;
    bool bold = false;

    static GridColumn text(const QString &header, int width, bool editable = true);
    static GridColumn combo(const QString &header, int width, const QStringList &items,
                            int firstCode);
    static GridColumn time(const QString &header, int width);
    static GridColumn number(const QString &header, int width, int minimum, int maximum);
    static GridColumn check(const QString &header, int width);
    static GridColumn button(const QString &header, int width, const QString &caption);
};

// The editable table of the programme windows (device outputs, alert messages): one row per
// record, one column per field, each column with the editor its kind needs. Editors refuse
// what the column cannot hold: a number outside its range or with other characters, a time
// that is no time; a refused keystroke says what the column takes. Tab leaves the grid for
// the window's next control; the arrow keys move between the cells.
//
// A device may hold any byte in a field, so writing a record back must never change a field
// the user did not touch: a combo cell holds a code, and a code that has no item in the list
// is shown as its number and kept until the user picks an item; a time cell keeps the hour
// and minute it was given, also when they are no time of day ("25:75"), until the user
// edits it.
class ProgrammeGrid : public QTableWidget
{
    Q_OBJECT
public:
    ProgrammeGrid(std::vector<GridColumn> columns, int rows, QWidget *parent = nullptr);

    const GridColumn &columnAt(int column) const { return m_columns.at(std::size_t(column)); }

    // The cell's text as shown. Setting the text of a combo cell takes the code of the item
    // with that text, or the number the text is when it fits a byte (codes travel as bytes);
    // other text leaves the cell without a code.
    QString text(int row, int column) const;
    void setText(int row, int column, const QString &text);

    void setCode(int row, int column, int code);
    std::optional<int> code(int row, int column) const;

    void setTime(int row, int column, QTime time);
    std::optional<QTime> time(int row, int column) const;
    // The hour and minute as a device holds them. An hour above 23 or a minute above 59 shows
    // as the two numbers, and comes back unchanged until the user edits the cell.
    void setClockTime(int row, int column, record::ClockTime time);
    std::optional<record::ClockTime> clockTime(int row, int column) const;

    void setNumber(int row, int column, int value);
    // The cell's text as a whole number in the column's range.
    std::optional<int> number(int row, int column) const;

    void setChecked(int row, int column, bool checked);
    bool isChecked(int row, int column) const;

    QPushButton *button(int row, int column) const;

    // Why the cell cannot be read as its column's kind, naming the column and the text, for
    // a message; empty when it can.
    QString cellProblem(int row, int column) const;

    // Adds a row at the end with the cells of every column, and returns its index.
    int appendRow();

    // Whether the user changed a cell of the row through its editor or check box since the
    // last forgetEdits(); setting cells from the program does not count.
    bool isRowEdited(int row) const;
    void forgetEdits();

signals:
    void buttonClicked(int row, int column);

private:
    void setUpCell(int row, int column);

    std::vector<GridColumn> m_columns;
};
