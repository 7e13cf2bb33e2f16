/*
 * Builds the scan screen's view in code and forwards the scan button's click to a delegate.
 * loadView creates the title, a prompt and the button in a column and connects the click.
 * awakeFromNib then uses those same fields to apply the skin's title face, text attributes and
 * button bezel, so it must run after loadView.
 */
#include "VXScanButtonMainViewController.h"

#include "VXButton.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

VXScanButtonMainViewController::VXScanButtonMainViewController()
    : VXBaseViewController(QStringLiteral("VXScanButtonMainViewController"))
{
}

QWidget* VXScanButtonMainViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    mainTitleLabel_ = VXScreenLayout::addText(column, QStringLiteral("BLUETOOTH"), 20);
    VXScreenLayout::addText(column, QStringLiteral("Find your iPad or iPhone nearby"), VXScreenLayout::kBodySize);
    scanButton_ = VXScreenLayout::addButton(column, QStringLiteral("Scan"));
    column->addStretch(1);
    // With context() as the receiver, the connection ends once that object is destroyed, so the
    // lambda is not called after it.
    QObject::connect(scanButton_, &VXButton::clicked, context(), [this] { didPressScanButton(); });
    return root;
}

void VXScanButtonMainViewController::awakeFromNib()
{
    // The title's own face; the skin then sets its text in the skin's face, which takes precedence
    // where it is installed.
    if (const auto orbitron = VXSkinConfiguration::fontWithName(
            QStringLiteral("Orbitron"), VXSkinConfiguration::pointSizeOfFont(mainTitleLabel_->font())))
        mainTitleLabel_->setFont(*orbitron);
    // Skinning copies the field's current text into the attributed value, so the font set just
    // above is overridden only where the skin's face is installed.
    VXSkinConfiguration::setAttributesForTextField(mainTitleLabel_);
    VXSkinConfiguration::configureButton(scanButton_);
}

void VXScanButtonMainViewController::didPressScanButton()
{
    // The delegate is held weakly; if it has been destroyed, the press is dropped without a call.
    if (const auto delegate = delegate_.lock())
        delegate->VXScanButtonMainViewControllerDidPressScanButton(this);
}
