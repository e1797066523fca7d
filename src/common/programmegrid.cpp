/*
 * Builds a QTableWidget whose columns each carry a kind, and one delegate that gives every cell
 * the editor its column's kind needs: a combo box, a time editor, a line edit with a range
 * validator, or the default text editor. Cell values live in item roles beside the shown text:
 * CodeRole holds a combo's code, ClockTimeRole the hour and minute a time cell was given, and
 * EditedRole marks user changes. The program fills cells through setText, setCode, setClockTime
 * and the like, which set those roles without marking the cell edited. The delegate writes user
 * input back and marks it. clockTime() prefers the stored hour and minute over the text, code()
 * reads only the role, number() reads only the text, and cellProblem() turns a failed read into a
 * message.
 */
#include "programmegrid.h"

#include "timetext.h"

#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QValidator>

namespace {

// The code of a combo cell's item, kept apart from the shown text so that a code with no item in
// the list survives; an invalid variant means the cell has no code.
constexpr int CodeRole = Qt::UserRole;
// The hour and minute a time cell was given (hour × 256 + minute), until the user edits it.
constexpr int ClockTimeRole = Qt::UserRole + 1;
// Set on a cell the user changed.
constexpr int EditedRole = Qt::UserRole + 2;
// Pixel size of the grid's font, set in the constructor before any cell exists, so bold cells
// derive their font from it.
constexpr int CellFontPixels = 14;
// Largest number setText accepts as a combo code when the text names no item, since codes travel
// as bytes.
constexpr int LargestCode = 255;
// Object name under which showRefusal finds a note it made before, so repeated refusals in one
// editor reuse a single label.
constexpr char RefusalNoteName[] = "RefusedInputNote";
// The time a time editor started from, to tell a change from a mere look at the cell.
constexpr char StartTimeProperty[] = "startTime";

// Fills only the fields every kind shares; the kind-specific fields keep their defaults until a
// factory sets them.
GridColumn makeColumn(const QString &header, int width, GridColumn::Kind kind)
{
    GridColumn column;
    column.header = header;
    column.width = width;
    column.kind = kind;
    return column;
}

// Whole numbers within a range, refused at the keystroke that leaves it, so the user sees at
// once that 70000 does not fit a 16-bit field (QIntValidator lets it through as "intermediate").
class RangeValidator : public QValidator
{
public:
    RangeValidator(int minimum, int maximum, QObject *parent)
        : QValidator(parent)
        , m_minimum(minimum)
        , m_maximum(maximum)
    {}

