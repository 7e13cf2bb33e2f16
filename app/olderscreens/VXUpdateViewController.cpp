/*
 * The update notice is built in code with empty texts and filled in awakeFromNib. Its two buttons
 * forward presses to a weakly held delegate, so a delegate that has gone away silently drops the
 * press.
 */
#include "VXUpdateViewController.h"

#include "VXButton.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

VXUpdateViewController::VXUpdateViewController() : VXBaseViewController(QStringLiteral("VXUpdateViewController")) {}

QWidget* VXUpdateViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    updateRequiredTitle_ = VXScreenLayout::addText(column, QString(), VXScreenLayout::kTitleSize);
    updateRequiredDescription_ = VXScreenLayout::addText(column, QString(), VXScreenLayout::kBodySize);
    // addButtonRow returns the buttons in the order of its titles: Cancel first, with its title
    // set later in awakeFromNib, then Check for Updates, whose title stays unlocalized.
    const QList<VXButton*> buttons = VXScreenLayout::addButtonRow(column, {QString(), QStringLiteral("Check for Updates")});
    cancelButton_ = buttons.at(0);
    checkForUpdatesButton_ = buttons.at(1);
    column->addStretch(1);
    // Tied to context(), so Qt removes the connections when that object is destroyed. Until then
    // each lambda uses this.
    QObject::connect(cancelButton_, &VXButton::clicked, context(), [this] { didPressCancelButton(); });
    QObject::connect(checkForUpdatesButton_, &VXButton::clicked, context(), [this] { didPressCheckUpdatesButton(); });
    return root;
}

void VXUpdateViewController::awakeFromNib()
{
    // Needs the fields made in loadView; a null QPointer here would be dereferenced.
    updateRequiredTitle_->setStringValue(VXScreenLayout::localized("Update Required."));
    updateRequiredDescription_->setStringValue(VXScreenLayout::localized(
        "The Velmora client reported\nthe Rezerud app needs to be\nupdated in order to connect with it."));
    cancelButton_->setTitle(VXScreenLayout::localized("Cancel"));
    VXSkinConfiguration::setAttributesForTextField(updateRequiredTitle_);
    VXSkinConfiguration::setAttributesForTextField(updateRequiredDescription_);
    VXSkinConfiguration::configureButton(cancelButton_);
    VXSkinConfiguration::configureButton(checkForUpdatesButton_);
}

void VXUpdateViewController::didPressCheckUpdatesButton()
{
    // The press is dropped when no delegate is set or the delegate has been destroyed.
    if (const auto delegate = delegate_.lock())
        delegate->VXUpdateViewControllerDidPressCheckForUpdatesButton(this);
}

void VXUpdateViewController::didPressCancelButton()
{
    if (const auto delegate = delegate_.lock())
        delegate->VXUpdateViewControllerDidPressCancelButton(this);
}
