#pragma once
// The program's icon, drawn in code at the sizes the desktop asks for: a dark rounded square with
// a red glow and a white "V" made of two strokes, in the window's palette.

#include <QIcon>

namespace KTApplicationIcon {

QIcon make();

}  // namespace KTApplicationIcon
