#pragma once
// The root of the older screens: the Bluetooth and USB halves side by side on a skinned panel, and
// below them the feedback mail, the maker's web page and the crash-report opt-in.
//
// Main thread only.

#include "VXBaseViewController.h"
#include "VXImageView.h"
#include "VXOlderScreenLinks.h"

#include <QPointer>

#include <memory>

class KTDesktopOpener;
class VXBluetoothContentViewController;
class VXButton;
class VXUSBContentViewController;

class VXMainScreenViewController : public VXBaseViewController {
public:
    static constexpr const char* kPanelImageName = "topPanelStyleEmpty_newSofterCentral";
    // Stored when the user opts into crash reports; kept under this name for the settings files
    // that already hold it.
    static constexpr const char* kCrashReportingKey = "crash reporting";
    // The log the feedback mail carries, in the caches folder.
    static constexpr const char* kLogFileName = "CentralLogs.log";

    // desktop opens the feedback mail and the web page; null uses KTDesktopOpener::shared().
    explicit VXMainScreenViewController(VXOlderScreenLinks links, std::shared_ptr<KTDesktopOpener> desktop = nullptr);

    void viewDidLoad() override;
    void setupBluetoothMainContentVC();
    void setupUSBMainContentVC();

    void didSelectSendFeedback();
    void didSelectMoreInfo();
    void didSelectCrashReporting();

    const std::shared_ptr<VXBluetoothContentViewController>& bluetoothContentVC() const { return bluetoothContentVC_; }
    const std::shared_ptr<VXUSBContentViewController>& usbContentViewController() const { return usbContentViewController_; }
    QWidget* bluetoothContentView() const { return bluetoothContentView_; }
    QWidget* usbContentView() const { return usbContentView_; }
    VXImageView* topViewContainerImageView() const { return topViewContainerImageView_; }
    VXImageView* bottomViewContainerImageView() const { return bottomViewContainerImageView_; }
    VXButton* sendFeedbackButton() const { return sendFeedbackButton_; }
    VXButton* moreInfoButton() const { return moreInfoButton_; }
    VXButton* crashReportingButton() const { return crashReportingButton_; }

    // The panels' images for the image views' current sizes; runs again whenever they resize.
    void updatePanelImages();

protected:
    QWidget* loadView() override;

private:
    // Puts the child's view into host, filling it.
    static void embed(QWidget* host, QWidget* view);
    std::shared_ptr<KTDesktopOpener> desktop() const;

    VXOlderScreenLinks links_;
    std::shared_ptr<KTDesktopOpener> desktop_;
    std::shared_ptr<VXBluetoothContentViewController> bluetoothContentVC_;
    QPointer<QWidget> bluetoothContentView_;
    std::shared_ptr<VXUSBContentViewController> usbContentViewController_;
    QPointer<QWidget> usbContentView_;
    QPointer<VXImageView> bottomViewContainerImageView_;
    QPointer<VXImageView> topViewContainerImageView_;
    QPointer<VXButton> sendFeedbackButton_;
    QPointer<VXButton> moreInfoButton_;
    QPointer<VXButton> crashReportingButton_;
};
