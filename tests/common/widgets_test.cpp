/*
 * Tests the display widgets by grabbing them into images and sampling pixels, converting widget
 * coordinates by the image-to-widget size ratio so any device pixel ratio gives the same spot.
 * VerticalScale is checked for tick labels in its own locale, for keeping values outside its
 * range, for bar filling and clamping, for grey dimming, and for a value change that repaints only
 * the bar area. VerticalScale and LedLamp together are checked to repaint only on a real change.
 * LedLamp is checked for its on and off colours. PanelWindow is checked to keep an "&" in its
 * caption.
 */
#include "ledlamp.h"
#include "paintcount.h"
#include "panelwindow.h"
#include "verticalscale.h"

#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLocale>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(VerticalScale, labelsEveryStepFromTheBottom_inTheWidgetsLocale)
{
    VerticalScale scale;
    scale.setLocale(QLocale(QLocale::German, QLocale::Germany));
    scale.setRange(0, 3);
    scale.setStep(0.25);
    scale.setValueFormat("%g mg/l");

    // Labels run from the minimum up by the step, both ends included: 0 to 3 by 0.25 gives 13
    // labels, with German commas.
    const QStringList expected = {"0 mg/l",    "0,25 mg/l", "0,5 mg/l",  "0,75 mg/l", "1 mg/l",
                                  "1,25 mg/l", "1,5 mg/l",  "1,75 mg/l", "2 mg/l",    "2,25 mg/l",
                                  "2,5 mg/l",  "2,75 mg/l", "3 mg/l"};
    EXPECT_EQ(scale.tickLabels(), expected);

    scale.setRange(1000, 1900);
    scale.setStep(50);
    scale.setValueFormat("%g mg");
    scale.setLocale(QLocale::c());
    const QStringList labels = scale.tickLabels();
    // (1900 - 1000) / 50 = 18 steps, so 19 labels.
    ASSERT_EQ(labels.size(), 19);
    EXPECT_EQ(labels.front(), "1000 mg");
    EXPECT_EQ(labels.back(), "1900 mg");

    // A zero step yields no labels at all.
    scale.setStep(0);
    EXPECT_TRUE(scale.tickLabels().isEmpty());
}

TEST(VerticalScale, onlyDisplays_andKeepsAValueOutsideTheRange)
{
    VerticalScale scale;
    // Disabled and without focus, the scale only displays.
    EXPECT_FALSE(scale.isEnabled());
    EXPECT_EQ(scale.focusPolicy(), Qt::NoFocus);
    scale.setRange(0, 700);
    // The value is kept as set, not clamped to the range.
    scale.setValue(-120);
    EXPECT_EQ(scale.value(), -120);
    scale.setValue(900);
    EXPECT_EQ(scale.value(), 900);
}

TEST(VerticalScale, barIsFilledUpToTheValue_andClampedAtTheMaximum)
{
    VerticalScale scale;
    scale.resize(60, 220);
    scale.setRange(0, 10);
    scale.setStep(5);

    // The lambda takes the bar to run between half a font line below the top and half a line above
    // the bottom, and samples 4 px from the left edge at the given fraction of that span.
    const auto barPixel = [&](double heightFraction) {
        const QImage image = scale.grab().toImage();
        const int top = scale.fontMetrics().height() / 2;
        const int bottom = scale.height() - top;
        const int y = bottom - static_cast<int>(heightFraction * (bottom - top));
        return image.pixelColor(4 * image.width() / scale.width(),
                                y * image.height() / scale.height());
    };
    // 5 of 10 fills half the bar: the 0.25 point lies inside the fill, the 0.75 point above it.
    scale.setValue(5);
    const QColor filled = barPixel(0.25);
    const QColor empty = barPixel(0.75);
    EXPECT_NE(filled, empty);

    // 50 is past the maximum of 10, yet near the top the bar has the same fill colour, so the fill
    // stops at full height.
    scale.setValue(50);
    EXPECT_EQ(barPixel(0.95), filled);
}

TEST(VerticalScale, dimmedBarIsGrey_andBrightAgainWhenLive)
{
    VerticalScale scale;
    scale.resize(60, 220);
    scale.setRange(0, 10);
    scale.setValue(10);
    const auto barMiddle = [&] {
        const QImage image = scale.grab().toImage();
        return image.pixelColor(4 * image.width() / scale.width(), image.height() / 2);
    };
    const QColor live = barMiddle();
    // The live bar is bluish: its blue channel exceeds red by more than 40.
    EXPECT_GT(live.blue(), live.red() + 40);

    scale.setDimmed(true);
    EXPECT_TRUE(scale.isDimmed());
    const QColor dimmed = barMiddle();
    // Equal channels mean grey.
    EXPECT_EQ(dimmed.red(), dimmed.blue());
    EXPECT_EQ(dimmed.green(), dimmed.blue());

    scale.setDimmed(false);
    EXPECT_EQ(barMiddle(), live);
}

