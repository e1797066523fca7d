/*
 * Tests a two-row table whose columns each hold one kind of value: free text, a list item kept as
 * a numeric code, a time of day, a bounded whole number, a check box or a button. Cells are filled
 * either by the program through typed setters and setText, or by the user through the cell's
 * editor via editCell. They are then read back as display text, as typed values, and as
 * cellProblem messages for text the column cannot read. Number editors turn away any keystroke
 * that would leave the column's range and put a note beside the cell. User edits mark their row as
 * edited, program writes do not, and forgetEdits clears every mark.
 */
#include "celleditor.h"
#include "programmegrid.h"

#include "localescope.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// Each enumerator is the index of its column in makeGrid's list; Flag is the "SMS" check box
// column and TestButton the button column.
enum Column { Name, State, From, Value, Bright, Flag, TestButton };

// Each case builds its own grid, so cell values and edit marks never carry over from an earlier
// case.
ProgrammeGrid makeGrid()
{
    // The list items take codes counting from 1, as the combo test shows: picking index 0 ("On")
    // stores code 1, and code 2 reads as "Off".
    return ProgrammeGrid({GridColumn::text(QStringLiteral("Name"), 100, false),
                          GridColumn::combo(QStringLiteral("State"), 50,
                                            {QStringLiteral("On"), QStringLiteral("Off")}, 1),
                          GridColumn::time(QStringLiteral("From"), 60),
                          GridColumn::number(QStringLiteral("Value"), 40, 0, 65535),
                          GridColumn::number(QStringLiteral("Bright"), 40, 0, 255),
                          GridColumn::check(QStringLiteral("SMS"), 40),
                          GridColumn::button(QStringLiteral("Test"), 40, QStringLiteral("Test"))},
                         2);
}

// Inserts one character at a time so the editor judges each as if typed: a refused character is
// dropped and the rest still go in. Example: "70000" into Value leaves "7000", because the last 0
// would make a number above 65535.
void type(QLineEdit &edit, const QString &keys)
{
    // Without this the cell's previous "12" would stay in front of the typed text.
    edit.clear();
    for (const QChar key : keys)
        edit.insert(key);
}

TEST(ProgrammeGrid, numberEditors_refuseWhatTheirColumnCannotHold)
{
    struct Case
    {
        Column column;
        const char *typed;
        const char *cellAfter; // the cell held "12" before
    };
    // Traced: "-1" loses the refused minus and keeps "1"; "4x2" loses the x and gives "42"; "300"
    // in Bright stops at "30" since 300 > 255; "007" is stored as "7"; typing nothing leaves the
    // cell empty.
    const Case cases[] = {
        {Value, "65535", "65535"}, {Value, "0", "0"},     {Value, "70000", "7000"},
        {Value, "-1", "1"},        {Value, "4x2", "42"},  {Value, "", ""},
        {Bright, "255", "255"},    {Bright, "300", "30"}, {Bright, "007", "7"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.typed);
        ProgrammeGrid grid = makeGrid();
        // Starting from 12 shows that an empty result comes from the typed empty text, not from an
        // edit that was skipped.
        grid.setNumber(0, item.column, 12);
        editCell<QLineEdit>(grid, 0, item.column,
                            [&](QLineEdit &edit) { type(edit, QLatin1StringView(item.typed)); });
        EXPECT_EQ(grid.text(0, item.column), QLatin1StringView(item.cellAfter));
    }

    // Text that reached the editor some other way is not taken either.
    ProgrammeGrid grid = makeGrid();
    grid.setNumber(0, Value, 12);
    // setText skips the per-key check, so the whole 70000 reaches the commit, is refused there,
    // and the cell keeps 12.
    editCell<QLineEdit>(grid, 0, Value, [](QLineEdit &edit) { edit.setText("70000"); });
    EXPECT_EQ(grid.text(0, Value), "12");

    // Cells filled from elsewhere are read only within the column's range.
    const std::pair<const char *, std::optional<int>> reads[] = {
        {"65535", 65535},      {" 7 ", 7},         {"65536", std::nullopt}, {"-1", std::nullopt},
        {"1.5", std::nullopt}, {"", std::nullopt}, {"ten", std::nullopt},
    };
    // Surrounding spaces are trimmed (" 7 " reads as 7). Out-of-range values, fractions, empty
    // text and words read as nullopt.
    for (const auto &[text, value] : reads) {
        grid.setText(1, Value, QLatin1StringView(text));
        EXPECT_EQ(grid.number(1, Value), value) << text;
    }
    // Row 1 last received "ten", so its problem names the text, the column and the range. Row 0
    // still holds 12 and reports nothing.
    EXPECT_EQ(grid.cellProblem(1, Value),
              "\"ten\" in the column \"Value\" is not a whole number from 0 to 65535");
    EXPECT_EQ(grid.cellProblem(0, Value), "");
}

