#pragma once
// Layout helpers shared by the kit's views.

#include <QLayout>
#include <QWidget>

namespace KTLayout {

// Lays out view as a background that fills it with content on top: both share one cell of a grid
// without margins, so the background takes the view's whole rectangle and the content keeps its
// own margins. The background is lowered below the content.
void setBackgroundAndContent(QWidget* view, QWidget* background, QLayout* content);

// A view that takes up free room along a stack and yields it first: size policy with stretch,
// never wanted at any size above 0.
QWidget* makeSpacer(Qt::Orientation orientation);

}  // namespace KTLayout
