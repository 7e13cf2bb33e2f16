/*
 * Declares the scanning screen's controller and its delegate interface for the cancel button. Like
 * the scan screen, it keeps its widgets in guarded pointers, which turn null when deleted, and its
 * delegate weakly.
 */
#pragma once
// The Bluetooth side while scanning: "Scanning...", a progress bar and "Cancel Scan".

#include "VXProgressIndicator.h"
#include "VXTextField.h"
#include "VXButton.h"
#include "VXBaseViewController.h"

#include <QPointer>

#include <memory>

class VXScanningViewController;

class VXScanningViewControllerDelegate {
public:
    virtual ~VXScanningViewControllerDelegate() = default;
    virtual void VXScanningViewControllerDidPressCancelButton(VXScanningViewController* controller) = 0;
};

class VXScanningViewController : public VXBaseViewController {
public:
    VXScanningViewController();

    VXTextField* scanningTitleTextField() const { return scanningTitleTextField_; }
    VXButton* cancelButton() const { return cancelButton_; }
    VXProgressIndicator* progressBar() const { return progressBar_; }
    std::weak_ptr<VXScanningViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<VXScanningViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void didPressCancelButton();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    QPointer<VXTextField> scanningTitleTextField_;
    QPointer<VXButton> cancelButton_;
    // Exposed so the owner can start and stop the animation; nothing in this controller starts it.
    QPointer<VXProgressIndicator> progressBar_;
    std::weak_ptr<VXScanningViewControllerDelegate> delegate_;
};
