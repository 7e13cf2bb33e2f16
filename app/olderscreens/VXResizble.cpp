/*
 * Builds nine-part stretched images. The source is cut along its cap insets into a 3×3 grid of
 * pieces, and resizeablePartWithRect copies each piece into its own image. Each piece is then
 * drawn into the matching cell of a blank, transparent image of the target size. The cut and the
 * target grids share the same inset widths, so corners keep their size while edges and centre
 * stretch. Points become pixels through the source's device pixel ratio, and the new images take
 * that ratio too.
 */
#include "VXResizble.h"

#include <QPainter>

#include <cmath>

namespace {

QImage blankImage(QSizeF size, double pixelRatio)
{
    // Rounds up so a fractional point size is fully covered: 10.5 points at ratio 2 gives 21
    // pixels, and 10.3 gives ceil(20.6) = 21.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * pixelRatio)), static_cast<int>(std::ceil(size.height() * pixelRatio)));
    // A zero or negative size yields a null image, which both callers treat as their signal to
    // stop.
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

namespace VXResizble {

std::optional<QImage> resizeableImageWithCapInsets(const QImage& image, VXCapInsets insets, QSizeF size)
{
    return resizeableImageNinePartsWithCapInsets(image, insets, size);
}

std::optional<QImage> resizeableImageNinePartsWithCapInsets(const QImage& image, VXCapInsets insets, QSizeF size)
{
    // Exactly zero only: a not-a-number size gives an (empty) image, not nothing.
    if (size.width() == 0 || size.height() == 0 || image.isNull())
        return std::nullopt;
    const QSizeF source = image.deviceIndependentSize();
    // Column edges of the source. A width of 20 with left and right insets of 4 gives 0, 4, 16,
    // 20; a 100-wide target gives 0, 4, 96, 100, so only the middle column stretches.
    const double columns[4] = {0, insets.left, source.width() - insets.right, source.width()};
    const double rows[4] = {0, insets.top, source.height() - insets.bottom, source.height()};
    const double targetColumns[4] = {0, insets.left, size.width() - insets.right, size.width()};
    const double targetRows[4] = {0, insets.top, size.height() - insets.bottom, size.height()};

    QImage result = blankImage(size, image.devicePixelRatio());
    if (result.isNull())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // Top-left, top, top-right, left, centre, right, bottom-left, bottom, bottom-right.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF piece(columns[column], rows[row], columns[column + 1] - columns[column], rows[row + 1] - rows[row]);
            const QRectF target(targetColumns[column], targetRows[row], targetColumns[column + 1] - targetColumns[column],
                                targetRows[row + 1] - targetRows[row]);
            // Skips cells of zero or negative size, as when an inset is 0 or the target is
            // narrower than its two insets together.
            if (piece.isEmpty() || target.isEmpty())
                continue;
            painter.drawImage(target, resizeablePartWithRect(image, piece));
        }
    }
    return result;
}

QImage resizeablePartWithRect(const QImage& image, QRectF rect)
{
    QImage part = blankImage(rect.size(), image.devicePixelRatio());
    if (part.isNull() || image.isNull())
        return part;
    QPainter painter(&part);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // The source rectangle is scaled by the ratio because drawImage reads it in the image's
    // pixels, while the target rectangle is in the part's points.
    painter.drawImage(QRectF(QPointF(0, 0), rect.size()), image, QRectF(rect.topLeft() * image.devicePixelRatio(), rect.size() * image.devicePixelRatio()));
    return part;
}

}  // namespace VXResizble
