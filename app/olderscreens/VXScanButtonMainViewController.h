/*
 * Declares the scan screen's controller and the delegate interface it reports scan-button presses
 * to. The controller holds its delegate only weakly and its widgets through guarded pointers.
 */
#pragma once
// The Bluetooth side's first screen: a title and the scan button.

#include "VXTextField.h"
#include "VXButton.h"
#include "VXBaseViewController.h"

#include <QPointer>

#include <memory>

class VXScanButtonMainViewController;

class VXScanButtonMainViewControllerDelegate {
public:
    virtual ~VXScanButtonMainViewControllerDelegate() = default;
    virtual void VXScanButtonMainViewControllerDidPressScanButton(VXScanButtonMainViewController* controller) = 0;
};

class VXScanButtonMainViewController : public VXBaseViewController {
public:
    VXScanButtonMainViewController();

    VXTextField* mainTitleLabel() const { return mainTitleLabel_; }
    VXButton* scanButton() const { return scanButton_; }
    std::weak_ptr<VXScanButtonMainViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<VXScanButtonMainViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void didPressScanButton();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    // QPointer turns null if the widget is deleted with its view, so the accessors then return
    // null instead of a dangling pointer.
    QPointer<VXTextField> mainTitleLabel_;
    QPointer<VXButton> scanButton_;
    std::weak_ptr<VXScanButtonMainViewControllerDelegate> delegate_;
};
