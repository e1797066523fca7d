#pragma once

#include "modbus.h"

#include <QByteArray>

// Wire bytes written as hex ("02 03 00 65"); withCrc() appends the checksum.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QByteArray withCrc(const char *text)
{
    QByteArray frame = hex(text);
    frame.append(2, '\0');
    modbus::setCrc(frame);
    return frame;
}
