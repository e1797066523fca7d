/*
 * Drives the main window and its secondary windows with keys and checks their habits. Every
 * secondary window opens centred on the main window, closes on Escape, and has a Tab round that
 * reaches every control in reading order. Separate tests cover the keys of single dialogs, the
 * main menu's letters, Ctrl+S and the about box. The parameterised suite runs each entry of
 * `openings` through a fixture that shows and activates the main window first. Its open() finds
 * the new top-level window by comparing the shown windows before and after.
 */
#include "mainwindowrig.h"

#include "aboutbox.h"
#include "aquariumtypewindow.h"
#include "controlleroutputswindow.h"
#include "inifile.h"
#include "measurementlog.h"
#include "programmegrid.h"
#include "programversion.h"
#include "recipientswindow.h"
#include "serialportswindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A secondary window and how the user opens it from the main window.
struct Opening
{
    const char *name;
    std::function<void(MainWindow &)> open;
};

// Wraps a main-window action's object name in an Opening that triggers it. The first argument
// becomes the test case's name.
Opening byAction(const char *name, const char *action)
{
    return {name, [action](MainWindow &form) {
                trigger(form, action);
            }};
}

// Every entry but the last two opens its window through a named action. VelmValues and DovikValues
// call the main window's methods directly.
const Opening openings[] = {
    byAction("VelmOutputs", "VELMOutputParams"),
    byAction("VelmSettings", "VELMParamSet"),
    byAction("DovikOutputs", "DOVIKOutputParams"),
    byAction("DovikSettings", "DOVIKParamSet"),
    byAction("EnableMeasures", "EnableMeasures"),
    byAction("AquariumType", "ChangeAquaType"),
    byAction("Language", "Language"),
    byAction("VelmFirmware", "VELM_FirmwareUpdate"),
    byAction("DovikFirmware", "DOVIK_FirmwareUpdate"),
    byAction("TrafficMonitor", "TrafficMonitor"),
    byAction("UsbSettings", "USBConnectionSettings"),
    byAction("LanParameters", "LANParameters"),
    byAction("Messages", "DOVIKMessages"),
    byAction("Recipients", "DOVIK_MessageRecipients"),
    byAction("Audio", "DOVIKAudioTests"),
    byAction("MeasurementLog", "MeasurementLog"),
    byAction("MqttPublishing", "MqttPublishing"),
    {"VelmValues",
     [](MainWindow &form) {
         form.openMeterView();
     }},
    {"DovikValues",
     [](MainWindow &form) {
         form.openControllerView();
     }},
};

// Makes `window` the one that gets the keys, as a click on it would.
bool activate(QWidget *window)
{
    window->activateWindow();
    // The window system reports the activation as an event.
    QCoreApplication::processEvents();
    // False means the window did not become active, and key clicks would then reach another
    // window.
    return window->isActiveWindow();
}

QWidgetList shownWindows()
{
    QWidgetList shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            shown.append(widget);
    }
    return shown;
}

QString describe(const QWidget *widget)
{
    // Builds a label for failure messages: the class name, the object name when it is set, and a
    // button's text in quotes.
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char(' ') + widget->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += QStringLiteral(" \"%1\"").arg(button->text());
    return text;
}

// What Tab should reach: every visible, enabled control of the window that takes the focus
// itself (the line edit inside a combo box passes it on to the box).
QSet<QWidget *> controlsOf(QWidget *window)
{
    QSet<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // The widget->window() check leaves out descendants that are top-level windows of their
        // own. isVisibleTo lets the set be built whether or not the window is shown at that
        // moment.
        if (widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            controls.insert(widget);
    }
    return controls;
}