TEST(ProgrammeGrid, refusedKeystroke_saysBesideTheCellWhatTheColumnTakes)
{
    ProgrammeGrid grid = makeGrid();
    grid.show();
    // The editor is opened through the view, as a user would open it, so the note is placed in the
    // real viewport beside a real editor widget.
    grid.setCurrentCell(0, Value);
    grid.editItem(grid.item(0, Value));
    auto *editor = qobject_cast<QLineEdit *>(grid.indexWidget(grid.model()->index(0, Value)));
    ASSERT_NE(editor, nullptr);
    const auto note = [&grid] {
        return grid.viewport()->findChild<QLabel *>(QStringLiteral("RefusedInputNote"));
    };

    // Real key events this time; "7000" fits the range, so no note appears yet.
    QTest::keyClicks(editor, QStringLiteral("7000"));
    EXPECT_EQ(note(), nullptr);
    // This 0 would make 70000, which is refused, so the text stays "7000" and the note appears.
    QTest::keyClicks(editor, QStringLiteral("0"));

    EXPECT_EQ(editor->text(), "7000");
    ASSERT_NE(note(), nullptr);
    EXPECT_TRUE(note()->isVisible());
    EXPECT_EQ(note()->text(), "\"Value\" takes whole numbers from 0 to 65535.");
    // The note sits beside the editor, never over the text being typed.
    EXPECT_FALSE(editor->geometry().intersects(note()->geometry()));
}

TEST(ProgrammeGrid, comboCodesOutsideTheList_areShownAsNumbersAndKeptUntilAnItemIsPicked)
{
    ProgrammeGrid grid = makeGrid();
    // Code 2 is the second item, so the cell shows its text.
    grid.setCode(0, State, 2);
    EXPECT_EQ(grid.text(0, State), "Off");
    EXPECT_EQ(grid.code(0, State), 2);

    // Codes without an item are shown as their number and kept, rather than dropped or replaced by
    // an item.
    for (const int outside : {0, 3, 255}) {
        grid.setCode(0, State, outside);
        EXPECT_EQ(grid.text(0, State), QString::number(outside));
        EXPECT_EQ(grid.code(0, State), outside);
    }

    // Opening the editor and leaving it without a pick keeps the code.
    editCell<QComboBox>(grid, 0, State,
                        [](QComboBox &combo) { EXPECT_EQ(combo.currentIndex(), -1); });
    EXPECT_EQ(grid.code(0, State), 255);
    EXPECT_EQ(grid.text(0, State), "255");

    // Picking index 0 replaces the kept 255 with code 1.
    editCell<QComboBox>(grid, 0, State, [](QComboBox &combo) { combo.setCurrentIndex(0); });
    EXPECT_EQ(grid.code(0, State), 1);
    EXPECT_EQ(grid.text(0, State), "On");

    // Text from a file or a reset: an item's text, a code's number, or nothing usable.
    grid.setText(1, State, "Off");
    EXPECT_EQ(grid.code(1, State), 2);
    // Number text is taken as a code, but only within a byte: 9 is kept, 256 is refused.
    grid.setText(1, State, "9");
    EXPECT_EQ(grid.code(1, State), 9);
    grid.setText(1, State, "Maybe");
    EXPECT_EQ(grid.code(1, State), std::nullopt);
    EXPECT_EQ(grid.cellProblem(1, State),
              "\"Maybe\" in the column \"State\" is not an item of its list");
    grid.setText(1, State, "256"); // codes travel as bytes
    EXPECT_EQ(grid.code(1, State), std::nullopt);
    // Bad text in row 1 leaves row 0's code untouched.
    EXPECT_EQ(grid.code(0, State), 1);
}

TEST(ProgrammeGrid, timeCells_holdTheUsersLongTimeFormat)
{
    // LocaleScope sets the default locale for this test; US English gives the 12-hour long format
    // expected below.
    const LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    ProgrammeGrid grid = makeGrid();
    grid.setTime(0, From, QTime(14, 5));
    EXPECT_EQ(grid.text(0, From), "2:05:00 PM");
    EXPECT_EQ(grid.time(0, From), QTime(14, 5));

    // The editor opens at the cell's time, and the picked time is written back in the same long
    // format.
    editCell<QTimeEdit>(grid, 0, From, [](QTimeEdit &edit) {
        EXPECT_EQ(edit.time(), QTime(14, 5));
        edit.setTime(QTime(7, 30));
    });
    EXPECT_EQ(grid.text(0, From), "7:30:00 AM");

    // A fresh cell has no time: the editor starts at midnight, the cell reads as nothing.
    EXPECT_EQ(grid.time(1, From), std::nullopt);
    editCell<QTimeEdit>(grid, 1, From,
                        [](QTimeEdit &edit) { EXPECT_EQ(edit.time(), QTime(0, 0)); });

    // Reading accepts 24-hour text with or without seconds and the locale's own format with AM/PM.
    // "24:00" and "noon" are not times of day.
    const std::pair<const char *, std::optional<QTime>> reads[] = {
        {"00:00", QTime(0, 0)},  {"23:59", QTime(23, 59)}, {"11:15:30 PM", QTime(23, 15, 30)},
        {"24:00", std::nullopt}, {"noon", std::nullopt},
    };
    for (const auto &[text, time] : reads) {
        grid.setText(1, From, QLatin1StringView(text));
        EXPECT_EQ(grid.time(1, From), time) << text;
    }
    EXPECT_EQ(grid.cellProblem(1, From), "\"noon\" in the column \"From\" is not a time of day");
}

