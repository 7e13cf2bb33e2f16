#pragma once
// A background colour on any widget, read back as it was set.

#include <QColor>
#include <QWidget>

#include <optional>

namespace OSXBGColorExtension {

// Nothing until set.
std::optional<QColor> backgroundColor(const QWidget* view);
// Fills the widget's background with the colour from now on.
void setBackgroundColor(QWidget* view, const QColor& color);

}  // namespace OSXBGColorExtension