QRect placeIn(const QWidget *window, const QWidget *widget)
{
    // Maps the widget's origin into window coordinates, so controls under different parents can be
    // compared by place.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The rig of a program whose main window is up, with a measurement log so that every window
// can be opened.
class SecondaryWindow : public ::testing::TestWithParam<Opening>
{
protected:
    void SetUp() override
    {
        // The log writes into logFolder and is handed to the form before the window is shown.
        form.setMeasurementLog(
            std::make_unique<MeasurementLog>(logFolder.path(), rig.sim.clock, 0));
        form.move(150, 90);
        form.show();
        ASSERT_TRUE(activate(&form));
    }

    // Opens the window of the case as the user does, and makes it the active window.
    QWidget *open()
    {
        const QWidgetList before = shownWindows();
        GetParam().open(form);
        QWidgetList opened;
        for (QWidget *window : shownWindows()) {
            if (!before.contains(window))
                opened.append(window);
        }
        // Exactly one new top-level window must appear. value(0) yields null when none did, and
        // the tests assert against that.
        EXPECT_EQ(opened.size(), 1);
        QWidget *window = opened.value(0);
        if (window) {
            EXPECT_TRUE(activate(window));
        }
        return window;
    }

    // Declared before rig, so it is created first and removed only after the rig and the log its
    // form holds are destroyed.
    QTemporaryDir logFolder;
    MainWindowRig rig;
    // A reference into rig. It is valid because rig is declared, and so constructed, before it.
    MainWindow &form = *rig.form;
};

TEST_P(SecondaryWindow, opensCentredOnTheMainWindow)
{
    QWidget *window = open();
    ASSERT_NE(window, nullptr);
    // Compares frame centres, title bars included. A total drift of 2 pixels across x and y is
    // allowed.
    const QPoint offset = window->frameGeometry().center() - form.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2)
        << "centre " << window->frameGeometry().center().x() << ","
        << window->frameGeometry().center().y() << " for " << form.frameGeometry().center().x()
        << "," << form.frameGeometry().center().y();
}

TEST_P(SecondaryWindow, escapeClosesIt)
{
    QPointer<QWidget> window = open();
    ASSERT_NE(window, nullptr);
    QWidget *focus = QApplication::focusWidget();
    // Escape goes to the focus widget when there is one, as a real key press would, and otherwise
    // to the window.
    QTest::keyClick(focus ? focus : window.data(), Qt::Key_Escape);
    // Flushes deferred deletes, so a window closed through deleteLater is really gone. A null
    // QPointer or a hidden window both count as closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
}

// Reading order: the next control is not above the one before, or lies to its right (the
// next column of a form, the next group of a row).
TEST_P(SecondaryWindow, tabReachesEveryControlInReadingOrder)
{
    QWidget *window = open();
    ASSERT_NE(window, nullptr);
    QWidget *first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);

    // The round starts at whatever control the window focused first.
    QWidgetList visited{first};
    const qsizetype controlCount = controlsOf(window).size();
    bool cameBack = false;
    // 400 presses bound the loop in case the focus never returns to the first control.
    for (int press = 0; press < 400 && !cameBack; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        // A date or time editor takes Tab for its own fields first.
        cameBack = now == first && (visited.size() > 1 || controlCount == 1);
        // A press that leaves the focus where it was adds nothing to the round and does not count
        // as coming back.
        if (cameBack || now == visited.back())
            continue;
        // Reaching an earlier control other than the first means Tab cycles through only part of
        // the window, so the loop stops there.
        if (visited.contains(now)) {
            ADD_FAILURE() << "Tab comes back to " << describe(now).toStdString();
            break;
        }
        visited.append(now);
    }
    EXPECT_TRUE(cameBack) << "Tab stays in " << describe(QApplication::focusWidget()).toStdString();

    QStringList missed;
    // Every control in controlsOf must have been visited. Those that were not are listed by
    // describe().
    for (QWidget *control : controlsOf(window)) {
        if (!visited.contains(control))
            missed.append(describe(control));
    }
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QStringLiteral(", ")).toStdString();

    // The round starts at the top left, wherever the window put the focus first.
    const auto topLeftFirst = [window](const QWidget *a, const QWidget *b) {
        const QPoint pa = placeIn(window, a).topLeft();
        const QPoint pb = placeIn(window, b).topLeft();
        return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    };
    // Rotating keeps the cyclic order but puts the control nearest the top left first, comparing y
    // before x. For example, a control at x 10, y 40 comes before one at x 200, y 41.
    std::ranges::rotate(visited, std::ranges::min_element(visited, topLeftFirst));
    for (qsizetype i = 1; i < visited.size(); ++i) {
        const QRect before = placeIn(window, visited[i - 1]);
        const QRect next = placeIn(window, visited[i]);
        // A step passes if the next control's centre is not above the previous control's top, or
        // if the next control starts at or to the right of the previous one's right edge less one
        // pixel. A step up into a column further left fails.
        EXPECT_TRUE(next.center().y() >= before.top() || next.left() >= before.right() - 1)
            << "Tab goes up from " << describe(visited[i - 1]).toStdString() << " to "
            << describe(visited[i]).toStdString();
    }
}

std::string caseName(const ::testing::TestParamInfo<Opening> &opening)
{
    // The case name becomes part of the test name, so it may hold only letters, digits and
    // underscores.
    return opening.param.name;
}

