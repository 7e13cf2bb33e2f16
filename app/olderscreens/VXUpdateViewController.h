/*
 * The update notice and its listener interface. The controller holds the listener only weakly and
 * passes itself along with each button press, so one listener can serve several notices and its
 * owner alone decides how long it lives.
 */
#pragma once
// A notice that the client needs a newer desktop program, with "Check for Updates" and "Cancel".
// Nothing shows it at present; it is kept with the other Bluetooth screens.

#include "VXTextField.h"
#include "VXButton.h"
#include "VXBaseViewController.h"

#include <QPointer>

#include <memory>

class VXUpdateViewController;

// Implemented by whoever reacts to the two buttons. Each call names the controller that was
// pressed.
class VXUpdateViewControllerDelegate {
public:
    virtual ~VXUpdateViewControllerDelegate() = default;
    virtual void VXUpdateViewControllerDidPressCheckForUpdatesButton(VXUpdateViewController* controller) = 0;
    virtual void VXUpdateViewControllerDidPressCancelButton(VXUpdateViewController* controller) = 0;
};

class VXUpdateViewController : public VXBaseViewController {
public:
    VXUpdateViewController();

    VXTextField* updateRequiredTitle() const { return updateRequiredTitle_; }
    VXTextField* updateRequiredDescription() const { return updateRequiredDescription_; }
    VXButton* cancelButton() const { return cancelButton_; }
    VXButton* checkForUpdatesButton() const { return checkForUpdatesButton_; }
    std::weak_ptr<VXUpdateViewControllerDelegate> delegate() const { return delegate_; }
    // Holding it weakly leaves the listener's lifetime to its owner; once the listener expires,
    // presses do nothing.
    void setDelegate(std::weak_ptr<VXUpdateViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void didPressCheckUpdatesButton();
    void didPressCancelButton();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    QPointer<VXTextField> updateRequiredTitle_;
    QPointer<VXTextField> updateRequiredDescription_;
    QPointer<VXButton> cancelButton_;
    std::weak_ptr<VXUpdateViewControllerDelegate> delegate_;
    QPointer<VXButton> checkForUpdatesButton_;
};
