/*
 * Builds the root screen. The top panel holds two rounded holders, and the Bluetooth and USB child
 * controllers' views are embedded into them. A fixed-height bottom panel holds three buttons.
 * loadView creates the widgets and wires the buttons; viewDidLoad then creates the children, skins
 * the subviews, installs a resize filter and draws the panel images, which is why the holders must
 * exist before the children are embedded. Each button hands off: a feedback mail carrying a log
 * tail and the web page both go through the desktop opener, and an alert's confirming choice
 * stores the crash-reporting flag in user defaults.
 */
#include "VXMainScreenViewController.h"

#include "KTDesktopOpener.h"
#include "KTFeedbackMail.h"
#include "OSXBGColorExtension.h"
#include "VXBluetoothContentViewController.h"
#include "VXButton.h"
#include "VXConvenience.h"
#include "VXImageAssets.h"
#include "VXResizble.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXUSBContentViewController.h"
#include "VXViewController.h"

#include "VelmoraCoreMac/FileManagerExtensions.h"
#include "VelmoraCoreMac/KTAdditions.h"
#include "VelmoraCoreMac/KTAlertPresenter.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTUserDefaults.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr const char* kWebsite = "https://www.velmoraapps.com";
// Passed as all four cap insets of the top panel's image.
constexpr double kPanelInset = 3.0;
// The alert's buttons in order: the second one opts in.
constexpr int kOkButtonIndex = 1;

// Redraws the panel images whenever one of their views changes size.
class PanelResizeFilter : public QObject {
public:
    // Holds the controller weakly, so the filter, owned by the controller's context, does not keep
    // it alive and does nothing once it is gone.
    PanelResizeFilter(QObject* parent, std::weak_ptr<VXBaseViewController> controller)
        : QObject(parent), controller_(std::move(controller))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            // The cast is unchecked; the filter is only created in
            // VXMainScreenViewController::viewDidLoad, with that controller.
            if (const auto strong = std::static_pointer_cast<VXMainScreenViewController>(controller_.lock()))
                strong->updatePanelImages();
        }
        // Returns false so that the resize still reaches the image view.
        return false;
    }

private:
    std::weak_ptr<VXBaseViewController> controller_;
};

}  // namespace

VXMainScreenViewController::VXMainScreenViewController(VXOlderScreenLinks links, std::shared_ptr<KTDesktopOpener> desktop)
    : VXBaseViewController(QStringLiteral("VXMainScreenViewController")), links_(std::move(links)), desktop_(std::move(desktop))
{
}

std::shared_ptr<KTDesktopOpener> VXMainScreenViewController::desktop() const
{
    // Falls back to the shared opener on each call when none was injected.
    return desktop_ ? desktop_ : KTDesktopOpener::shared();
}

QWidget* VXMainScreenViewController::loadView()
{
    auto* root = new QWidget;
    root->setMinimumSize(720, 420);
    OSXBGColorExtension::setBackgroundColor(root, QColor(0x1b, 0x1e, 0x23));
    auto* rootColumn = new QVBoxLayout(root);
    rootColumn->setContentsMargins(16, 16, 16, 12);
    rootColumn->setSpacing(10);

    // The top panel: its image behind the two halves, each half in a rounded holder.
    auto* top = new QWidget;
    topViewContainerImageView_ = new VXImageView(top);
    topViewContainerImageView_->setImageScaling(VXImageView::Scaling::axesIndependently);
    VXScreenLayout::fillHost(top, topViewContainerImageView_);
    auto* halves = new QHBoxLayout(top);
    halves->setContentsMargins(10, 10, 10, 10);
    halves->setSpacing(10);
    // The same holder is built twice, and each pass stores its inner widget in the given member
    // pointer, left half first.
    for (QPointer<QWidget>* content : {&bluetoothContentView_, &usbContentView_}) {
        auto* holder = new QWidget;
        OSXBGColorExtension::setBackgroundColor(holder, QColor(0x24, 0x28, 0x2e));
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        *content = new QWidget;
        holderLayout->addWidget(*content);
        // A stretch factor of 1 on both gives the halves equal width.
        halves->addWidget(holder, 1);
    }
    rootColumn->addWidget(top, 1);

    // The bottom panel: the three actions.
    auto* bottom = new QWidget;
    bottom->setFixedHeight(52);
    bottomViewContainerImageView_ = new VXImageView(bottom);
    bottomViewContainerImageView_->setImageScaling(VXImageView::Scaling::axesIndependently);
    VXScreenLayout::fillHost(bottom, bottomViewContainerImageView_);
    auto* actions = new QVBoxLayout(bottom);
    actions->setContentsMargins(0, 0, 0, 0);
    // Buttons come back in the order of the titles, so indices 0, 1 and 2 are feedback, info and
    // crash reporting.
    const QList<VXButton*> buttons = VXScreenLayout::addButtonRow(
        actions, {VXScreenLayout::localized("Send Feedback"), VXScreenLayout::localized("More Info"),
                  VXScreenLayout::localized("Crash Reporting")});
    sendFeedbackButton_ = buttons.at(0);
    moreInfoButton_ = buttons.at(1);
    crashReportingButton_ = buttons.at(2);
    rootColumn->addWidget(bottom);

    // The controller's context is the receiver, so these connections end when that context is
    // destroyed.
    QObject::connect(sendFeedbackButton_, &VXButton::clicked, context(), [this] { didSelectSendFeedback(); });
    QObject::connect(moreInfoButton_, &VXButton::clicked, context(), [this] { didSelectMoreInfo(); });
    QObject::connect(crashReportingButton_, &VXButton::clicked, context(), [this] { didSelectCrashReporting(); });
    return root;
}