    // Empty text, and a lone minus when negatives are allowed, are Intermediate so the user can
    // start typing. Any character other than a leading minus or a digit is Invalid. A value above
    // the maximum is Invalid, and so is a digit string too long for toLongLong. Below the minimum,
    // a non-negative value is Intermediate because more digits may lift it into range (minimum 10:
    // "5" may become "50"). A negative value is Invalid because more digits only push it further
    // down (minimum -5: "-7").
    State validate(QString &input, int &) const override
    {
        if (input.isEmpty() || (m_minimum < 0 && input == QLatin1String("-")))
            return Intermediate;
        const qsizetype digitsFrom = input.startsWith(QLatin1Char('-')) ? 1 : 0;
        for (qsizetype i = digitsFrom; i < input.size(); ++i) {
            if (!input.at(i).isDigit())
                return Invalid;
        }
        bool isNumber = false;
        const qlonglong value = input.toLongLong(&isNumber);
        if (!isNumber || value > m_maximum)
            return Invalid;
        if (value < m_minimum)
            return value >= 0 ? Intermediate : Invalid;
        return Acceptable;
    }

private:
    int m_minimum;
    int m_maximum;
};

// Names the column by its trimmed header and states its range; it serves as the tooltip of the
// cell and of its editor, and as the refusal note.
QString numberRange(const GridColumn &column)
{
    return ProgrammeGrid::tr("\"%1\" takes whole numbers from %2 to %3.")
        .arg(column.header.trimmed())
        .arg(column.minimum)
        .arg(column.maximum);
}

// A refused keystroke leaves no trace in the cell, so the user is told beside it, until the
// editor closes, why the digit did not appear.
void showRefusal(QLineEdit &edit, const QString &text)
{
    // The note is a sibling of the editor rather than its child, so it can extend beyond the
    // cell's bounds.
    QWidget *area = edit.parentWidget();
    auto *note =
        area->findChild<QLabel *>(QLatin1StringView(RefusalNoteName), Qt::FindDirectChildrenOnly);
    if (!note) {
        note = new QLabel(area);
        note->setObjectName(QLatin1StringView(RefusalNoteName));
        note->setAutoFillBackground(true);
        note->setBackgroundRole(QPalette::ToolTipBase);
        note->setForegroundRole(QPalette::ToolTipText);
        note->setFrameShape(QFrame::Box);
        note->setMargin(2);
        // Tied to the editor's lifetime: when the editor closes, the note goes with it.
        QObject::connect(&edit, &QObject::destroyed, note, &QObject::deleteLater);
    }
    note->setText(text);
    note->adjustSize();
    const QRect cell = edit.geometry();
    // Placed one pixel below the cell. If it would run past the bottom of the area, it flips to
    // end one pixel above the cell.
    QRect placed(cell.bottomLeft() + QPoint(0, 1), note->size());
    if (placed.bottom() >= area->height())
        placed.moveBottom(cell.top() - 1);
    // Clamped so it stays inside the area. With an area 300 wide, a note 120 wide and the cell at
    // x 250, x becomes min(250, 180) = 180. A note wider than the area is pinned at 0.
    placed.moveLeft(std::max(0, std::min(placed.left(), area->width() - placed.width())));
    note->move(placed.topLeft());
    note->raise();
    note->show();
    QApplication::beep();
}

// The one delegate of a grid: the editor of each cell follows its column's kind.
class ProgrammeGridDelegate : public QStyledItemDelegate
{
public:
    // Holds a reference to the grid's column list, so that vector must outlive the delegate and
    // keep its size; columnOf indexes it by the model column.
    ProgrammeGridDelegate(const std::vector<GridColumn> &columns, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_columns(columns)
    {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        const GridColumn &column = columnOf(index);
        switch (column.kind) {
        case GridColumn::Kind::Combo: {
            auto *combo = new QComboBox(parent);
            combo->addItems(column.items);
            combo->setMaxVisibleItems(20);
            // A pick is taken at once; leaving the box without one keeps the cell's code.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                // createEditor is const, but commitData and closeEditor are signals of a non-const
                // object, hence the cast. Committing before closing makes setModelData store the
                // pick.
                auto *self = const_cast<ProgrammeGridDelegate *>(this);
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            return combo;
        }
        case GridColumn::Kind::Time: {
            auto *edit = new QTimeEdit(parent);
            edit->setDisplayFormat(longTimeFormat());
            return edit;
        }
        case GridColumn::Kind::Number: {
            auto *edit = new QLineEdit(parent);
            edit->setValidator(new RangeValidator(column.minimum, column.maximum, edit));
            const QString range = numberRange(column);
            edit->setToolTip(range);
            connect(edit, &QLineEdit::inputRejected, edit,
                    [edit, range] { showRefusal(*edit, range); });
            return edit;
        }
        case GridColumn::Kind::Text:
            return QStyledItemDelegate::createEditor(parent, option, index);
        // Check cells toggle through editorEvent and button cells are cell widgets, so neither
        // gets an editor.
        case GridColumn::Kind::Check:
        case GridColumn::Kind::Button:
            break;
        }
        return nullptr;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const GridColumn &column = columnOf(index);
        const QString text = index.data().toString();
        switch (column.kind) {
        case GridColumn::Kind::Combo: {
            const QVariant code = index.data(CodeRole);
            // Maps the stored code to a list position: code 7 with firstCode 5 is position 2. A
            // missing code, or one without an item, leaves the box with no selection. setModelData
            // reads that as no pick and keeps the code.
            const int position = code.isValid() ? code.toInt() - column.firstCode : -1;
            static_cast<QComboBox *>(editor)->setCurrentIndex(
                position >= 0 && position < column.items.size() ? position : -1);
            return;
        }
        case GridColumn::Kind::Time: {
            // Text that does not parse, such as "25:75", starts the editor at midnight. The start
            // is kept so that setModelData can tell whether the user changed it.
            const QTime start = parseTime(text).value_or(QTime(0, 0));
            static_cast<QTimeEdit *>(editor)->setTime(start);
            editor->setProperty(StartTimeProperty, start);
            return;
        }
        case GridColumn::Kind::Number:
            static_cast<QLineEdit *>(editor)->setText(text);
            return;
        default:
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        const GridColumn &column = columnOf(index);
        switch (column.kind) {
        case GridColumn::Kind::Combo: {
            const int position = static_cast<QComboBox *>(editor)->currentIndex();
            // No selection: the cell's text and code stay as they were, and the cell is not marked
            // edited.
            if (position < 0)
                return;
            model->setData(index, column.items.at(position));
            model->setData(index, column.firstCode + position, CodeRole);
            break;
        }
        case GridColumn::Kind::Time: {
            // Leaving the editor untouched keeps a time it could not show.
            const QTime time = static_cast<QTimeEdit *>(editor)->time();
            if (time == editor->property(StartTimeProperty).toTime())
                return;
            model->setData(index, formatLongTime(time));
            // Dropping the stored hour and minute makes clockTime() read the new text, and the
            // tooltip about an impossible time no longer applies.
            model->setData(index, QVariant(), ClockTimeRole);
            model->setData(index, QVariant(), Qt::ToolTipRole);
            break;
        }
        case GridColumn::Kind::Number: {
            const auto *edit = static_cast<QLineEdit *>(editor);
            // Empty text clears the cell. Accepted text is stored normalised through toInt, so
            // "007" becomes "7". Text still Intermediate (below the minimum, or a lone minus) is
            // dropped without marking the cell edited.
            if (edit->text().isEmpty())
                model->setData(index, QString());
            else if (edit->hasAcceptableInput())
                model->setData(index, QString::number(edit->text().toInt()));
            else
                return;
            break;
        }
        default:
            QStyledItemDelegate::setModelData(editor, model, index);
        }
        // Reached only when the model was written, so a dismissed combo, an untouched time or an
        // unfinished number leaves the cell unmarked.
        model->setData(index, true, EditedRole);
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // The check state is compared before and after the event, so only a click that really
        // toggles a check box marks the cell edited.
        const QVariant checked = index.data(Qt::CheckStateRole);
        const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
        if (handled && index.data(Qt::CheckStateRole) != checked)
            model->setData(index, true, EditedRole);
        return handled;
    }

private:
    const GridColumn &columnOf(const QModelIndex &index) const
    {
        return m_columns.at(std::size_t(index.column()));
    }

    const std::vector<GridColumn> &m_columns;
};

} // namespace

GridColumn GridColumn::text(const QString &header, int width, bool editable)
{
    GridColumn column = makeColumn(header, width, Kind::Text);
    column.editable = editable;
    return column;
}

GridColumn GridColumn::combo(const QString &header, int width, const QStringList &items,
                             int firstCode)
{
    GridColumn column = makeColumn(header, width, Kind::Combo);
    column.items = items;
    column.firstCode = firstCode;
    return column;
}

GridColumn GridColumn::time(const QString &header, int width)
{
    return makeColumn(header, width, Kind::Time);
}

GridColumn GridColumn::number(const QString &header, int width, int minimum, int maximum)
{
    GridColumn column = makeColumn(header, width, Kind::Number);
    column.minimum = minimum;
    column.maximum = maximum;
    return column;
}

GridColumn GridColumn::check(const QString &header, int width)
{
    return makeColumn(header, width, Kind::Check);
}

GridColumn GridColumn::button(const QString &header, int width, const QString &caption)
{
    GridColumn column = makeColumn(header, width, Kind::Button);
    column.caption = caption;
    return column;
}

// m_columns is moved in before the delegate is made, so the delegate's reference points at the
// grid's own member.
ProgrammeGrid::ProgrammeGrid(std::vector<GridColumn> columns, int rows, QWidget *parent)
    : QTableWidget(rows, int(columns.size()), parent)
    , m_columns(std::move(columns))
{
    QFont cellFont = font();
    cellFont.setPixelSize(CellFontPixels);
    setFont(cellFont);
    setItemDelegate(new ProgrammeGridDelegate(m_columns, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing any key on a selected cell starts its editor, as do a double-click, a click on an
    // already selected cell and the platform's edit key.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Tab moving from cell to cell would never leave the grid for the window's buttons.
    setTabKeyNavigation(false);
    verticalHeader()->hide();

    QStringList headers;
    for (int column = 0; column < columnCount(); ++column) {
        headers.append(columnAt(column).header);
        setColumnWidth(column, columnAt(column).width);
    }
    setHorizontalHeaderLabels(headers);
    // Cells are set up after the columns are sized, so each cell gets the widget or item its
    // column's kind asks for.
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column)
            setUpCell(row, column);
    }
}

void ProgrammeGrid::setUpCell(int row, int column)
{
    const GridColumn &kind = columnAt(column);
    // Button cells hold only a widget and no item, so item() is null there; text() and
    // isRowEdited() check for that.
    if (kind.kind == GridColumn::Kind::Button) {
        auto *push = new QPushButton(kind.caption, this);
        // The row and column are captured when the button is made, so the signal reports that
        // position. appendRow adds rows only at the end, which leaves earlier positions unchanged.
        connect(push, &QPushButton::clicked, this,
                [this, row, column] { emit buttonClicked(row, column); });
        setCellWidget(row, column, push);
        return;
    }
    auto *cell = new QTableWidgetItem;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Check cells are checkable but not editable. Text cells are editable only when the column
    // allows it, and every other kind is editable through its delegate editor.
    if (kind.kind == GridColumn::Kind::Check) {
        flags |= Qt::ItemIsUserCheckable;
        cell->setCheckState(Qt::Unchecked);
    } else if (kind.kind != GridColumn::Kind::Text || kind.editable) {
        flags |= Qt::ItemIsEditable;
    }
    cell->setFlags(flags);
    if (kind.kind == GridColumn::Kind::Number)
        cell->setToolTip(numberRange(kind));
    // An invalid QColor, the default, keeps the grid's own background.
    if (kind.fill.isValid())
        cell->setBackground(kind.fill);
    if (kind.bold) {
        QFont bold = font();
        bold.setBold(true);
        cell->setFont(bold);
    }
    setItem(row, column, cell);
}

QString ProgrammeGrid::text(int row, int column) const
{
    const QTableWidgetItem *cell = item(row, column);
    // Null for button cells, which read as empty text.
    return cell ? cell->text() : QString();
}

void ProgrammeGrid::setText(int row, int column, const QString &text)
{
    QTableWidgetItem *cell = item(row, column);
    cell->setText(text);
    const GridColumn &kind = columnAt(column);
    // Setting text drops any stored hour and minute, so clockTime() parses this text instead.
    if (kind.kind == GridColumn::Kind::Time) {
        cell->setData(ClockTimeRole, QVariant());
        cell->setToolTip(QString());
    }
    if (kind.kind != GridColumn::Kind::Combo)
        return;
    QVariant code;
    bool isNumber = false;
    // Item text wins over a number. With items {"Off", "On"} and firstCode 0, "On" gives code 1
    // and "17" gives 17, while "300" or "abc" leave the cell without a code.
    const int position = int(kind.items.indexOf(text));
    if (position >= 0)
        code = kind.firstCode + position;
    else if (const int number = text.trimmed().toInt(&isNumber);
             isNumber && number >= 0 && number <= LargestCode)
        code = number;
    cell->setData(CodeRole, code);
}

void ProgrammeGrid::setCode(int row, int column, int code)
{
    const GridColumn &kind = columnAt(column);
    // A code with an item shows that item. Any other code shows its number but is still stored:
    // code 9, with three items starting at code 0, shows "9".
    const int position = code - kind.firstCode;
    QTableWidgetItem *cell = item(row, column);
    cell->setText(position >= 0 && position < kind.items.size() ? kind.items.at(position)
                                                                : QString::number(code));
    cell->setData(CodeRole, code);
}

std::optional<int> ProgrammeGrid::code(int row, int column) const
{
    const QVariant code = item(row, column)->data(CodeRole);
    if (!code.isValid())
        return std::nullopt;
    return code.toInt();
}

void ProgrammeGrid::setTime(int row, int column, QTime time)
{
    // Goes through setClockTime so that the exact hour and minute are stored.
    setClockTime(row, column, {std::uint8_t(time.hour()), std::uint8_t(time.minute())});
}

std::optional<QTime> ProgrammeGrid::time(int row, int column) const
{
    return parseTime(text(row, column));
}

void ProgrammeGrid::setClockTime(int row, int column, record::ClockTime time)
{
    QTableWidgetItem *cell = item(row, column);
    // A value outside a day cannot become a QTime, so it is shown as two zero-padded numbers
    // instead of in the locale format.
    const bool timeOfDay = time.hour < 24 && time.minute < 60;
    const QString raw = QStringLiteral("%1:%2")
                            .arg(time.hour, 2, 10, QLatin1Char('0'))
                            .arg(time.minute, 2, 10, QLatin1Char('0'));
    cell->setText(timeOfDay ? formatLongTime(QTime(time.hour, time.minute)) : raw);
    // Packed as hour × 256 + minute, so 25:75 is stored as 6475; clockTime() unpacks it with / 256
    // and % 256.
    cell->setData(ClockTimeRole, time.hour * 256 + time.minute);
    cell->setToolTip(timeOfDay ? QString()
                               : tr("The device holds %1, which is no time of day: it goes back "
                                    "unchanged unless you edit it.")
                                     .arg(raw));
}

std::optional<record::ClockTime> ProgrammeGrid::clockTime(int row, int column) const
{
    const QVariant given = item(row, column)->data(ClockTimeRole);
    // A stored value comes back exactly as given, even when it is no time of day. After a user
    // edit it is gone, and the text is parsed instead.
    if (given.isValid())
        return record::ClockTime{std::uint8_t(given.toInt() / 256),
                                 std::uint8_t(given.toInt() % 256)};
    const std::optional<QTime> shown = time(row, column);
    if (!shown)
        return std::nullopt;
    return record::ClockTime{std::uint8_t(shown->hour()), std::uint8_t(shown->minute())};
}

void ProgrammeGrid::setNumber(int row, int column, int value)
{
    item(row, column)->setText(QString::number(value));
}

std::optional<int> ProgrammeGrid::number(int row, int column) const
{
    bool isNumber = false;
    // Empty or non-numeric text fails toInt, so an empty number cell has no value and cellProblem
    // reports it.
    const int value = text(row, column).trimmed().toInt(&isNumber);
    const GridColumn &kind = columnAt(column);
    if (!isNumber || value < kind.minimum || value > kind.maximum)
        return std::nullopt;
    return value;
}

void ProgrammeGrid::setChecked(int row, int column, bool checked)
{
    item(row, column)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool ProgrammeGrid::isChecked(int row, int column) const
{
    return item(row, column)->checkState() == Qt::Checked;
}

QPushButton *ProgrammeGrid::button(int row, int column) const
{
    return qobject_cast<QPushButton *>(cellWidget(row, column));
}

QString ProgrammeGrid::cellProblem(int row, int column) const
{
    const GridColumn &kind = columnAt(column);
    QString expected;
    switch (kind.kind) {
    case GridColumn::Kind::Combo:
        if (!code(row, column))
            expected = tr("an item of its list");
        break;
    case GridColumn::Kind::Time:
        if (!clockTime(row, column))
            expected = tr("a time of day");
        break;
    case GridColumn::Kind::Number:
        if (!number(row, column))
            expected = tr("a whole number from %1 to %2").arg(kind.minimum).arg(kind.maximum);
        break;
    // Text, check and button cells always read, so they never report a problem.
    default:
        break;
    }
    if (expected.isEmpty())
        return {};
    return tr("\"%1\" in the column \"%2\" is not %3")
        .arg(text(row, column), kind.header, expected);
}

bool ProgrammeGrid::isRowEdited(int row) const
{
    for (int column = 0; column < columnCount(); ++column) {
        const QTableWidgetItem *cell = item(row, column);
        // Cells without an item, such as buttons, never count.
        if (cell && cell->data(EditedRole).toBool())
            return true;
    }
    return false;
}

void ProgrammeGrid::forgetEdits()
{
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            // Clearing the role makes toBool() false, the same as for a cell that was never
            // edited.
            if (QTableWidgetItem *cell = item(row, column))
                cell->setData(EditedRole, QVariant());
        }
    }
}

int ProgrammeGrid::appendRow()
{
    const int row = rowCount();
    // The new row is empty until setUpCell gives each of its cells an item or a button.
    insertRow(row);
    for (int column = 0; column < columnCount(); ++column)
        setUpCell(row, column);
    return row;
}
