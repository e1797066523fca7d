#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Text in the Windows-1252 code page, which settings files written on a western Windows
// system hold. Every byte has a character, the five the code page leaves unassigned
// (81, 8D, 8F, 90, 9D) the C1 control of the same number as Windows gives them, so any
// bytes survive a decode and encode unchanged.
QString fromWindows1252(QByteArrayView bytes);

// Nothing when `text` holds a character the code page does not have.
std::optional<QByteArray> toWindows1252(QStringView text);
