/*
 * Builds the Bluetooth error screen: a title, a description and a Cancel button in one column. The
 * description can be set before or after the view exists. setErrorText stores it and a deferred
 * call copies it into the field, while awakeFromNib copies it when the view is built. Cancel is
 * passed to a weakly held delegate.
 */
#include "VXBluetoothErrorViewController.h"

#include "VXButton.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

#include <QTimer>

VXBluetoothErrorViewController::VXBluetoothErrorViewController()
    : VXBaseViewController(QStringLiteral("VXBluetoothErrorViewController"))
{
}

QWidget* VXBluetoothErrorViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    errorTitle_ = VXScreenLayout::addText(column, QString(), VXScreenLayout::kTitleSize);
    descriptionField_ = VXScreenLayout::addText(column, QString(), 13);
    VXButton* cancel = VXScreenLayout::addButton(column, QStringLiteral("Cancel"));
    column->addStretch(1);
    // With context() as the receiver, clicks stop reaching this controller once it is destroyed.
    QObject::connect(cancel, &VXButton::clicked, context(), [this] { didPressCancelButton(); });
    return root;
}

void VXBluetoothErrorViewController::awakeFromNib()
{
    errorTitle_->setStringValue(VXScreenLayout::localized("Error"));
    descriptionField_->setStringValue(errorText_.value_or(QStringLiteral(" ")));
    VXSkinConfiguration::setAttributesForTextField(errorTitle_);
    VXSkinConfiguration::setAttributesForTextField(descriptionField_);
    // Finds the Cancel button by type instead of keeping a field for it.
    if (const auto cancel = view()->findChild<VXButton*>())
        VXSkinConfiguration::configureButton(cancel);
}

void VXBluetoothErrorViewController::setErrorText(const std::optional<QString>& text)
{
    errorText_ = text.value_or(QStringLiteral(" "));
    // context() drops the call when this screen goes first.
    QTimer::singleShot(0, context(), [this] {
        // The field is null until the view loads and after it is destroyed; when the view does
        // load, awakeFromNib shows the stored text.
        if (!descriptionField_)
            return;
        descriptionField_->setStringValue(errorText_.value_or(QStringLiteral(" ")));
        VXSkinConfiguration::setAttributesForTextField(descriptionField_);
    });
}

void VXBluetoothErrorViewController::didPressCancelButton()
{
    if (const auto delegate = delegate_.lock())
        delegate->VXBluetoothErrorViewControllerDidPressCancelButton(this);
}
