/*
 * Builds a client row as a rounded card holding a thin indicator column beside two lines of text,
 * and recolours both by the transmitting flag. The constructor sets the shapes and layout, then
 * applies the resting colours. setIsTransmitting stores a changed flag and calls updateAppearance,
 * which is the only place the colours are chosen.
 */
#include "KTClientRow.h"

#include "KTCardView.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTLayout.h"
#include "KTPalette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

KTClientRow::KTClientRow(const QString& name, const QString& meta, const QColor& accent, QWidget* parent)
    : QWidget(parent),
      nameLabel_(makeLabel(name, metropolisFont(QFont::DemiBold, 14), KTPalette::textPrimary(), Qt::AlignLeft)),
      metaLabel_(makeLabel(meta, metropolisFont(QFont::Medium, 11), KTPalette::textBody(), Qt::AlignLeft)),
      indicator_(new KTCardView),
      card_(new KTCardView),
      accent_(accent)
{
    card_->setBorderWidth(1);
    card_->setCornerRadius(12);
    indicator_->setBorderWidth(0);
    // A radius of half the 3 px width rounds the indicator's ends fully.
    indicator_->setCornerRadius(1.5);
    indicator_->setFixedWidth(3);

    // The indicator runs along the text, 2 px shorter at each end.
    auto* indicatorColumn = new QVBoxLayout;
    indicatorColumn->setContentsMargins(0, 2, 0, 2);
    indicatorColumn->addWidget(indicator_);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(nameLabel_);
    text->addWidget(metaLabel_);

    auto* row = new QHBoxLayout;
    // The row's height follows from these margins and the text: 11 above, the name line, 2 px, the
    // meta line, then 11 below; the fixed vertical policy set below holds it there.
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(11);
    row->addLayout(indicatorColumn);
    row->addLayout(text, 1);
    KTLayout::setBackgroundAndContent(this, card_, row);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The resting look from the start, not only after the first change.
    updateAppearance();
}

void KTClientRow::setIsTransmitting(bool transmitting)
{
    if (transmitting == isTransmitting_)
        return;
    isTransmitting_ = transmitting;
    updateAppearance();
}

void KTClientRow::updateAppearance()
{
    // Transmitting tints the card with the accent at alpha 0.1 and edges it at 0.35; at rest the
    // indicator is faint text at 0.35 on the control fill.
    if (isTransmitting_) {
        indicator_->setFillColor(accent_);
        card_->setFillColor(KTPalette::withAlphaComponent(accent_, 0.1));
        card_->setBorderColor(KTPalette::withAlphaComponent(accent_, 0.35));
    } else {
        indicator_->setFillColor(KTPalette::withAlphaComponent(KTPalette::textFaint(), 0.35));
        card_->setFillColor(KTPalette::controlFill());
        card_->setBorderColor(KTPalette::cardBorder());
    }
}
