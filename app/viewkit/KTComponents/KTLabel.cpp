/*
 * Draws text either on one line, cut off with an ellipsis at the widget's width, or wrapped at
 * word boundaries, and reports its sizes to layouts. Each setter that changes the text or font
 * goes through attributesChanged, which measures the ink room first, since sizeHint,
 * heightForWidth and painting all add those margins above and below the line boxes; colour changes
 * only repaint. Wrapped text is laid out by the shared layoutLines both when measuring and when
 * painting, so the drawn lines match the reported height.
 */
#include "KTLabel.h"

#include "KTAccessibility.h"
#include "KTFonts.h"
#include "KTPalette.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>

namespace {

// Lays the text out in lines no wider than width; returns the height used.
double layoutLines(QTextLayout& layout, double width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(layout.font());
    double y = 0;
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Lines after the first are pushed down by wrappingLineSpacing, so n lines take n line
        // spacings plus n - 1 gaps; an empty text still reports one line's height.
        if (lines > 0)
            y += KTLabel::wrappingLineSpacing;
        // The line width is never under 1 pixel, even when a layout asks with 0.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        ++lines;
    }
    layout.endLayout();
    return lines == 0 ? metrics.lineSpacing() : y;
}

}  // namespace

KTLabel::KTLabel(LineMode mode, QWidget* parent) : QWidget(parent), mode_(mode), color_(KTPalette::textPrimary())
{
    KTAccessibility::install();
    // Wrapping labels trade width for height, so only they get height-for-width; a single line has
    // a fixed height.
    QSizePolicy policy(QSizePolicy::Preferred, mode_ == LineMode::wrapping ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(mode_ == LineMode::wrapping);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
}

void KTLabel::setAttributedText(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                                std::optional<double> kern)
{
    // Only the horizontal part is kept: vertically, the text is always placed at the top plus the
    // ink room.
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    // The window sets some texts on every refresh; an unchanged one asks for no new layout.
    if (text == text_ && font == font_ && color == color_ && horizontal == alignment_ && kern == kern_)
        return;
    text_ = text;
    font_ = font;
    color_ = color;
    alignment_ = horizontal;
    kern_ = kern;
    attributesChanged();
}

void KTLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    attributesChanged();
}

