/*
 * A word-wrapping label widget. text_ always holds the shown string, and an optional attributed
 * value overrides the font, colour and alignment where it carries them. Each setter that changes
 * the text or font ends in textChanged, which asks the layout to re-measure and repaints. Sizes
 * come from the metrics of effectiveFont, with one pixel of padding on each side to match the
 * inset in paintEvent.
 */
#include "VXTextField.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kTextFlags = Qt::TextWordWrap;

int horizontalFlags(Qt::Alignment alignment)
{
    return static_cast<int>(alignment & Qt::AlignHorizontal_Mask);
}

}  // namespace

VXTextField::VXTextField(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

VXTextField::VXTextField(const QString& text, double pointSize, Qt::Alignment alignment, QWidget* parent)
    : VXTextField(parent)
{
    QFont textFont = font();
    // Uses a pixel size so that pointSizeOfFont reads it back unchanged: 16.6 becomes 17, and
    // anything below 0.5 becomes 1.
    textFont.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    setFont(textFont);
    alignment_ = alignment;
    setStringValue(text);
}

void VXTextField::setStringValue(const QString& text)
{
    // A repeated plain text is skipped only when no attributed value is present; otherwise the
    // call still drops that value.
    if (text_ == text && !attributed_)
        return;
    text_ = text;
    attributed_.reset();
    textChanged();
}

VXAttributedString VXTextField::attributedStringValue() const
{
    if (attributed_)
        return *attributed_;
    return VXAttributedString{text_, font(), textColor_, alignment_};
}

void VXTextField::setAttributedStringValue(const VXAttributedString& value)
{
    // An equal attributed value causes no relayout or repaint.
    if (attributed_ == value)
        return;
    attributed_ = value;
    // Keeps text_ in step, so stringValue and the painted text follow the attributed string.
    text_ = value.string;
    textChanged();
}

void VXTextField::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void VXTextField::setTextColor(const QColor& color)
{
    textColor_ = color;
    update();
}

QFont VXTextField::effectiveFont() const
{
    return attributed_ && attributed_->font ? *attributed_->font : font();
}

QColor VXTextField::effectiveColor() const
{
    return attributed_ && attributed_->foregroundColor.isValid() ? attributed_->foregroundColor : textColor_;
}

Qt::Alignment VXTextField::effectiveAlignment() const
{
    return attributed_ ? attributed_->alignment : alignment_;
}

QSize VXTextField::sizeHint() const
{
    const QFontMetricsF metrics(effectiveFont());
    // The bounds are large, so the text breaks only at its own line feeds. The +2 adds back the
    // pixel that paintEvent leaves free on each side.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 10000, 10000), kTextFlags, text_);
    return QSize(static_cast<int>(std::ceil(bounds.width())) + 2,
                 static_cast<int>(std::ceil(std::max(bounds.height(), metrics.height()))));
}

QSize VXTextField::minimumSizeHint() const
{
    // Once laid out, the current width is used, so wrapped text asks for its wrapped height;
    // before that, its unwrapped width is used.
    return QSize(0, heightForWidth(width() > 0 ? width() : sizeHint().width()));
}

int VXTextField::heightForWidth(int width) const
{
    const QFontMetricsF metrics(effectiveFont());
    // Takes off the same 2 pixels of padding. The result is at least one line tall, so an empty
    // text still takes one line's height.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(1, width - 2), 10000), kTextFlags, text_);
    return static_cast<int>(std::ceil(std::max(bounds.height(), metrics.height())));
}

void VXTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(effectiveFont());
    painter.setPen(effectiveColor());
    painter.drawText(rect().adjusted(1, 0, -1, 0), horizontalFlags(effectiveAlignment()) | Qt::AlignTop | kTextFlags, text_);
}

void VXTextField::changeEvent(QEvent* event)
{
    // A font change alters the measurements even when the text is unchanged, so the geometry is
    // refreshed.
    if (event->type() == QEvent::FontChange)
        textChanged();
    QWidget::changeEvent(event);
}

void VXTextField::textChanged()
{
    updateGeometry();
    update();
}
