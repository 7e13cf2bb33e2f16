/*
 * Declares the connecting screen's controller and the delegate it tells about the cancel press.
 * The delegate is held weakly, so its owner must keep it in a shared pointer for presses to
 * arrive. Each widget is held through a QPointer, so its accessor returns null until the widget is
 * assigned and again after that widget is destroyed.
 */
#pragma once
// The Bluetooth side while connecting: "Connecting..." (or the device's name once known), a
// progress bar and "Cancel Connection".

#include "VXProgressIndicator.h"
#include "VXTextField.h"
#include "VXButton.h"
#include "VXBaseViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class VXConnectingViewController;

class VXConnectingViewControllerDelegate {
public:
    virtual ~VXConnectingViewControllerDelegate() = default;
    virtual void VXConnectingViewControllerDidPressCancelButton(VXConnectingViewController* controller) = 0;
};

class VXConnectingViewController : public VXBaseViewController {
public:
    VXConnectingViewController();

    VXTextField* connectingTextField() const { return connectingTextField_; }
    VXProgressIndicator* progressBar() const { return progressBar_; }
    VXButton* cancelButton() const { return cancelButton_; }
    std::weak_ptr<VXConnectingViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<VXConnectingViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // "Connecting to" and the name on the next line.
    void setDestinationName(const QString& name);
    // Wired to the cancel button's click; calling it directly has the same effect as a press.
    void didPressCancelButton();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    QPointer<VXTextField> connectingTextField_;
    QPointer<VXProgressIndicator> progressBar_;
    QPointer<VXButton> cancelButton_;
    std::weak_ptr<VXConnectingViewControllerDelegate> delegate_;
};
