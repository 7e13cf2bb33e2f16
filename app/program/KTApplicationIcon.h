#pragma once
// The program's icon, drawn in code at the sizes the desktop asks for: a dark rounded square with
// a red glow and a white "V" made of two strokes, in the window's palette.

#include <QIcon>
#include <QImage>

namespace KTApplicationIcon {

QIcon make();
// One size of it, side × side pixels; needs no application object (the desktop entry's icon files
// are made from it at build time).
QImage image(int side);

}  // namespace KTApplicationIcon
