#include "ledlamp.h"
#include "panelwindow.h"
#include "verticalscale.h"

#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

TEST(VerticalScale, labelsEveryStepFromTheBottom_inTheWidgetsLocale)
{
    VerticalScale scale;
    scale.setLocale(QLocale(QLocale::German, QLocale::Germany));
    scale.setRange(0, 3);
    scale.setStep(0.25);
    scale.setValueFormat("%g mg/l");

    const QStringList expected = {"0 mg/l",    "0,25 mg/l", "0,5 mg/l",  "0,75 mg/l", "1 mg/l",
                                  "1,25 mg/l", "1,5 mg/l",  "1,75 mg/l", "2 mg/l",    "2,25 mg/l",
                                  "2,5 mg/l",  "2,75 mg/l", "3 mg/l"};
    EXPECT_EQ(scale.tickLabels(), expected);

    scale.setRange(1000, 1900);
    scale.setStep(50);
    scale.setValueFormat("%g mg");
    scale.setLocale(QLocale::c());
    const QStringList labels = scale.tickLabels();
    ASSERT_EQ(labels.size(), 19);
    EXPECT_EQ(labels.front(), "1000 mg");
    EXPECT_EQ(labels.back(), "1900 mg");

    scale.setStep(0);
    EXPECT_TRUE(scale.tickLabels().isEmpty());
}

TEST(VerticalScale, onlyDisplays_andKeepsAValueOutsideTheRange)
{
    VerticalScale scale;
    EXPECT_FALSE(scale.isEnabled());
    EXPECT_EQ(scale.focusPolicy(), Qt::NoFocus);
    scale.setRange(0, 700);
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

    const auto barPixel = [&](double heightFraction) {
        const QImage image = scale.grab().toImage();
        const int top = scale.fontMetrics().height() / 2;
        const int bottom = scale.height() - top;
        const int y = bottom - static_cast<int>(heightFraction * (bottom - top));
        return image.pixelColor(4 * image.width() / scale.width(),
                                y * image.height() / scale.height());
    };
    scale.setValue(5);
    const QColor filled = barPixel(0.25);
    const QColor empty = barPixel(0.75);
    EXPECT_NE(filled, empty);

    scale.setValue(50);
    EXPECT_EQ(barPixel(0.95), filled);
}

TEST(LedLamp, paintsTheOnColourWhileOn_andTheOffColourWhileOff)
{
    LedLamp lamp;
    lamp.resize(20, 20);
    lamp.setOnColor(QColor(0x00, 0xFF, 0x7F));
    lamp.setOffColor(Qt::black);

    const auto centre = [&] {
        const QImage image = lamp.grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() * 2 / 3);
    };
    lamp.setOn(true);
    EXPECT_TRUE(lamp.isOn());
    const QColor lit = centre();
    EXPECT_GT(lit.green(), 200);
    EXPECT_LT(lit.red(), 100);

    lamp.setOn(false);
    EXPECT_LT(centre().green(), 60);

    lamp.setOffColor(Qt::yellow);
    const QColor highlighted = centre();
    EXPECT_GT(highlighted.red(), 200);
    EXPECT_GT(highlighted.green(), 200);
}

TEST(PanelWindow, captionShowsEveryCharacterAsWritten)
{
    const QString caption = QStringLiteral("SMS & E-mail  recepients");
    PanelWindow window(caption, {553, 366}, nullptr);
    const QString title = window.panel()->title();
    // A group box would take a single "&" for the mark of a shortcut letter and drop it.
    EXPECT_TRUE(QKeySequence::mnemonic(title).isEmpty()) << title.toStdString();
    EXPECT_EQ(QString(title).replace(QStringLiteral("&&"), QStringLiteral("&")), caption);
}

} // namespace
