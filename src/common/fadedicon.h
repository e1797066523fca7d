#pragma once

#include <QIcon>

// `icon` drawn as it is when enabled and at a third of its strength when disabled. The
// style's own disabled pictures of grey or dark icons look almost like the enabled ones, so
// a button that does nothing would not show it.
QIcon fadedWhenDisabled(const QIcon &icon);