void KTLabel::setTextColor(const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

// The ink room is measured before updateGeometry, since the size hints the layout then asks for
// include it.
void KTLabel::attributesChanged()
{
    measureInkRoom();
    updateGeometry();
    update();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void KTLabel::measureInkRoom()
{
    const QFont font = effectiveFont();
    const QFontMetricsF metrics(font);
    // Two measures of the ink, each above and below the baseline. At scale 1 the glyphs are hinted
    // to whole pixels on a baseline drawn on a whole pixel: the hinted boxes count the rows they
    // light. Finer screens follow the outlines to within half a device pixel.
    QRectF hinted;
    QRectF outline;
    for (const QString& paragraph : text_.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        hinted = hinted.united(metrics.tightBoundingRect(paragraph));
        QPainterPath path;
        path.addText(0, 0, font, paragraph);
        outline = outline.united(path.boundingRect());
    }
    const double baselineRow = std::round(metrics.ascent());
    const double lineHeight = std::ceil(metrics.lineSpacing());
    // Ink reaching less than a quarter pixel past the line is too faint to matter.
    constexpr double faint = 0.25;
    // Example: an ascent of 13.4 puts the baseline row at 13, and a line spacing of 16.2 gives a
    // 17 px line. A hinted top at -15 needs 2 px above, while the outline top at -14.2 needs only
    // 14.2 - 13.4 + 0.25 = 1.05, so above is 2.
    const double above = std::max({0.0, -hinted.top() - baselineRow, -outline.top() - metrics.ascent() + faint});
    // Likewise a hinted bottom of 4 fits (13 + 4 - 17 = 0), but an outline bottom of 3.9 gives 3.9
    // - 3.6 + 0.25 = 0.55, which rounds up to 1 px below.
    const double below = std::max({0.0, baselineRow + hinted.bottom() - lineHeight,
                                   outline.bottom() - (lineHeight - metrics.ascent()) + faint});
    int top = int(std::ceil(above));
    int bottom = int(std::ceil(below));
    // A single line takes the larger room on both sides, so its line box stays in the widget's
    // middle; with the numbers above, both become 2.
    if (mode_ == LineMode::singleLine)
        top = bottom = std::max(top, bottom);
    inkRoom_ = QMargins(0, top, 0, bottom);
}

int KTLabel::lineBoxHeight() const
{
    return sizeHint().height() - inkRoom_.top() - inkRoom_.bottom();
}

QFont KTLabel::effectiveFont() const
{
    QFont font = font_;
    // Kern becomes absolute letter spacing in pixels between characters.
    if (kern_)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *kern_);
    return font;
}

double KTLabel::naturalWidth() const
{
    const QFontMetricsF metrics(effectiveFont());
    double widest = 0;
    for (const QString& paragraph : text_.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    return widest;
}

QString KTLabel::displayedText() const
{
    if (mode_ == LineMode::wrapping)
        return text_;
    // A single line too wide for the widget ends in an ellipsis at its width; wrapped text is
    // drawn whole.
    return QFontMetricsF(effectiveFont()).elidedText(text_, Qt::ElideRight, width());
}

QSize KTLabel::sizeHint() const
{
    const int width = int(std::ceil(naturalWidth()));
    if (mode_ == LineMode::wrapping)
        return QSize(width, heightForWidth(width));
    // One rounded-up line spacing plus the ink room on both sides.
    return QSize(width, int(std::ceil(QFontMetricsF(effectiveFont()).lineSpacing())) + inkRoom_.top() + inkRoom_.bottom());
}

QSize KTLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(effectiveFont());
    if (mode_ == LineMode::singleLine) {
        // Room for the ellipsis that a cut text ends in.
        const int width = int(std::ceil(std::min(naturalWidth(), metrics.horizontalAdvance(QChar(0x2026)))));
        return QSize(width, sizeHint().height());
    }
    double widestWord = 0;
    // A wrapping label's minimum is its widest word, capped at its widest paragraph.
    for (const QString& word : text_.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    const int width = int(std::ceil(std::min(widestWord, naturalWidth())));
    return QSize(width, heightForWidth(width));
}

bool KTLabel::hasHeightForWidth() const
{
    return mode_ == LineMode::wrapping;
}

int KTLabel::heightForWidth(int width) const
{
    if (mode_ == LineMode::singleLine)
        return sizeHint().height();
    // Layouts ask with the width of their cell, which a label with a maximum width never fills.
    width = std::min(width, maximumWidth());
    QTextLayout layout(text_, effectiveFont());
    return int(std::ceil(layoutLines(layout, width, alignment_))) + inkRoom_.top() + inkRoom_.bottom();
}

void KTLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_);
    const QFont font = effectiveFont();
    painter.setFont(font);
    if (mode_ == LineMode::singleLine) {
        // The widget's edges clip; the text's own rectangle must not cut the ink room again.
        const int flags = int(alignment_ | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip);
        // The text starts below the top ink room; the bottom room stays inside the widget below
        // it.
        painter.drawText(QRectF(rect()).adjusted(0, inkRoom_.top(), 0, 0), flags, displayedText());
        return;
    }
    QTextLayout layout(text_, font);
    // Laid out at the current width, as heightForWidth measured it, and shifted down by the top
    // ink room.
    layoutLines(layout, width(), alignment_);
    layout.draw(&painter, QPointF(0, inkRoom_.top()));
}

KTLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                   std::optional<double> kern)
{
    auto* label = new KTLabel(KTLabel::LineMode::singleLine);
    label->setAttributedText(text, font, color, alignment, kern);
    return label;
}

KTLabel* makeWrappingLabel(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment)
{
    auto* label = new KTLabel(KTLabel::LineMode::wrapping);
    label->setAttributedText(text, font, color, alignment);
    return label;
}

KTLabel* makeTitleLabel(const QString& text)
{
    return makeWrappingLabel(text, metropolisFont(QFont::DemiBold, 18), KTPalette::textPrimary(), Qt::AlignLeft);
}

KTLabel* makeBodyLabel(const QString& text)
{
    return makeWrappingLabel(text, metropolisFont(QFont::Medium, 13), KTPalette::textBody(), Qt::AlignLeft);
}

KTLabel* makeMonoLabel(const QString& text, const QColor& color, int size, QFont::Weight weight)
{
    // Monospaced labels are single-line and elide.
    return makeLabel(text, monospacedSystemFont(size, weight), color, Qt::AlignLeft);
}