INSTANTIATE_TEST_SUITE_P(Windows, SecondaryWindow, ::testing::ValuesIn(openings), caseName);

TEST(UsbSettingsKeys, enterConfirms_escapeAndCancelLeaveTheNamesAsTheyWere)
{
    struct Case
    {
        const char *name;
        std::function<void(UsbPortsWindow &)> keys;
        bool stored;
    };
    // `stored` tells whether the typed port name must reach the settings file.
    const Case cases[] = {
        {"enterInTheBox",
         [](UsbPortsWindow &window) { QTest::keyClick(window.meterPortBox(), Qt::Key_Return); },
         true},
        {"keypadEnter",
         [](UsbPortsWindow &window) {
             QTest::keyClick(window.meterPortBox(), Qt::Key_Enter, Qt::KeypadModifier);
         },
         true},
        {"escape",
         [](UsbPortsWindow &window) { QTest::keyClick(window.meterPortBox(), Qt::Key_Escape); },
         false},
        {"enterOnCancel",
         [](UsbPortsWindow &window) {
             auto *cancel = window.findChild<QPushButton *>(QStringLiteral("TMSFMXBarButton2"));
             cancel->setFocus();
             QTest::keyClick(cancel, Qt::Key_Return);
         },
         false},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        MainWindowRig rig;
        rig.form->show();
        trigger(*rig.form, "USBConnectionSettings");
        UsbPortsWindow &window = *rig.form->serialPortsWindow();
        ASSERT_TRUE(activate(&window));
        // Sets the combo box's text as typing would. Only the confirming keys may store it.
        window.meterPortBox()->setCurrentText(QStringLiteral("/dev/ttyUSB7"));

        item.keys(window);

        // Every case closes the window. The cases differ only in whether the name was saved.
        EXPECT_FALSE(window.isVisible());
        // Reads the COM key of the VELM section. An empty result means nothing was written.
        EXPECT_EQ(IniFile(rig.settingsPath())
                      .readString(QStringLiteral("VELM"), QStringLiteral("COM"), QString()),
                  item.stored ? QStringLiteral("/dev/ttyUSB7") : QString());
    }
}

TEST(RecipientsKeys, enterAfterTyping_keepsTheWindowAndWhatWasTyped)
{
    MainWindowRig rig;
    rig.form->show();
    trigger(*rig.form, "DOVIK_MessageRecipients");
    auto *window = rig.form->findChild<MessageRecipientsWindow *>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(activate(window));
    auto *phone = window->findChild<QLineEdit *>(QStringLiteral("TMSFMXEdit1"));
    phone->setFocus();

    // Return in the phone edit must neither close the window nor clear what was typed.
    QTest::keyClicks(phone, QStringLiteral("+48123"));
    QTest::keyClick(phone, Qt::Key_Return);

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(phone->text(), "+48123");
}

TEST(GridWindowKeys, escapeWhileEditingACell_cancelsTheEdit_andOnlyTheNextOneClosesTheWindow)
{
    MainWindowRig rig;
    rig.form->show();
    trigger(*rig.form, "DOVIKOutputParams");
    QPointer<ControllerOutputsWindow> window = rig.form->findChild<ControllerOutputsWindow *>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(activate(window));
    ProgrammeGrid *grid = window->outputGrid();
    const int value = 7; // the Value column
    // Stores 12 in row 0, so a cancelled edit can be told apart from an accepted one.
    grid->setNumber(0, value, 12);
    grid->setFocus();
    grid->setCurrentCell(0, value);

    // Typing a digit opens a cell editor that takes the focus, which the next assertion checks.
    QTest::keyClick(grid, Qt::Key_5);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, grid);
    // The first Escape belongs to the editor: the window stays open and the cell keeps 12, not 5.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(grid->text(0, value), "12");

    // The second Escape reaches the window. Once deferred deletes are flushed, the window object
    // itself must be gone, not merely hidden.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(AquariumTypeKeys, theQuestionIsAnsweredFromTheKeyboard)
{
    struct Case
    {
        const char *name;
        std::vector<Qt::Key> keys;
        int type;
    };
    // `type` is the value expected under AQUA/TYPE. The first choice stores 1, and moving on with
    // Tab or Right stores 2.
    const Case cases[] = {
        {"spaceOnTheFirst", {Qt::Key_Space}, 1},
        {"enterOnTheFirst", {Qt::Key_Return}, 1},
        {"tabThenEnter", {Qt::Key_Tab, Qt::Key_Return}, 2},
        {"rightThenSpace", {Qt::Key_Right, Qt::Key_Space}, 2},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // No type stored yet: the first activation asks.
        MainWindowRig rig(QByteArray(""));
        rig.form->show();
        activate(rig.form.get());
        // The question is looked up after the main window's first activation, which is what makes
        // the program ask.
        QPointer<QWidget> question(rig.form->aquariumTypeWindow());
        ASSERT_NE(question, nullptr);
        // It takes the keys by itself.
        QCoreApplication::processEvents();
        ASSERT_TRUE(question->isActiveWindow());

        // Keys go to whatever holds the focus inside the question, as the keyboard would send
        // them.
        for (const Qt::Key key : item.keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Answering deletes the question window, so the QPointer reads null.
        EXPECT_TRUE(question.isNull());
        EXPECT_EQ(IniFile(rig.settingsPath())
                      .readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 0),
                  item.type);
    }
}

