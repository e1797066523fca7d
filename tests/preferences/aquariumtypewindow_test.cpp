/*
 * Tests AquariumTypePicker, a frameless window whose picture buttons store a type under AQUA/TYPE
 * in a settings file. Each choice emits typeChosen with the type, then storeFailed with a message
 * if the file cannot be written. The window then deletes itself through deferred deletion, which
 * the tests flush with sendPostedEvents.
 */
#include "aquariumtypewindow.h"

#include "inifile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Object name of a picture button and the type it must store and announce.
struct Choice
{
    const char *button;
    int type;
};

class AquariumTypeWindow : public testing::Test
{
protected:
    QTemporaryDir folder;
    QString settingsPath = folder.filePath("velm.conf");
    QWidget mainWindow;
};

TEST_F(AquariumTypeWindow, choosingAPicture_storesTheType_announcesIt_andDeletesTheWindow)
{
    for (const Choice choice : {Choice{"TMSFMXSpeedButton1", 1}, Choice{"TMSFMXSpeedButton2", 2}}) {
        SCOPED_TRACE(choice.button);
        // QPointer becomes null once the window deletes itself, which the test checks at the end.
        QPointer<AquariumTypePicker> window = new AquariumTypePicker(settingsPath, &mainWindow);
        std::optional<int> announced;
        QObject::connect(window, &AquariumTypePicker::typeChosen,
                         [&](std::uint8_t type) { announced = type; });
        QObject::connect(window, &AquariumTypePicker::storeFailed,
                         [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
        window->show();

        auto *button = window->findChild<QToolButton *>(choice.button);
        ASSERT_NE(button, nullptr);
        // The buttons carry pictures only, no text.
        EXPECT_TRUE(button->text().isEmpty());
        button->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(announced, choice.type);
        EXPECT_EQ(IniFile(settingsPath).readInteger("AQUA", "TYPE", -1), choice.type);
        EXPECT_TRUE(window.isNull());
    }
}

// Order matters: the type is announced first, and the failure follows with the unwritable path in
// its message.
TEST_F(AquariumTypeWindow, choiceThatCannotBeStored_isAnnounced_thenTheFailureWithThePath)
{
    // A folder in the settings file's place cannot be written.
    QPointer<AquariumTypePicker> window = new AquariumTypePicker(folder.path(), &mainWindow);
    QStringList events;
    QObject::connect(window, &AquariumTypePicker::typeChosen,
                     [&](std::uint8_t type) { events.append(QString::number(type)); });
    QObject::connect(window, &AquariumTypePicker::storeFailed,
                     [&](const QString &message) { events.append(message); });
    window->show();

    window->chooseSaltWater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], QStringLiteral("1"));
    EXPECT_TRUE(events[1].contains(folder.path())) << events[1].toStdString();
    EXPECT_TRUE(window.isNull());
}

// The window must have the fixed size 366 by 180, with its centre on the centre of the parent's
// frame.
TEST_F(AquariumTypeWindow, isAFramelessWindowOfFixedSize_centredOnItsParent)
{
    mainWindow.setGeometry(100, 80, 992, 626);
    auto window = new AquariumTypePicker(settingsPath, &mainWindow);
    window->show();

    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowTitle(), "Aquarium type");
    EXPECT_EQ(window->size(), QSize(366, 180));
    EXPECT_EQ(window->geometry().center(), mainWindow.frameGeometry().center());
}

} // namespace
