#pragma once

#include <QPixmap>
#include <QSize>

enum class AquariumKind { SaltWater, FreshWater };

// A small drawing of an aquarium of the kind with its badge ("Salt Water" or "Fresh Water"),
// `size` in device-independent pixels, drawn sharp for `devicePixelRatio`.
QPixmap aquariumPicture(AquariumKind kind, QSize size, qreal devicePixelRatio);
