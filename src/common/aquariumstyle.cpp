#include "aquariumstyle.h"

#include <QPalette>
#include <QWidget>

#include <array>

namespace {

constexpr std::uint8_t saltWater = 1;
constexpr std::uint8_t freshWater = 2;
constexpr int firstChart = 5;

// A row without a setup for the other types is the same for every type.
struct ScaleRow
{
    ScaleSetup saltWater;
    std::optional<ScaleSetup> otherTypes;
};

const ScaleSetup pHScale{3, 10, 0.5, QStringLiteral("%g pH")};

const std::array<ScaleRow, 11> &scaleTable()
{
    static const std::array<ScaleRow, 11> table = {{
        {{18, 32, 1, "%g oC"}, {}},
        {pHScale, {}},
        {{15, 30, 1, "1,0%g g/cm3"}, {}},
        {{0, 700, 50, "%g mV"}, {}},
        {{0, 16, 1, "%g KH"}, {}},
        {{0, 30, 2, "%g mg/l"}, {}},
        {{0, 9, 1, "0.0%g mg/l"}, ScaleSetup{0, 3, 0.25, "%g mg/l"}},
        {{0, 600, 50, "%g mg"}, ScaleSetup{0, 50, 2, "%g mg"}},
        {{1000, 1900, 50, "%g mg"}, ScaleSetup{0, 30, 2, "%g mg"}},
        {{0, 50, 3, "%g GH"}, ScaleSetup{3, 10, 0.5, "%g GH"}},
        {pHScale, {}},
    }};
    return table;
}

} // namespace

std::optional<QColor> aquariumBackground(std::uint8_t aquariumType)
{
    switch (aquariumType) {
    case saltWater:
        return QColor(0xB0, 0xC4, 0xDE); // light steel blue
    case freshWater:
        return QColor(0xDE, 0xB8, 0x87); // burlywood
    default:
        return std::nullopt;
    }
}

void applyBackground(QWidget *window, std::uint8_t aquariumType)
{
    const std::optional<QColor> color = aquariumBackground(aquariumType);
    if (!color)
        return;
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, *color);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

ScaleSetup scaleSetup(int chartNumber, std::uint8_t aquariumType)
{
    const ScaleRow &row = scaleTable().at(static_cast<std::size_t>(chartNumber - firstChart));
    return aquariumType == saltWater ? row.saltWater : row.otherTypes.value_or(row.saltWater);
}

ScaleSetup enlargedScaleSetup(int chartNumber, std::uint8_t aquariumType)
{
    return chartNumber == 14 ? pHScale : scaleSetup(chartNumber, aquariumType);
}
