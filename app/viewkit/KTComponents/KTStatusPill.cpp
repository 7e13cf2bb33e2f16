/*
 * Builds the pill from a dot and a label laid over a card through KTLayout, and recolours all
 * three on each configure. Accessibility listeners hear of a new name only when the shown text
 * changes.
 */
#include "KTStatusPill.h"

#include "KTCardView.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTLayout.h"
#include "KTPalette.h"
#include "KTStatusDot.h"

#include <QAccessible>
#include <QHBoxLayout>

namespace {

constexpr double kLabelKern = 0.66;
// Used only when a pulse starts; setPulsing keeps the period of a pulse that is already running.
constexpr double kPulsePeriod = 1.4;

}  // namespace

KTStatusPill::KTStatusPill(QWidget* parent)
    : QWidget(parent),
      dot_(new KTStatusDot(6)),
      label_(makeLabel(QString(), metropolisFont(QFont::Bold, 11), KTPalette::live(), Qt::AlignLeft, kLabelKern)),
      card_(new KTCardView)
{
    // A capsule whatever the height.
    card_->setCornerRadius(999);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(6);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    KTLayout::setBackgroundAndContent(this, card_, row);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KTStatusPill::configure(const QString& text, const QColor& color, bool pulsing)
{
    card_->setFillColor(KTPalette::withAlphaComponent(color, 0.18));
    card_->setBorderColor(KTPalette::withAlphaComponent(color, 0.55));
    card_->setBorderWidth(1);
    dot_->setColor(color);
    dot_->setPulsing(pulsing, kPulsePeriod);
    const QString shown = text.toUpper();
    // Compared before setAttributedText overwrites the label's text, so configuring "live" twice
    // raises NameChanged only once.
    const bool renamed = shown != label_->text();
    label_->setAttributedText(shown, metropolisFont(QFont::Bold, 11), color, Qt::AlignLeft, kLabelKern);
    if (renamed) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}
