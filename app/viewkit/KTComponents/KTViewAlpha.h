#pragma once
// A view's alpha: its whole look, children included, drawn at this opacity (1 by default). Kept on
// the widget as the dynamic property "ktAlphaValue", so views that draw on a widget's behalf outside
// it (a card's glow) see the change as a property event and follow.

#include <QWidget>

namespace KTViewAlpha {

inline constexpr const char* propertyName = "ktAlphaValue";

void setAlphaValue(QWidget* view, double alpha);
double alphaValue(const QWidget* view);

}  // namespace KTViewAlpha
