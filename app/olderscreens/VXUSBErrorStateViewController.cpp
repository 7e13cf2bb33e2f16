/*
 * Shows a title and the error message of one USB client. The message field exists only after
 * loadView, so a client set earlier is kept and its text is filled in when viewDidLoad calls
 * updateMessage.
 */
#include "VXUSBErrorStateViewController.h"

#include "VXScreenLayout.h"

#include "VelmoraCoreMac/VXUSBClient.h"

VXUSBErrorStateViewController::VXUSBErrorStateViewController()
    : VXViewController(QStringLiteral("VXUSBErrorStateViewController"))
{
}

QWidget* VXUSBErrorStateViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    VXScreenLayout::addText(column, VXScreenLayout::localized("USB Error"), VXScreenLayout::kTitleSize);
    errorMessageTextField_ = VXScreenLayout::addText(column, QString(), VXScreenLayout::kBodySize);
    column->addStretch(1);
    return root;
}

void VXUSBErrorStateViewController::viewDidLoad()
{
    VXViewController::viewDidLoad();
    updateMessage();
}

void VXUSBErrorStateViewController::setClient(const std::shared_ptr<VXUSBClient>& client)
{
    client_ = client;
    updateMessage();
}

void VXUSBErrorStateViewController::updateMessage()
{
    // Before the view is loaded there is nothing to write into, so viewDidLoad repeats this call.
    if (!errorMessageTextField_)
        return;
    // No client, or a client without an error message, leaves the field empty.
    errorMessageTextField_->setStringValue(client_ ? client_->errorMessage().value_or(QString()) : QString());
    skinSubviews();
}
