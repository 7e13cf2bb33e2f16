/*
 * A 28 px square that stacks a card and a glyph view, both children resized to the button in
 * resizeEvent. updateAppearance refills the card from the accent and hover state and asks the
 * glyph to repaint.
 */
#include "KTIconButton.h"

#include "KTCardView.h"
#include "KTIconGlyphView.h"
#include "KTPalette.h"

KTIconButton::KTIconButton(Glyph glyph, QWidget* parent)
    : KTHoverView(parent), glyph_(glyph), background_(new KTCardView(this)), glyphView_(new KTIconGlyphView(this))
{
    background_->setCornerRadius(8);
    background_->setBorderWidth(0);
    // The mouse passes through the card, so enter, leave and clicks reach the button.
    background_->setAttribute(Qt::WA_TransparentForMouseEvents);
    glyphView_->setOwner(this);
    // Keeps the glyph drawn above the card.
    glyphView_->raise();
    setFixedSize(28, 28);
    updateAppearance();
}

void KTIconButton::setAccent(const std::optional<QColor>& accent)
{
    if (accent_ == accent)
        return;
    accent_ = accent;
    updateAppearance();
}

void KTIconButton::updateAppearance()
{
    if (accent_)
        background_->setFillColor(KTPalette::withAlphaComponent(*accent_, isHovered() ? 0.34 : 0.22));
    else
        background_->setFillColor(isHovered() ? KTPalette::controlFillHover() : KTPalette::controlFill());
    glyphView_->update();
}

void KTIconButton::clickedInside()
{
    Q_EMIT clicked();
}

void KTIconButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    glyphView_->setGeometry(rect());
}
