/*
 * Implements the titled button. colorsFor maps each style alternative and state to fill, border,
 * border width and title colour, and updateAppearance applies them to a KTCardView background and
 * a KTLabel title, both of which let the mouse through to the button. A press sets isPressed_, and
 * a matching left release clears it before passing the event to KTHoverView; clickedInside is
 * overridden to emit clicked(). Setters rerun updateAppearance or placeLabel, and an enable change
 * sets the alpha and clears any lit state.
 */
#include "KTButton.h"

#include "KTCardView.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTViewAlpha.h"

#include <QAccessible>
#include <QMouseEvent>

namespace {

constexpr double kDisabledAlpha = 0.45;

// The colour a quarter of the way from color to white, alpha included; nothing to blend for an
// invalid colour, which stays as it is.
QColor blendedTowardsWhite(const QColor& color)
{
    if (!color.isValid())
        return color;
    // Each channel moves a quarter of the way to 1: 0.6 becomes 0.6 + 0.4 × 0.25 = 0.7, 1.0 stays
    // 1.0, and an alpha of 0.5 becomes 0.625.
    auto towards = [](float from) { return from + (1.0f - from) * 0.25f; };
    return QColor::fromRgbF(towards(color.redF()), towards(color.greenF()), towards(color.blueF()), towards(color.alphaF()));
}

}  // namespace

KTButton::Colors KTButton::colorsFor(const Style& style, bool active)
{
    const QColor clear(0, 0, 0, 0);
    // if constexpr picks one branch per alternative; the last else covers destructiveHover, and
    // any alternative added later would fall into it too.
    return std::visit(
        [&](const auto& s) -> Colors {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Style::outlined>)
                return {active ? KTPalette::controlFillHover() : KTPalette::controlFill(),
                        KTPalette::withAlphaComponent(s.color, 0.45), 1, s.color};
            else if constexpr (std::is_same_v<S, Style::plainText>)
                return {clear, clear, 0, active ? blendedTowardsWhite(s.color) : s.color};
            else if constexpr (std::is_same_v<S, Style::neutral>)
                return {active ? KTPalette::controlFillHover() : KTPalette::controlFill(), clear, 0,
                        active ? KTPalette::textPrimary() : KTPalette::textSecondary()};
            else if constexpr (std::is_same_v<S, Style::primary>)
                return {active ? KTPalette::primaryHover() : KTPalette::primary(), clear, 0, KTPalette::textPrimary()};
            else
                return {active ? KTPalette::primary() : KTPalette::controlFill(), clear, 0,
                        active ? KTPalette::textPrimary() : KTPalette::textSecondary()};
        },
        style);
}

KTButton::KTButton(QWidget* parent)
    : KTHoverView(parent),
      titleFont_(metropolisFont(QFont::Bold, 13)),
      label_(makeLabel(QString(), titleFont_, KTPalette::textSecondary(), Qt::AlignHCenter)),
      background_(new KTCardView(this))
{
    background_->setShowsTopHighlight(false);
    // Made a child so it is drawn inside the button and deleted with it.
    label_->setParent(this);
    // Both inner widgets let presses through, so the button's own mouse handlers get them.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    background_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The height is fixed at sizeHint's value; the width follows the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Applies the default neutral style as soon as the button is built.
    updateAppearance();
}

void KTButton::setStyle(const Style& style)
{
    style_ = style;
    updateAppearance();
}

void KTButton::setTitle(const QString& title)
{
    title_ = title;
    updateAppearance();
    // Tells screen readers the name changed, since the accessible name is read from the title.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void KTButton::setTitleFont(const QFont& font)
{
    titleFont_ = font;
    updateAppearance();
}

void KTButton::setCornerRadius(double radius)
{
    cornerRadius_ = radius;
    updateAppearance();
}

void KTButton::setContentInsets(const QMargins& insets)
{
    contentInsets_ = insets;
    // Insets change only the size and placement, not the colours, so the look is not rebuilt.
    updateGeometry();
    placeLabel();
}

void KTButton::updateAppearance()
{
    const Colors colors = colorsFor(style_, isHovered() || isPressed_);
    background_->setFillColor(colors.fill);
    background_->setBorderColor(colors.border);
    background_->setBorderWidth(colors.borderWidth);
    background_->setCornerRadius(cornerRadius_);
    label_->setAttributedText(title_, titleFont_, colors.title, Qt::AlignHCenter);
    updateGeometry();
    placeLabel();
}

QSize KTButton::sizeHint() const
{
    // The title's line box sets the height; room its marks need above or below the line lies in the
    // insets, and only a mark taller than an inset makes the button taller.
    const QSize label = label_->sizeHint();
    // For example, a label hint of 80×18 with a line box of 16 and insets of 12 gives 104 × max(16
    // + 24, 18) = 104×40.
    return QSize(label.width() + contentInsets_.left() + contentInsets_.right(),
                 std::max(label_->lineBoxHeight() + contentInsets_.top() + contentInsets_.bottom(), label.height()));
}

QSize KTButton::minimumSizeHint() const
{
    return QSize(label_->minimumSizeHint().width() + contentInsets_.left() + contentInsets_.right(), sizeHint().height());
}

void KTButton::placeLabel()
{
    background_->setGeometry(rect());
    const QSize hint = label_->sizeHint();
    // The label is never wider than the button; a wider hint puts it at x = 0.
    const int labelWidth = std::min(hint.width(), width());
    // The line box centred; the label's ink room around it.
    const int lineTop = (height() - label_->lineBoxHeight()) / 2;
    // For example, a height of 40 and a line box of 16 give lineTop 12; with 3 of ink room on top,
    // the label starts at y = 9.
    label_->setGeometry((width() - labelWidth) / 2, lineTop - label_->inkRoom().top(), labelWidth, hint.height());
}

void KTButton::mousePressEvent(QMouseEvent* event)
{
    KTHoverView::mousePressEvent(event);
    // A press the base class did not accept gets no pressed look.
    if (!event->isAccepted())
        return;
    isPressed_ = true;
    updateAppearance();
}

void KTButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release with no press started on this button, a button other than left, or while disabled
    // is ignored and not passed on, so no click follows.
    if (!isEnabled() || event->button() != Qt::LeftButton || !isPressed_) {
        event->ignore();
        return;
    }
    isPressed_ = false;
    updateAppearance();
    // The rest look is applied before the base class handles the release.
    KTHoverView::mouseReleaseEvent(event);
}

void KTButton::clickedInside()
{
    Q_EMIT clicked();
}

void KTButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // Opacity goes through KTViewAlpha, the same value a card's glow underlay reads.
    KTViewAlpha::setAlphaValue(this, isEnabled() ? 1.0 : kDisabledAlpha);
    if (!isEnabled()) {
        // A press or hover that was under way when the button was disabled would otherwise stay
        // lit: no release or exit reaches a disabled widget.
        isPressed_ = false;
        setHovered(false);
    }
    // Reapplies the colours after the state was cleared.
    updateAppearance();
}

void KTButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The background and label follow every resize.
    placeLabel();
}