TEST(ProgrammeGrid, timesNoEditorCanShow_areShownAsTheyCame_andKeptUntilEdited)
{
    // In the C locale a valid time is shown as "12:30:00", while hour and minute pairs with no
    // matching time are shown zero-padded as written, e.g. {7, 99} gives "07:99".
    const LocaleScope locale(QLocale::c());
    struct Case
    {
        record::ClockTime given;
        const char *shown;
    };
    const Case cases[] = {
        {{25, 75}, "25:75"}, {{24, 0}, "24:00"}, {{7, 99}, "07:99"}, {{12, 30}, "12:30:00"}};
    for (const Case &item : cases) {
        SCOPED_TRACE(item.shown);
        ProgrammeGrid grid = makeGrid();
        grid.setClockTime(0, From, item.given);
        EXPECT_EQ(grid.text(0, From), QLatin1StringView(item.shown));
        EXPECT_EQ(grid.clockTime(0, From), item.given);
        // A value set by the program is not a problem even when no time of day matches it.
        EXPECT_EQ(grid.cellProblem(0, From), "");

        // A look into the editor leaves the cell as it was; a change replaces it.
        editCell<QTimeEdit>(grid, 0, From, [](QTimeEdit &) {});
        EXPECT_EQ(grid.clockTime(0, From), item.given);
        editCell<QTimeEdit>(grid, 0, From, [](QTimeEdit &edit) { edit.setTime(QTime(6, 30)); });
        EXPECT_EQ(grid.clockTime(0, From), (record::ClockTime{6, 30}));
        EXPECT_EQ(grid.text(0, From), "06:30:00");
    }

    // Text from elsewhere must be a time of day.
    ProgrammeGrid grid = makeGrid();
    grid.setClockTime(1, From, {25, 75});
    // Text goes through time-of-day parsing, unlike setClockTime, so the same "25:75" is now
    // refused and reported.
    grid.setText(1, From, QStringLiteral("25:75"));
    EXPECT_EQ(grid.clockTime(1, From), std::nullopt);
    EXPECT_EQ(grid.cellProblem(1, From), "\"25:75\" in the column \"From\" is not a time of day");
}

TEST(ProgrammeGrid, whatTheUserChanges_marksItsRow_whatTheProgramSetsDoesNot)
{
    ProgrammeGrid grid = makeGrid();
    grid.setNumber(0, Value, 5);
    grid.setCode(1, State, 1);
    grid.setChecked(1, Flag, true);
    // Program writes leave both rows unmarked.
    EXPECT_FALSE(grid.isRowEdited(0) || grid.isRowEdited(1));

    // A user edit marks only the row it touched.
    editCell<QLineEdit>(grid, 0, Value, [](QLineEdit &edit) { type(edit, QStringLiteral("6")); });
    EXPECT_TRUE(grid.isRowEdited(0));
    EXPECT_FALSE(grid.isRowEdited(1));

    // Space on a check box cell ticks it off, as a click does.
    const QModelIndex flag = grid.model()->index(1, Flag);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // The option is filled as the view fills it for an enabled cell; without the enabled state,
    // item delegates turn the event away.
    QStyleOptionViewItem option;
    option.rect = grid.visualRect(flag);
    option.state |= QStyle::State_Enabled;
    EXPECT_TRUE(grid.itemDelegate()->editorEvent(&space, grid.model(), option, flag));
    // Row 1's box was ticked by setChecked above, so Space unticks it.
    EXPECT_FALSE(grid.isChecked(1, Flag));
    EXPECT_TRUE(grid.isRowEdited(1));

    // Clears the marks of every row at once.
    grid.forgetEdits();
    EXPECT_FALSE(grid.isRowEdited(0) || grid.isRowEdited(1));
}

TEST(ProgrammeGrid, checkBoxesAndButtons_areCellsOfTheirRow)
{
    ProgrammeGrid grid = makeGrid();
    // The Name column was made with false as its third argument, and its cells take no editor.
    EXPECT_FALSE(grid.item(0, Name)->flags() & Qt::ItemIsEditable);
    // Check box cells change through their check state, never through an editor.
    EXPECT_FALSE(grid.item(1, Flag)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid.item(1, Flag)->flags() & Qt::ItemIsUserCheckable);
    grid.setChecked(1, Flag, true);
    EXPECT_TRUE(grid.isChecked(1, Flag));
    EXPECT_FALSE(grid.isChecked(0, Flag));

    std::vector<std::pair<int, int>> clicks;
    // The signal carries the row and column of the pressed button, so one connection serves every
    // row.
    QObject::connect(&grid, &ProgrammeGrid::buttonClicked,
                     [&](int row, int column) { clicks.emplace_back(row, column); });
    grid.button(1, TestButton)->click();
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{1, TestButton}}));
    // Every row gets the column's caption on its button, including the row that was not clicked.
    EXPECT_EQ(grid.button(0, TestButton)->text(), "Test");
}

} // namespace
