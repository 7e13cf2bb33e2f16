/*
 * Builds a device row that is itself the card: a name over an optional subtitle on the left and a
 * Connect button on the right, laid straight onto the card at a fixed 55 px height. Only the
 * button's look is set here; what its click does is left to the owner.
 */
#include "KTDeviceRow.h"

#include "KTButton.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

KTDeviceRow::KTDeviceRow(const QString& name, const QString& subtitle, bool isPrimary, QWidget* parent)
    : KTCardView(parent),
      nameLabel_(makeLabel(name, metropolisFont(QFont::DemiBold, 14), KTPalette::textPrimary(), Qt::AlignLeft)),
      subtitleLabel_(makeLabel(subtitle, metropolisFont(QFont::Medium, 11), KTPalette::textTertiary(), Qt::AlignLeft)),
      connectButton_(new KTButton)
{
    //: Connect to a discovered device
    connectButton_->setTitle(QCoreApplication::translate("Velmora", "Connect"));
    // Wrapping the primary style in Style gives both arms of the conditional the same type.
    connectButton_->setStyle(isPrimary ? KTButton::Style(KTButton::Style::primary{}) : KTButton::Style::neutral{});
    setFillColor(KTPalette::controlFill());
    setBorderWidth(0);
    setCornerRadius(12);

    connectButton_->setTitleFont(metropolisFont(QFont::Bold, 12));
    connectButton_->setCornerRadius(9);
    connectButton_->setContentInsets(QMargins(14, 8, 14, 8));
    connectButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(nameLabel_);
    // Without a subtitle the name alone is centred in the row.
    if (subtitle.isEmpty()) {
        // The unused label is parented to the row so it is deleted with it, and hidden so it never
        // shows.
        subtitleLabel_->setParent(this);
        subtitleLabel_->hide();
    } else {
        column->addWidget(subtitleLabel_);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    row->addLayout(column, 1);
    row->setAlignment(column, Qt::AlignVCenter);
    row->addWidget(connectButton_, 0, Qt::AlignVCenter);
    setFixedHeight(55);
}
