/*
 * Checks that only aquarium types 1 and 2 have a background colour, and that applyBackground
 * changes a window only for them.
 */
#include "aquariumstyle.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(AquariumStyle, onlySaltAndFreshWaterHaveABackground)
{
    EXPECT_EQ(aquariumBackground(1), QColor::fromRgba(0xFFB0C4DE));
    EXPECT_EQ(aquariumBackground(2), QColor::fromRgba(0xFFDEB887));
    EXPECT_FALSE(aquariumBackground(0).has_value());
    EXPECT_FALSE(aquariumBackground(7).has_value());
}

TEST(AquariumStyle, applyBackground_leavesTheColourForTypesWithoutOne)
{
    QWidget window;
    const QColor before = window.palette().color(QPalette::Window);
    applyBackground(&window, 0);
    applyBackground(&window, 7);
    EXPECT_EQ(window.palette().color(QPalette::Window), before);

    // Setting a colour also turns on autoFillBackground, without which the palette's window colour
    // would not be painted.
    applyBackground(&window, 2);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor::fromRgba(0xFFDEB887));
    EXPECT_TRUE(window.autoFillBackground());
    // A later type with no colour leaves the earlier colour in place rather than restoring the
    // default.
    applyBackground(&window, 0);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor::fromRgba(0xFFDEB887));
}

} // namespace
