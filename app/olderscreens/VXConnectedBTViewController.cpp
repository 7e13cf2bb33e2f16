/*
 * Builds the Bluetooth connected screen in code and fills it in. loadView lays out a centred
 * header of the light and a label, then a text field and the disconnect button, and hands the
 * light to the base class; awakeFromNib then sets the light, the texts and the skin. The
 * connection text comes from the client when there is one, and updateConnectionName rewrites it
 * whenever the base class stores a new client. A press on the button reaches the delegate only
 * while that delegate is still alive.
 */
#include "VXConnectedBTViewController.h"

#include "VXButton.h"
#include "VXConnectedScreenView.h"
#include "VXOnOffLightView.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

#include "VelmoraCoreMac/VXClient.h"

#include <QHBoxLayout>

VXConnectedBTViewController::VXConnectedBTViewController()
    : VXConnectedScreenViewController(QStringLiteral("VXConnectedBTViewController"))
{
}

QWidget* VXConnectedBTViewController::loadView()
{
    auto* root = new VXConnectedScreenView;
    QVBoxLayout* column = VXScreenLayout::column(root);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    // Stretches on both sides centre the light and the label as one pair, whatever the window
    // width.
    header->addStretch(1);
    auto* light = new VXOnOffLightView;
    light->setFixedSize(44, 44);
    header->addWidget(light);
    bluetoothLabelTextField_ = new VXTextField(QString(), VXScreenLayout::kTitleSize, Qt::AlignLeft);
    header->addWidget(bluetoothLabelTextField_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);
    bluetoothTextField_ = VXScreenLayout::addText(column, QString(), 14);
    disconnectButton_ = VXScreenLayout::addButton(column, QStringLiteral("Disconnect"));
    column->addStretch(1);
    // Registering the light with the base class lets the transmission notifications switch it to
    // and from its transmitting look.
    setOnOffLightView(light);
    // The context object passed to connect ends the connection when that object is destroyed.
    QObject::connect(disconnectButton_, &VXButton::clicked, context(), [this] { didPressDisconnectButton(); });
    return root;
}

void VXConnectedBTViewController::awakeFromNib()
{
    onOffLightView()->setLightType(1);
    onOffLightView()->setOn(true);
    bluetoothLabelTextField_->setStringValue(VXScreenLayout::localized("Bluetooth"));
    VXSkinConfiguration::setAttributesForTextField(bluetoothLabelTextField_);
    VXSkinConfiguration::configureButton(disconnectButton_);
    // Without a client only a bare "Connected" is shown; a later setClient replaces it through
    // updateConnectionName.
    if (client())
        updateConnectionName();
    else
        bluetoothTextField_->setStringValue(QStringLiteral("Connected"));
}

void VXConnectedBTViewController::updateConnectionName()
{
    // Covers a call from setClient before the field exists (the QPointer is still null) and a
    // client that has been cleared.
    if (!bluetoothTextField_ || !client())
        return;
    // An unknown name leaves the second line empty, giving "Connected to:\n"; the skin is
    // reapplied after each change of text, as in awakeFromNib.
    bluetoothTextField_->setStringValue(QStringLiteral("Connected to:\n%1").arg(client()->connectionName().value_or(QString())));
    VXSkinConfiguration::setAttributesForTextField(bluetoothTextField_);
}

void VXConnectedBTViewController::didPressDisconnectButton()
{
    // delegate_ is weak, so once the delegate is destroyed the press does nothing.
    if (const auto delegate = delegate_.lock())
        delegate->VXConnectedViewControllerDidPressDisconnectButton(this);
}
