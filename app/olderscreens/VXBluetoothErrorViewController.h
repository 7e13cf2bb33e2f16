#pragma once
// The Bluetooth side while Bluetooth cannot be used: "Error" and why (off, unauthorised,
// unsupported, or please wait).

#include "VXTextField.h"
#include "VXBaseViewController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class VXBluetoothErrorViewController;
class VXButton;

class VXBluetoothErrorViewControllerDelegate {
public:
    virtual ~VXBluetoothErrorViewControllerDelegate() = default;
    virtual void VXBluetoothErrorViewControllerDidPressCancelButton(VXBluetoothErrorViewController* controller) = 0;
};

class VXBluetoothErrorViewController : public VXBaseViewController {
public:
    VXBluetoothErrorViewController();

    VXTextField* errorTitle() const { return errorTitle_; }
    VXTextField* descriptionField() const { return descriptionField_; }
    // A single space when set to nothing.
    const std::optional<QString>& errorText() const { return errorText_; }
    // Stores the text now and shows it on the next turn of the main loop (while this screen lives).
    void setErrorText(const std::optional<QString>& text);
    std::weak_ptr<VXBluetoothErrorViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<VXBluetoothErrorViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void didPressCancelButton();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    QPointer<VXTextField> errorTitle_;
    QPointer<VXTextField> descriptionField_;
    std::optional<QString> errorText_;
    std::weak_ptr<VXBluetoothErrorViewControllerDelegate> delegate_;
};
