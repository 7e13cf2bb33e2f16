#include "KTCardView.h"

#include "KTPalette.h"
#include "KTViewAlpha.h"

#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    radius = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// One pass of a box blur of the given radius along rows (or columns) of an alpha plane.
void boxBlur(std::vector<float>& plane, int width, int height, int radius, bool alongRows)
{
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length));
    const float scale = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& {
            return alongRows ? plane[std::size_t(l * width + i)] : plane[std::size_t(i * width + l)];
        };
        auto sample = [&](int i) { return (i < 0 || i >= length) ? 0.0f : at(i); };
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += sample(i);
        for (int i = 0; i < length; ++i) {
            line[std::size_t(i)] = sum * scale;
            sum += sample(i + radius + 1) - sample(i - radius);
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[std::size_t(i)];
    }
}

// A rounded rectangle's soft shadow in the given colour: the shape blurred with a Gaussian of
// standard deviation sigma (three box blurs), drawn at a reduced resolution since it has no detail.
QImage glowImage(QSizeF shape, double radius, double sigma, double margin, const QColor& color)
{
    const double step = std::max(1.0, std::floor(sigma / 4));
    const int width = int(std::ceil((shape.width() + 2 * margin) / step));
    const int height = int(std::ceil((shape.height() + 2 * margin) / step));
    if (width <= 0 || height <= 0)
        return {};
    QImage mask(width, height, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(1 / step, 1 / step);
        painter.fillPath(roundedPath(QRectF(QPointF(margin, margin), shape), radius), Qt::black);
    }
    std::vector<float> plane(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane[std::size_t(y * width + x)] = float(mask.constScanLine(y)[x]) / 255.0f;
    const double scaledSigma = sigma / step;
    const int boxRadius = std::max(1, int(std::lround((std::sqrt(4 * scaledSigma * scaledSigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(plane, width, height, boxRadius, true);
        boxBlur(plane, width, height, boxRadius, false);
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const QRgb premultiplied = color.rgba();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float coverage = std::clamp(plane[std::size_t(y * width + x)], 0.0f, 1.0f) * float(qAlpha(premultiplied)) / 255.0f;
            row[x] = qPremultiply(qRgba(qRed(premultiplied), qGreen(premultiplied), qBlue(premultiplied),
                                        int(std::lround(coverage * 255))));
        }
    }
    return image;
}

}  // namespace

// Draws a card's glow behind its anchor, in the anchor's parent: the card's own widget cannot paint
// outside its bounds. Keeps itself in step with the anchor and the card through event filters.
class KTCardGlowUnderlay : public QWidget {
public:
    KTCardGlowUnderlay(KTCardView* card) : card_(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        card_->installEventFilter(this);
    }

    void setAnchor(QWidget* anchor)
    {
        if (anchor_ == anchor)
            return;
        if (anchor_ && anchor_ != card_)
            anchor_->removeEventFilter(this);
        anchor_ = anchor;
        if (anchor_ && anchor_ != card_)
            anchor_->installEventFilter(this);
        sync();
    }

    // Follows the anchor: same parent, just below it, its rectangle grown by the glow's reach.
    void sync()
    {
        if (!card_ || !anchor_ || !anchor_->parentWidget() || !card_->glowColor()) {
            hide();
            return;
        }
        if (parentWidget() != anchor_->parentWidget())
            setParent(anchor_->parentWidget());
        const int reach = int(std::ceil(margin()));
        setGeometry(anchor_->geometry().adjusted(-reach, -reach, reach, reach));
        stackUnder(anchor_);
        setVisible(!anchor_->isHidden() && !card_->isHidden());
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            if (watched == anchor_ || watched == card_)
                sync();
            break;
        case QEvent::DynamicPropertyChange:
            if (watched == anchor_ &&
                static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == KTViewAlpha::propertyName)
                update();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!card_ || !anchor_ || !card_->glowColor())
            return;
        const double reach = std::ceil(margin());
        const QRectF shape(QPointF(reach, reach), QSizeF(anchor_->size()));
        const double radius = card_->cornerRadius();
        const QColor color = *card_->glowColor();
        if (cacheKey_ != std::tuple(shape.size(), radius, sigma(), color.rgba())) {
            cache_ = glowImage(shape.size(), radius, sigma(), reach, color);
            cacheKey_ = std::tuple(shape.size(), radius, sigma(), color.rgba());
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(KTViewAlpha::alphaValue(anchor_));
        // Only outside the outline, as a shadow under an opaque card would be: a dimmed card
        // must not show its glow through itself.
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        painter.setClipPath(outside.subtracted(roundedPath(shape, radius)));
        painter.drawImage(QRectF(rect()), cache_);
    }

private:
    // A shadow radius r reads as a Gaussian of standard deviation r / 2, fading out by 3 sigma.
    double sigma() const { return card_ ? std::max(0.5, card_->glowRadius() / 2) : 1; }
    double margin() const { return 3 * sigma(); }

    QPointer<KTCardView> card_;
    QPointer<QWidget> anchor_;
    QImage cache_;
    std::tuple<QSizeF, double, double, QRgb> cacheKey_{};
};

KTCardView::KTCardView(QWidget* parent)
    : QWidget(parent), fillColor_(KTPalette::cardFill()), borderColor_(KTPalette::cardBorder())
{
    setAttribute(Qt::WA_NoSystemBackground);
    updateAppearance();
}

KTCardView::~KTCardView()
{
    delete glowUnderlay_.data();
}

void KTCardView::setFillColor(const QColor& color)
{
    // The window sets its cards' looks on every refresh: an unchanged one draws nothing again.
    if (fillColor_ == color)
        return;
    fillColor_ = color;
    updateAppearance();
}

void KTCardView::setBorderColor(const QColor& color)
{
    if (borderColor_ == color)
        return;
    borderColor_ = color;
    updateAppearance();
}

void KTCardView::setBorderWidth(double width)
{
    if (borderWidth_ == width)
        return;
    borderWidth_ = width;
    updateAppearance();
}

void KTCardView::setCornerRadius(double radius)
{
    if (cornerRadius_ == radius)
        return;
    cornerRadius_ = radius;
    updateAppearance();
}

void KTCardView::setGlowColor(const std::optional<QColor>& color)
{
    if (glowColor_ == color)
        return;
    glowColor_ = color;
    updateAppearance();
}

void KTCardView::setGlowRadius(double radius)
{
    if (glowRadius_ == radius)
        return;
    glowRadius_ = radius;
    updateAppearance();
}

void KTCardView::setShowsTopHighlight(bool shows)
{
    if (showsTopHighlight_ == shows)
        return;
    showsTopHighlight_ = shows;
    update();
}

QRectF KTCardView::highlightRect() const
{
    return QRectF(cornerRadius_ / 2, borderWidth_, std::max(0.0, width() - cornerRadius_), 1);
}

void KTCardView::setGlowAnchor(QWidget* anchor)
{
    glowAnchor_ = anchor;
    updateAppearance();
}

QWidget* KTCardView::glowAnchor() const
{
    return glowAnchor_ ? glowAnchor_.data() : const_cast<KTCardView*>(this);
}

QWidget* KTCardView::glowUnderlay() const
{
    return glowUnderlay_;
}

void KTCardView::updateAppearance()
{
    if (glowColor_ && !glowUnderlay_)
        glowUnderlay_ = new KTCardGlowUnderlay(this);
    if (auto* underlay = static_cast<KTCardGlowUnderlay*>(glowUnderlay_.data())) {
        underlay->setAnchor(glowAnchor());
        underlay->sync();
    }
    update();
}

bool KTCardView::event(QEvent* event)
{
    // A card made before it had a parent gets its glow placed once it is given one.
    if (event->type() == QEvent::ParentChange && glowUnderlay_)
        static_cast<KTCardGlowUnderlay*>(glowUnderlay_.data())->sync();
    return QWidget::event(event);
}

void KTCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath shape = roundedPath(bounds, cornerRadius_);
    painter.fillPath(shape, fillColor_);
    if (showsTopHighlight_) {
        // Clipped to the rounded outline so that a large radius never lets the line stick out.
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(highlightRect(), QColor::fromRgbF(1, 1, 1, 0.04f));
        painter.restore();
    }
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        // The border lies inside the bounds, along the same rounded outline.
        const double half = borderWidth_ / 2;
        QPen pen(borderColor_, borderWidth_);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double radius = std::clamp(cornerRadius_, 0.0, std::min(bounds.width(), bounds.height()) / 2);
        painter.drawPath(roundedPath(bounds.adjusted(half, half, -half, -half), std::max(0.0, radius - half)));
    }
}
