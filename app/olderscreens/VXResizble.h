#pragma once
// Nine-part images: an image cut into corners, edges and centre, drawn to a new size with the
// corners kept and the rest stretched. Sizes and rectangles are in points; an image drawn at a
// higher pixel ratio keeps it.

#include "VXCapInsets.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace VXResizble {

// The same as resizeableImageNinePartsWithCapInsets.
std::optional<QImage> resizeableImageWithCapInsets(const QImage& image, VXCapInsets insets, QSizeF size);
// A new image of the size drawn from the nine pieces of the image; nothing when the width or the
// height is exactly 0, or when there is no image to cut.
std::optional<QImage> resizeableImageNinePartsWithCapInsets(const QImage& image, VXCapInsets insets, QSizeF size);
// A new image of the rectangle's size holding that part of the image (top-left origin).
QImage resizeablePartWithRect(const QImage& image, QRectF rect);

}  // namespace VXResizble
