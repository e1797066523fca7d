#pragma once

#include <QPixmap>

// The flag shown on the button of each language (IDs as in languagetexts.h), drawn in code.
// An ID outside 1 to 7 gives a grey field.
QPixmap flagPicture(int languageId, QSize size, qreal pixelRatio = 1.0);
