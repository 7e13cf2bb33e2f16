/*
 * Builds the connecting screen: loadView lays out a title, a progress bar and a button with no
 * title yet, and wires the button to the delegate call; awakeFromNib sets the localized texts and
 * the skin. setDestinationName later replaces the title and reapplies the skin.
 */
#include "VXConnectingViewController.h"

#include "VXButton.h"
#include "VXProgressIndicator.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

VXConnectingViewController::VXConnectingViewController() : VXBaseViewController(QStringLiteral("VXConnectingViewController"))
{
}

QWidget* VXConnectingViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    connectingTextField_ = VXScreenLayout::addText(column, QString(), VXScreenLayout::kTitleSize);
    progressBar_ = VXScreenLayout::addProgressBar(column);
    // Left untitled here; awakeFromNib gives it its localized title.
    cancelButton_ = VXScreenLayout::addButton(column, QString());
    column->addStretch(1);
    QObject::connect(cancelButton_, &VXButton::clicked, context(), [this] { didPressCancelButton(); });
    return root;
}

void VXConnectingViewController::awakeFromNib()
{
    connectingTextField_->setStringValue(VXScreenLayout::localized("Connecting..."));
    cancelButton_->setTitle(VXScreenLayout::localized("Cancel Connection"));
    VXSkinConfiguration::setAttributesForTextField(connectingTextField_);
    VXSkinConfiguration::configureButton(cancelButton_);
}

void VXConnectingViewController::setDestinationName(const QString& name)
{
    // Before loadView the field is null and the name is dropped, so this has an effect only once
    // the view exists.
    if (!connectingTextField_)
        return;
    // The template is localized with its "%1" still in it and the name filled in afterwards, e.g.
    // "Piano" gives "Connecting to \nPiano".
    connectingTextField_->setStringValue(VXScreenLayout::localized("Connecting to \n%1").arg(name));
    VXSkinConfiguration::setAttributesForTextField(connectingTextField_);
}

void VXConnectingViewController::didPressCancelButton()
{
    // With no delegate, or one already destroyed, the press does nothing.
    if (const auto delegate = delegate_.lock())
        delegate->VXConnectingViewControllerDidPressCancelButton(this);
}
