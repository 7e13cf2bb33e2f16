/*
 * Declares the Bluetooth connected-screen controller and the delegate it reports the disconnect
 * press to. The controller keeps only a weak reference to that delegate, so the delegate's owner
 * must hold it in a shared pointer for presses to arrive.
 */
#pragma once
// The Bluetooth side while a client is connected: the Bluetooth light, "Connected to:" and the
// client's name, and the disconnect button.

#include "VXTextField.h"
#include "VXButton.h"
#include "VXConnectedScreenViewController.h"

#include <QPointer>

#include <memory>

class VXConnectedBTViewController;

class VXConnectedViewControllerDelegate {
public:
    virtual ~VXConnectedViewControllerDelegate() = default;
    virtual void VXConnectedViewControllerDidPressDisconnectButton(VXConnectedBTViewController* controller) = 0;
};

class VXConnectedBTViewController : public VXConnectedScreenViewController {
public:
    VXConnectedBTViewController();

    VXTextField* bluetoothTextField() const { return bluetoothTextField_; }
    VXButton* disconnectButton() const { return disconnectButton_; }
    VXTextField* bluetoothLabelTextField() const { return bluetoothLabelTextField_; }
    // Returns a weak copy; lock it before use, as didPressDisconnectButton does.
    std::weak_ptr<VXConnectedViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<VXConnectedViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void updateConnectionName() override;
    void didPressDisconnectButton();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    // These QPointers read null until the widgets are created and again after a widget is
    // destroyed, which is what updateConnectionName checks before writing.
    QPointer<VXTextField> bluetoothTextField_;
    QPointer<VXButton> disconnectButton_;
    std::weak_ptr<VXConnectedViewControllerDelegate> delegate_;
    QPointer<VXTextField> bluetoothLabelTextField_;
};
