/*
 * Renders each view on a throwaway canvas with padding on every side and writes it at scales 1 and
 * 2 through save, which counts the files written and records any failure. Between beginSheet and
 * endSheet each scale-1 image is also kept, so that endSheet can tile them into one captioned
 * sheet. hover and press send a view the events a window would, for use in a prepare step once the
 * canvas is shown.
 */
#include "GalleryCanvas.h"

#include "KTPalette.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Room around the view for a glow to show.
constexpr int kPadding = 40;

// Paints the padding in the window background, so a glow drawn past the view's edge shows against
// the usual colour.
class Canvas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KTPalette::windowBackground()); }
};

}  // namespace

GalleryCanvas::GalleryCanvas(const QDir& output) : output_(output) {}

void GalleryCanvas::shoot(const QString& name, QWidget* view, QSize size, const std::function<void()>& prepare)
{
    // Once the view is reparented below, the canvas owns it, and both are deleted when this
    // pointer goes out of scope at the end of shoot.
    auto canvas = std::make_unique<Canvas>();
    view->setParent(canvas.get());
    if (!size.isValid()) {
        // Without a size, the view gets the largest of its size hint, minimum size hint and
        // minimum size. A view whose height follows its width then gets the height for that width.
        size = view->sizeHint().expandedTo(view->minimumSizeHint()).expandedTo(view->minimumSize());
        if (view->hasHeightForWidth())
            size.setHeight(view->heightForWidth(size.width()));
    }
    view->setGeometry(QRect(QPoint(kPadding, kPadding), size));
    // The canvas is the view plus 40 px on each side, e.g. a 240x120 view gives a 320x200 canvas.
    canvas->resize(size + QSize(2 * kPadding, 2 * kPadding));
    canvas->show();
    // Delivers the events posted by showing, so prepare sees a view that is already laid out.
    QCoreApplication::sendPostedEvents();
    if (prepare)
        prepare();
    // Delivers again whatever prepare posted before rendering.
    QCoreApplication::sendPostedEvents();
    for (int scale : {1, 2}) {
        // The pixel size is the canvas size times the scale, and the device pixel ratio keeps
        // rendering in logical units: the 320x200 canvas becomes 640x400 at scale 2.
        QImage image(canvas->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(KTPalette::windowBackground());
        canvas->render(&image);
        save(image, QStringLiteral("%1@%2x.png").arg(name).arg(scale));
        // Only the scale-1 image is kept, and only while a sheet is open.
        if (scale == 1 && !sheetName_.isEmpty())
            sheet_.append({name, image});
    }
}

void GalleryCanvas::save(const QImage& image, const QString& fileName)
{
    const QString file = output_.filePath(fileName);
    if (image.save(file)) {
        ++written_;
    } else {
        std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(file));
        failed_ = true;
    }
}

void GalleryCanvas::beginSheet(const QString& name, int columns)
{
    sheetName_ = name;
    // A column count below 1 becomes 1, so the row count in endSheet never divides by zero.
    sheetColumns_ = std::max(1, columns);
    sheet_.clear();
}

void GalleryCanvas::endSheet()
{
    constexpr int caption = 16;
    // Wide enough for the captions.
    QSize cell(220, 0);
    // Each cell fits the widest and the tallest picture plus the caption strip, e.g. images of
    // 320x200 and 100x80 give a 320x216 cell.
    for (const SheetEntry& entry : sheet_)
        cell = cell.expandedTo(entry.image.size() + QSize(0, caption));
    // Rounds up: 9 pictures in 4 columns give 3 rows.
    const int rows = int((sheet_.size() + sheetColumns_ - 1) / sheetColumns_);
    QImage sheet(cell.width() * sheetColumns_, cell.height() * rows, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(KTPalette::windowBackground());
    QPainter painter(&sheet);
    painter.setPen(KTPalette::textTertiary());
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    for (int i = 0; i < sheet_.size(); ++i) {
        // Pictures run left to right, then down.
        const QPoint origin((i % sheetColumns_) * cell.width(), (i / sheetColumns_) * cell.height());
        painter.drawText(QRect(origin + QPoint(4, 0), QSize(cell.width() - 8, caption)), Qt::AlignBottom | Qt::AlignLeft,
                         sheet_.at(i).name);
        painter.drawImage(origin + QPoint(0, caption), sheet_.at(i).image);
    }
    // Painting is finished before the image is saved.
    painter.end();
    save(sheet, QStringLiteral("sheet-%1.png").arg(sheetName_));
    // Clearing the name ends collection, so later shots are not added.
    sheetName_.clear();
    sheet_.clear();
}

namespace GalleryInput {

void hover(QWidget* view)
{
    // What the window sends a view when the pointer comes over it.
    const QPointF centre = QRectF(view->rect()).center();
    // The enter event carries the view's centre in view, window and screen coordinates.
    QEnterEvent entered(centre, view->mapTo(view->window(), centre), view->mapToGlobal(centre));
    QCoreApplication::sendEvent(view, &entered);
}

void press(QWidget* view)
{
    // The press goes to the window at the view's centre in window coordinates, so Qt delivers it
    // to whatever widget lies under that point.
    QTest::mousePress(view->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      view->mapTo(view->window(), view->rect().center()));
}

}  // namespace GalleryInput
