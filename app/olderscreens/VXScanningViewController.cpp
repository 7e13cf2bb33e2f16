/*
 * Builds the scanning screen in code: a title, a progress bar and a cancel button. awakeFromNib
 * fills in and skins their texts, and a click on the button goes to a weakly held delegate.
 */
#include "VXScanningViewController.h"

#include "VXButton.h"
#include "VXProgressIndicator.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

VXScanningViewController::VXScanningViewController() : VXBaseViewController(QStringLiteral("VXScanningViewController")) {}

QWidget* VXScanningViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    scanningTitleTextField_ = VXScreenLayout::addText(column, QString(), VXScreenLayout::kTitleSize);
    progressBar_ = VXScreenLayout::addProgressBar(column);
    cancelButton_ = VXScreenLayout::addButton(column, QString());
    column->addStretch(1);
    QObject::connect(cancelButton_, &VXButton::clicked, context(), [this] { didPressCancelButton(); });
    return root;
}

void VXScanningViewController::awakeFromNib()
{
    // Texts are set before skinning, because setAttributesForTextField builds the attributed value
    // from the field's current string.
    scanningTitleTextField_->setStringValue(VXScreenLayout::localized("Scanning..."));
    cancelButton_->setTitle(VXScreenLayout::localized("Cancel Scan"));
    VXSkinConfiguration::setAttributesForTextField(scanningTitleTextField_);
    VXSkinConfiguration::configureButton(cancelButton_);
}

void VXScanningViewController::didPressCancelButton()
{
    // If the delegate has already been destroyed, the press is ignored.
    if (const auto delegate = delegate_.lock())
        delegate->VXScanningViewControllerDidPressCancelButton(this);
}
