/*
 * Sets a caption and a monospaced value side by side in a card. The caption takes stretch 1, so
 * the value keeps its natural width against the right edge.
 */
#include "KTStatRow.h"

#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"

#include <QHBoxLayout>

KTStatRow::KTStatRow(const QString& caption, const QString& value, QWidget* parent)
    : KTCardView(parent),
      captionLabel_(makeLabel(caption, metropolisFont(QFont::Medium, 13), KTPalette::textBody(), Qt::AlignLeft)),
      valueLabel_(makeMonoLabel(value, KTPalette::textPrimary(), 13, QFont::Medium))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(captionLabel_, 1);
    row->addWidget(valueLabel_, 0, Qt::AlignRight);
}
