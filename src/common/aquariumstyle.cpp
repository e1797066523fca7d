/*
 * Maps the aquarium type byte to a window colour and paints it. Salt and fresh water each have a
 * colour; any other value leaves the window as it is.
 */
#include "aquariumstyle.h"

#include <QPalette>
#include <QWidget>

namespace {

constexpr std::uint8_t saltWater = 1;
constexpr std::uint8_t freshWater = 2;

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
    // Auto-fill makes the widget paint its background with the palette's Window colour.
    window->setAutoFillBackground(true);
}