TEST(MainWindowKeys, everyMenuAndEntry_hasALetterOfItsOwn_andAltOpensTheMenu)
{
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    // QKeySequence::mnemonic extracts the &-marked letter of the text. An empty sequence means the
    // text has no letter.
    const auto letter = [](const QAction *action) {
        return QKeySequence::mnemonic(action->text());
    };
    QSet<QKeySequence> menuLetters;
    for (QAction *menu : form.menuBar()->actions()) {
        SCOPED_TRACE(menu->text().toStdString());
        EXPECT_FALSE(letter(menu).isEmpty());
        // Menu letters must be unique across the whole bar. Entry letters only need to be unique
        // within their own menu, since entryLetters starts empty for each menu.
        EXPECT_FALSE(menuLetters.contains(letter(menu)));
        menuLetters.insert(letter(menu));
        QSet<QKeySequence> entryLetters;
        for (const QAction *entry : menu->menu()->actions()) {
            // Separators carry no text and are skipped.
            if (entry->isSeparator())
                continue;
            EXPECT_FALSE(letter(entry).isEmpty()) << entry->text().toStdString();
            EXPECT_FALSE(entryLetters.contains(letter(entry))) << entry->text().toStdString();
            entryLetters.insert(letter(entry));
        }
    }

    form.show();
    ASSERT_TRUE(activate(&form));
    // Alt+F must open the first menu in the bar and make it the bar's active action.
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    QAction *file = form.menuBar()->actions().constFirst();
    EXPECT_EQ(form.menuBar()->activeAction(), file);
    EXPECT_TRUE(file->menu()->isVisible());
    // Closes the open popup again.
    QTest::keyClick(file->menu(), Qt::Key_Escape);
}

TEST(MainWindowKeys, ctrlS_savesTheHistory)
{
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    QTemporaryDir folder;
    // Ctrl+S saves to a temporary path. The test checks only that the file exists and that no
    // error was collected.
    form.exportFileName = folder.filePath(QStringLiteral("VELM.csv"));
    form.show();
    ASSERT_TRUE(activate(&form));

    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);

    EXPECT_TRUE(QFile::exists(form.exportFileName));
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST(AboutBox, showsTheVersion_andLinksTheGuideWhereItIsInstalled)
{
    MainWindowRig rig;
    trigger(*rig.form, "About");
    auto *box = rig.form->findChild<QMessageBox *>(QStringLiteral("AboutBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    // The box text must contain the version string the program was built with.
    EXPECT_TRUE(box->text().contains(QStringLiteral("Corvalen %1").arg(ProgramVersion)));
    box->close();

    // An installation as the package makes it: the program in bin, the guide in share/doc.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/share/doc/corvalen")));
    const QString guide = root.filePath(QStringLiteral("usr/share/doc/corvalen/README.md"));
    const QString program = root.filePath(QStringLiteral("usr/bin"));
    // Without the guide file, the text still names README.md but carries no link.
    const QString withoutGuide = aboutText(program);
    EXPECT_FALSE(withoutGuide.contains(QStringLiteral("href"))) << withoutGuide.toStdString();
    EXPECT_TRUE(withoutGuide.contains(QStringLiteral("README.md")));
    // An empty file at the guide's place is enough for aboutText to link it, as a file URL to that
    // path.
    QFile(guide).open(QIODevice::WriteOnly);
    EXPECT_TRUE(aboutText(program).contains(
        QStringLiteral("<a href=\"%1\">").arg(QUrl::fromLocalFile(guide).toString())))
        << aboutText(program).toStdString();
}

} // namespace
