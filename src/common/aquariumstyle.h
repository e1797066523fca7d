#pragma once

#include <QColor>

#include <cstdint>
#include <optional>

class QWidget;

// Looks that follow the aquarium type: 1 = salt water, 2 = fresh water, 0 = not chosen.

// The window background of a type; nothing for a type without a colour of its own.
std::optional<QColor> aquariumBackground(std::uint8_t aquariumType);

// Paints the window's background in the type's colour; other types leave it as it is.
void applyBackground(QWidget *window, std::uint8_t aquariumType);