TEST(VerticalScale, aNewValueRepaintsTheBarAlone_asAWholeRepaintWouldShowIt)
{
    VerticalScale scale;
    scale.resize(60, 220);
    scale.setRange(0, 10);
    scale.setStep(1);
    scale.setValue(2);
    QImage partly = scale.grab().toImage();
    // The bar must be a narrow part of the widget, or the partial repaint below would prove
    // little.
    EXPECT_LT(scale.barArea().width(), scale.width() / 2);

    scale.setValue(8);
    // Repainting only barArea over the old image must equal a full grab, so everything a new value
    // changes lies inside barArea.
    scale.render(&partly, QPoint(), QRegion(scale.barArea()));
    EXPECT_EQ(partly, scale.grab().toImage());
}

// The display tick sets every lamp and scale again each second: what did not change must not
// repaint.
TEST(VerticalScale, andLedLamp_repaintOnlyOnAChange)
{
    QWidget window;
    auto *lamp = new LedLamp(&window);
    auto *scale = new VerticalScale(&window);
    // Side by side: the repaint of one must not reach the other.
    lamp->setGeometry(0, 0, 20, 20);
    // x = 30 leaves a gap after the lamp's 20 px.
    scale->setGeometry(30, 0, 60, 220);
    window.resize(120, 220);
    window.show();
    // Painting is counted only after the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PaintCount lampPaints(*lamp);
    PaintCount scalePaints(*scale);

    struct Case
    {
        const char *what;
        std::function<void()> change;
        bool lampRepaints;
        bool scaleRepaints;
    };
    // A lamp repaints only for the colour it is showing: a new off colour while it is on changes
    // nothing visible.
    const Case cases[] = {
        {"lamp on", [&] { lamp->setOn(true); }, true, false},
        {"lamp on again", [&] { lamp->setOn(true); }, false, false},
        {"same on colour", [&] { lamp->setOnColor(lamp->onColor()); }, false, false},
        {"off colour while on", [&] { lamp->setOffColor(Qt::yellow); }, false, false},
        {"on colour while on", [&] { lamp->setOnColor(Qt::red); }, true, false},
        {"scale value", [&] { scale->setValue(42); }, false, true},
        {"same scale value", [&] { scale->setValue(42); }, false, false},
        {"same range, step and format",
         [&] {
             // Writing back the scale's current range, step and format must not count as a change.
             scale->setRange(scale->minimum(), scale->maximum());
             scale->setStep(scale->step());
             scale->setValueFormat(scale->valueFormat());
         },
         false, false},
        {"step", [&] { scale->setStep(20); }, false, true},
        {"dimmed", [&] { scale->setDimmed(true); }, false, true},
        {"dimmed again", [&] { scale->setDimmed(true); }, false, false},
    };
    // Drops the paints from the first show, so each case counts only its own.
    lampPaints.takeAfterEvents();
    scalePaints.takeAfterEvents();
    for (const Case &c : cases) {
        c.change();
        EXPECT_EQ(lampPaints.takeAfterEvents() > 0, c.lampRepaints) << c.what;
        EXPECT_EQ(scalePaints.takeAfterEvents() > 0, c.scaleRepaints) << c.what;
    }
}

TEST(LedLamp, paintsTheOnColourWhileOn_andTheOffColourWhileOff)
{
    LedLamp lamp;
    lamp.resize(20, 20);
    lamp.setOnColor(QColor(0x00, 0xFF, 0x7F));
    lamp.setOffColor(Qt::black);

    const auto centre = [&] {
        const QImage image = lamp.grab().toImage();
        // Samples at two thirds of the height, in the middle of the width.
        return image.pixelColor(image.width() / 2, image.height() * 2 / 3);
    };
    lamp.setOn(true);
    EXPECT_TRUE(lamp.isOn());
    const QColor lit = centre();
    EXPECT_GT(lit.green(), 200);
    EXPECT_LT(lit.red(), 100);

    lamp.setOn(false);
    // The off colour is black, so green drops well below the lit value.
    EXPECT_LT(centre().green(), 60);

    lamp.setOffColor(Qt::yellow);
    const auto yellow = [](const QColor &colour) {
        return colour.red() > 200 && colour.green() > 200 && colour.blue() < 100;
    };
    EXPECT_TRUE(yellow(centre()));

    // A lamp made larger is drawn again at its new size, not as the picture of the small one.
    lamp.resize(40, 40);
    EXPECT_TRUE(yellow(centre()));
}

TEST(PanelWindow, captionShowsEveryCharacterAsWritten)
{
    // The caption holds an "&" and a double space, both of which must survive.
    const QString caption = QStringLiteral("SMS & E-mail  recepients");
    PanelWindow window(caption, {553, 366}, nullptr);
    const QString title = window.panel()->title();
    // A group box would take a single "&" for the mark of a shortcut letter and drop it.
    EXPECT_TRUE(QKeySequence::mnemonic(title).isEmpty()) << title.toStdString();
    // Undoing any doubling of "&" must give back the caption exactly, double space included.
    EXPECT_EQ(QString(title).replace(QStringLiteral("&&"), QStringLiteral("&")), caption);
}

} // namespace
