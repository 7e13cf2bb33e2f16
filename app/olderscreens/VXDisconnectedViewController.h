/*
 * Declares the disconnected screen's controller and a delegate with two callbacks, one for the
 * cancel press and one for the reconnect press. The delegate is held weakly, so it hears presses
 * only while its owner keeps it in a shared pointer. The widget accessors return whatever the
 * QPointers hold: null until a widget is assigned and after it is destroyed.
 */
#pragma once
// The Bluetooth side after a link ended: "Disconnected", advice, "Cancel" and "Rescan".

#include "VXTextField.h"
#include "VXButton.h"
#include "VXBaseViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class VXDisconnectedViewController;

class VXDisconnectedViewControllerDelegate {
public:
    virtual ~VXDisconnectedViewControllerDelegate() = default;
    virtual void VXDisconnectedViewControllerDidPressCancelButton(VXDisconnectedViewController* controller) = 0;
    virtual void VXDisconnectedViewControllerDidPressReconnectButton(VXDisconnectedViewController* controller) = 0;
};

class VXDisconnectedViewController : public VXBaseViewController {
public:
    VXDisconnectedViewController();

    VXTextField* disconnectedLabel() const { return disconnectedLabel_; }
    VXTextField* disconnectedDescriptionField() const { return disconnectedDescriptionField_; }
    VXButton* cancelButton() const { return cancelButton_; }
    VXButton* reconnectButton() const { return reconnectButton_; }
    std::weak_ptr<VXDisconnectedViewControllerDelegate> delegate() const { return delegate_; }
    // Stores only a weak reference; the controller never keeps the delegate alive.
    void setDelegate(std::weak_ptr<VXDisconnectedViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Does nothing: the screen names no host.
    void setHostName(const QString&) {}
    // The cancel button's action (its name as the interface wires it).
    void didPressCacnelButton();
    // The counterpart of the reconnect callback on the delegate.
    void didPressReconnectButton();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    // QPointer fields read null until assigned and after their widget is destroyed.
    QPointer<VXTextField> disconnectedLabel_;
    QPointer<VXTextField> disconnectedDescriptionField_;
    QPointer<VXButton> cancelButton_;
    QPointer<VXButton> reconnectButton_;
    std::weak_ptr<VXDisconnectedViewControllerDelegate> delegate_;
};
