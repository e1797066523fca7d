/*
 * Checks how ValuePanel shows its values on the two plain panels and on the two enlarged views. A
 * stale look greys and italicises a label, adds a tool tip and dims the matching scale. Highlights
 * end together on a timer in one repaint pass of the labels alone. Keys and focus policy decide
 * what the panel does with the keyboard. Each panel case builds its widget into an owner pointer,
 * so the widget outlives the factory call and is freed at the end of its loop iteration.
 * PaintCount objects count repaints of the window and of single labels.
 */
#include "bigview.h"
#include "measuredvalues.h"
#include "paintcount.h"
#include "valuepanel.h"
#include "verticalscale.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QTimer>

namespace {

// Passed to setValueLook as the stale colour and compared back unchanged through textColor.
constexpr QRgb StaleGrey = 0xFF4D4D4D;

struct PanelCase
{
    const char *name;
    // Creates the widget, gives ownership to `owner` and returns the panel inside it. For the
    // enlarged views that panel belongs to the view, so `owner` holds the whole view.
    std::function<ValuePanel *(std::unique_ptr<QWidget> &owner)> make;
    // The gauges expected on that panel. The enlarged views are checked against gaugesOf(...,
    // true), the plain panels against gaugesOf(..., false).
    std::vector<Gauge> gauges;
};

std::vector<PanelCase> panelCases()
{
    const auto panelOf = [](Device device) {
        return [device](std::unique_ptr<QWidget> &owner) {
            auto *panel = new ValuePanel(gaugesOf(device, false), 14, 8);
            owner.reset(panel);
            return panel;
        };
    };
    // The enlarged views take a callable for the aquarium type. This one always returns 1.
    const auto aquariumType = [] {
        return std::uint8_t(1);
    };
    return {
        {"meter panel", panelOf(Device::Meter), gaugesOf(Device::Meter, false)},
        {"controller panel", panelOf(Device::Controller), gaugesOf(Device::Controller, false)},
        {"meter enlarged view",
         [aquariumType](std::unique_ptr<QWidget> &owner) {
             auto *view = new MeterBigView(aquariumType, nullptr);
             owner.reset(view);
             return view->panel();
         },
         gaugesOf(Device::Meter, true)},
        {"controller enlarged view",
         [aquariumType](std::unique_ptr<QWidget> &owner) {
             auto *view = new ControllerBigView(aquariumType, nullptr);
             owner.reset(view);
             return view->panel();
         },
         gaugesOf(Device::Controller, true)},
    };
}

// A value that no longer refreshes is grey and in italics with a tool tip, and its scale is
// dimmed with it; live again, both are bright.
TEST(ValuePanel, staleValueDimsItsScaleToo_onEveryPanel)
{
    for (const PanelCase &c : panelCases()) {
        std::unique_ptr<QWidget> owner;
        ValuePanel *panel = c.make(owner);
        // An empty gauge list would let the loop below check nothing, so it fails first.
        ASSERT_FALSE(c.gauges.empty()) << c.name;
        for (const Gauge &gauge : c.gauges) {
            QLabel *label = panel->valueLabel(gauge.label);
            VerticalScale *scale = panel->scale(gauge.chart);
            ASSERT_TRUE(label && scale) << c.name << " " << gauge.label;

            // Stale look: the label is set with the italic flag and a tool tip, and the scale of
            // the gauge's chart must dim along with it.
            panel->setValueLook(gauge.label, StaleGrey, true, QStringLiteral("Last reading"));
            EXPECT_EQ(textColor(label), StaleGrey) << c.name;
            EXPECT_TRUE(label->font().italic()) << c.name;
            EXPECT_EQ(label->toolTip(), QStringLiteral("Last reading")) << c.name;
            EXPECT_TRUE(scale->isDimmed()) << c.name << " chart " << gauge.chart;

            // Back to live: a tool tip is passed again but must not be shown, because the flag is
            // false, and the scale brightens.
            panel->setValueLook(gauge.label, ValueColor, false, QStringLiteral("Last reading"));
            EXPECT_EQ(textColor(label), ValueColor) << c.name;
            EXPECT_FALSE(label->font().italic()) << c.name;
            EXPECT_TRUE(label->toolTip().isEmpty()) << c.name;
            EXPECT_FALSE(scale->isDimmed()) << c.name << " chart " << gauge.chart;
        }
    }
}

// Highlights end together in the colours of their values, in one repaint of the labels alone;
// a new look shows at once.
TEST(ValuePanel, highlightsEndTogetherInTheirValuesColours)
{
    const std::vector<Gauge> gauges = gaugesOf(Device::Meter, false);
    ASSERT_GE(gauges.size(), 4u);
    ValuePanel panel(gauges, 14, 8);
    panel.resize(500, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Created after the window is exposed, so its counts start after the first paint of the panel.
    PaintCount window(panel);

    const int negative = gauges[0].label;
    const int stale = gauges[1].label;
    const int plain = gauges[2].label;
    const int lost = gauges[3].label;
    // `lost` is left out of the watched labels because its highlight is ended before the counted
    // pass.
    const int flashed[] = {negative, stale, plain};
    std::vector<std::unique_ptr<PaintCount>> labelPaints;
    for (const int label : flashed)
        labelPaints.push_back(std::make_unique<PaintCount>(*panel.valueLabel(label)));
    // Expects a single update pass of the window with no paint of the window itself, and exactly
    // one repaint of each of the three watched labels.
    const auto expectOnePassPaintingTheLabelsOnly = [&] {
        EXPECT_EQ(window.takeAfterEvents(), 0);
        EXPECT_EQ(window.takeUpdatePasses(), 1);
        for (const auto &paints : labelPaints)
            EXPECT_EQ(paints->takeAfterEvents(), 1);
    };

    panel.setValueLook(negative, NegativeValueColor, false);
    panel.setValueLook(stale, StaleGrey, true, QStringLiteral("Last reading"));
    // Takes and throws away the counts caused by setting the looks, so the checks below count only
    // highlight work.
    window.takeAfterEvents();
    window.takeUpdatePasses();
    for (const auto &paints : labelPaints)
        paints->takeAfterEvents();

    for (const int label : {negative, stale, plain, lost})
        panel.highlight(label);
    // Setting a look again as it is keeps the highlight.
    panel.setValueLook(negative, NegativeValueColor, false);
    for (const int label : {negative, stale, plain, lost}) {
        EXPECT_TRUE(panel.highlighted(label));
        EXPECT_EQ(textColor(panel.valueLabel(label)), HighlightColor);
    }
    // A look that differs from the current one ends this gauge's highlight at once and shows the
    // stale colour. The other three stay highlighted.
    panel.setValueLook(lost, StaleGrey, true, QStringLiteral("Last reading"));
    EXPECT_FALSE(panel.highlighted(lost));
    EXPECT_EQ(textColor(panel.valueLabel(lost)), StaleGrey);
    // The highlights' end waits while their first paint is counted, so that a slow build cannot
    // end them in between.
    auto *highlightEnd = panel.findChild<QTimer *>(QStringLiteral("HighlightEnd"));
    ASSERT_NE(highlightEnd, nullptr);
    highlightEnd->stop();
    expectOnePassPaintingTheLabelsOnly();
    highlightEnd->start();

    // Waits up to a second for the timer to end the plain highlight. The other two must have ended
    // in the same step, each back to the colour of its own look.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.highlighted(plain); }, 1000));
    EXPECT_FALSE(panel.highlighted(negative));
    EXPECT_FALSE(panel.highlighted(stale));
    EXPECT_EQ(textColor(panel.valueLabel(negative)), NegativeValueColor);
    EXPECT_EQ(textColor(panel.valueLabel(stale)), StaleGrey);
    EXPECT_EQ(textColor(panel.valueLabel(plain)), ValueColor);
    // The end of the highlights must also be one pass that repaints only the labels.
    expectOnePassPaintingTheLabelsOnly();
}

TEST(ValuePanel, enterOrSpaceOnTheFocusedPanelActsAsAClick)
{
    ValuePanel panel(gaugesOf(Device::Controller, false), 14, 8);
    EXPECT_EQ(panel.focusPolicy(), Qt::StrongFocus);
    QSignalSpy clicks(&panel, &ValuePanel::clicked);
    const std::pair<Qt::Key, int> keys[] = {
        {Qt::Key_Return, 1}, {Qt::Key_Enter, 1}, {Qt::Key_Space, 1}, {Qt::Key_A, 0}};
    for (const auto &[key, expected] : keys) {
        clicks.clear();
        QTest::keyClick(&panel, key);
        EXPECT_EQ(clicks.size(), expected) << "key " << key;
    }
}

TEST(ValuePanel, enlargedViewLeavesTheFocusToItsBackButton)
{
    MeterBigView view([] { return std::uint8_t(0); }, nullptr);
    // The enlarged view's panel takes no focus at all, so the keyboard goes to the view's other
    // controls.
    EXPECT_EQ(view.panel()->focusPolicy(), Qt::NoFocus);
}

} // namespace
