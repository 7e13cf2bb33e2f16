/*
 * Builds the disconnected screen: a title, a description and two buttons. loadView lays them out
 * empty, and awakeFromNib gives them localized text and skin styling, so awakeFromNib needs the
 * pointers loadView sets. Clicks go through the controller to a weakly held delegate, and nothing
 * happens when that delegate is gone.
 */
#include "VXDisconnectedViewController.h"

#include "VXButton.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

VXDisconnectedViewController::VXDisconnectedViewController()
    : VXBaseViewController(QStringLiteral("VXDisconnectedViewController"))
{
}

QWidget* VXDisconnectedViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    // Both text fields start empty; awakeFromNib fills them in.
    disconnectedLabel_ = VXScreenLayout::addText(column, QString(), VXScreenLayout::kTitleSize);
    disconnectedDescriptionField_ = VXScreenLayout::addText(column, QString(), 11);
    // The code takes the first button as cancel and the second as reconnect, so the row must hold
    // at least two.
    const QList<VXButton*> buttons = VXScreenLayout::addButtonRow(column, {QString(), QString()});
    cancelButton_ = buttons.at(0);
    reconnectButton_ = buttons.at(1);
    // The stretch pushes the content to the top of the column.
    column->addStretch(1);
    // With context() as receiver, the connections are dropped once that object is destroyed.
    QObject::connect(cancelButton_, &VXButton::clicked, context(), [this] { didPressCacnelButton(); });
    QObject::connect(reconnectButton_, &VXButton::clicked, context(), [this] { didPressReconnectButton(); });
    return root;
}

void VXDisconnectedViewController::awakeFromNib()
{
    disconnectedLabel_->setStringValue(VXScreenLayout::localized("Disconnected"));
    cancelButton_->setTitle(VXScreenLayout::localized("Cancel"));
    // The reconnect button's title is "Rescan".
    reconnectButton_->setTitle(VXScreenLayout::localized("Rescan"));
    disconnectedDescriptionField_->setStringValue(VXScreenLayout::localized(
        "If this issue persists try turning this computer's Bluetooth off and on again.\nIf you are experiencing constant "
        "disconnection try removing all devices in the Bluetooth settings (see the FAQ in the website for more info."));
    VXSkinConfiguration::setAttributesForTextField(disconnectedLabel_);
    VXSkinConfiguration::setAttributesForTextField(disconnectedDescriptionField_);
    VXSkinConfiguration::configureButton(cancelButton_);
    VXSkinConfiguration::configureButton(reconnectButton_);
}

void VXDisconnectedViewController::didPressCacnelButton()
{
    // lock() gives null once the delegate is destroyed, and the click is then ignored.
    if (const auto delegate = delegate_.lock())
        delegate->VXDisconnectedViewControllerDidPressCancelButton(this);
}

void VXDisconnectedViewController::didPressReconnectButton()
{
    if (const auto delegate = delegate_.lock())
        delegate->VXDisconnectedViewControllerDidPressReconnectButton(this);
}
