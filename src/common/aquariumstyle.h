#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

// Looks that follow the aquarium type: 1 = salt water, 2 = fresh water, 0 = not chosen.

// The window background of a type; nothing for a type without a colour of its own.
std::optional<QColor> aquariumBackground(std::uint8_t aquariumType);

// Paints the window's background in the type's colour; other types leave it as it is.
void applyBackground(QWidget *window, std::uint8_t aquariumType);

struct ScaleSetup
{
    double minimum;
    double maximum;
    double step;
    QString format;

    bool operator==(const ScaleSetup &) const = default;
};

// The live display's scales Chart5 to Chart15 for a type: salt water has ranges of its own
// for the phosphate, calcium, magnesium and Chart14 scales, every other type shares the
// fresh-water ranges. Throws std::out_of_range for any other chart number.
ScaleSetup scaleSetup(int chartNumber, std::uint8_t aquariumType);

// The same scales in the enlarged windows, where Chart14 is always a pH scale.
ScaleSetup enlargedScaleSetup(int chartNumber, std::uint8_t aquariumType);
