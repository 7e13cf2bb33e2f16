/*
 * Stacks a letter-spaced caption over a larger value inside a card, 4 px apart, with 14 by 12 px
 * padding.
 */
#include "KTStatTile.h"

#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"

#include <QVBoxLayout>

// The caption is upper-cased here, so captionLabel()->text() differs from the caption passed in.
KTStatTile::KTStatTile(const QString& caption, const QString& value, QWidget* parent)
    : KTCardView(parent),
      captionLabel_(makeLabel(caption.toUpper(), metropolisFont(QFont::Medium, 11), KTPalette::textTertiary(), Qt::AlignLeft, 0.88)),
      valueLabel_(makeLabel(value, metropolisFont(QFont::DemiBold, 18), KTPalette::textPrimary(), Qt::AlignLeft))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    column->addWidget(captionLabel_);
    column->addWidget(valueLabel_);
}