void VXMainScreenViewController::viewDidLoad()
{
    VXBaseViewController::viewDidLoad();
    setupBluetoothMainContentVC();
    setupUSBMainContentVC();
    // Runs after both children are embedded, so their views are already inside the tree passed
    // here.
    VXViewController::skinSubviews(view());
    // One filter serves both panel views; it is parented to the context, which deletes it.
    auto* filter = new PanelResizeFilter(context(), weak_from_this());
    topViewContainerImageView_->installEventFilter(filter);
    bottomViewContainerImageView_->installEventFilter(filter);
    // Draws the images once now; later draws come from the filter on each resize.
    updatePanelImages();
}

void VXMainScreenViewController::embed(QWidget* host, QWidget* view)
{
    if (!view)
        return;
    if (!host) {
        // Without a host, the view gets an empty geometry and keeps its current parent.
        view->setGeometry(QRect());
        return;
    }
    view->setParent(host);
    view->setGeometry(host->rect());
    VXScreenLayout::fillHost(host, view);
    view->show();
}

void VXMainScreenViewController::setupBluetoothMainContentVC()
{
    bluetoothContentVC_ = std::make_shared<VXBluetoothContentViewController>(links_);
    embed(bluetoothContentView_, bluetoothContentVC_->view());
    // Only the Bluetooth holder gets rounded corners; the USB holder keeps square ones.
    if (bluetoothContentView_ && bluetoothContentView_->parentWidget())
        VXConvenience::setVxCornerRadius(bluetoothContentView_->parentWidget(), 4.0);
}

void VXMainScreenViewController::setupUSBMainContentVC()
{
    usbContentViewController_ = std::make_shared<VXUSBContentViewController>(links_);
    embed(usbContentView_, usbContentViewController_->view());
}

void VXMainScreenViewController::updatePanelImages()
{
    // An unknown name yields a null image, which both image views draw as nothing.
    const QImage source = VXImageAssets::imageNamed(QString::fromLatin1(kPanelImageName));
    if (topViewContainerImageView_) {
        const VXCapInsets insets = VXCapInsetsMake(kPanelInset, kPanelInset, kPanelInset, kPanelInset);
        topViewContainerImageView_->setImage(
            VXResizble::resizeableImageWithCapInsets(source, insets, topViewContainerImageView_->size()).value_or(QImage()));
    }
    // The bottom panel stretches the same image to its own size.
    if (bottomViewContainerImageView_)
        bottomViewContainerImageView_->setImage(source);
}

void VXMainScreenViewController::didSelectSendFeedback()
{
    // The log sits in the caches folder; its tail, together with the app and system versions,
    // forms the mail body.
    const QString logPath = QDir(Extensions::cachesURL().toLocalFile()).filePath(QString::fromLatin1(kLogFileName));
    const QString body = KTFeedbackMail::bodyWithLog(
        KTFeedbackMail::bodyText(KTAdditions::versionNumber(), KTAdditions::buildNumber(), KTAdditions::systemVersion()),
        KTFeedbackMail::logTail(logPath));
    const QString address = QString::fromLatin1(KTFeedbackMail::kSupportAddress);
    const QUrl url = KTFeedbackMail::mailURL(address, QString::fromLatin1(KTFeedbackMail::kSubject), body);
    const std::shared_ptr<KTDesktopOpener> opener = desktop();
    // A missing opener and a refused URL are both only logged; the user sees nothing.
    if (!opener || !opener->openURL(url))
        qCWarning(lcApp) << "no mail program took the feedback mail";
}

void VXMainScreenViewController::didSelectMoreInfo()
{
    // The result of openURL is ignored here, unlike for the feedback mail.
    if (const std::shared_ptr<KTDesktopOpener> opener = desktop())
        opener->openURL(QUrl(QString::fromLatin1(kWebsite)));
}

void VXMainScreenViewController::didSelectCrashReporting()
{
    const KTAlert alert{
        VXScreenLayout::localized("Enable Crash Reporting"),
        VXScreenLayout::localized("If you are experiencing crashes or want to help improve Velmora Rezerud, you can opt into "
                                  "crash reporting.\n\nAfter clicking 'ok' you will be prompted to allow access which is "
                                  "required for crash reporting"),
        {VXScreenLayout::localized("Cancel"), VXScreenLayout::localized("Ok")}};
    // Only the second button stores true; Cancel or any other index leaves the setting as it was,
    // and nothing here writes false.
    KTAlertPresenter::present(alert, [](int buttonIndex) {
        if (buttonIndex == kOkButtonIndex)
            KTUserDefaults::standardUserDefaults().setBool(true, QString::fromLatin1(kCrashReportingKey));
    });
}
