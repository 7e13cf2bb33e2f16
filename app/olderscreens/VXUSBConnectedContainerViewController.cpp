/*
 * Controller for a device connected by cable. Its view shows an on-off light and lines for the
 * device's name, OS version and version; the nib name decides whether they sit beside the light or
 * stacked beneath it. The fields are created in loadView and filled in viewDidLoad, which also
 * registers the controller as the view's drag delegate. While files are dragged, an overlay covers
 * the card. Dropped files are read, gzip-compressed and sent through the link manager that links_
 * currently provides, and read or compression failures are logged and shown in an alert.
 */
#include "VXUSBConnectedContainerViewController.h"

#include "OSXBGColorExtension.h"
#include "VXOnOffLightView.h"
#include "VXScreenLayout.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

#include "VelmoraCoreMac/KTAlertPresenter.h"
#include "VelmoraCoreMac/KTCentralCordlinkManager.h"
#include "VelmoraCoreMac/KTFileRepresentation.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/VXClient.h"
#include "VelmoraCoreMac/ZipUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>

namespace {

// Shown over the card while files are dragged onto it.
QWidget* makeDragView(QWidget* card)
{
    auto* dragView = new QWidget(card);
    // Alpha 240 of 255, so the card shows faintly through the overlay.
    OSXBGColorExtension::setBackgroundColor(dragView, QColor(0x1f, 0x6e, 0x42, 240));
    auto* layout = new QVBoxLayout(dragView);
    layout->addStretch(1);
    layout->addWidget(new VXTextField(QStringLiteral("Drop to send"), 14, Qt::AlignHCenter));
    layout->addStretch(1);
    // The overlay is not in the card's layout, so it is kept at the card's size through fillHost.
    VXScreenLayout::fillHost(card, dragView);
    return dragView;
}

}  // namespace

VXUSBConnectedContainerViewController::VXUSBConnectedContainerViewController(const QString& nibName, VXOlderScreenLinks links)
    : VXConnectedScreenViewController(nibName), links_(std::move(links))
{
}

bool VXUSBConnectedContainerViewController::isSingleLayout() const
{
    // Any nib name other than the multi one, an empty name included, gives the single layout.
    return nibName() != QLatin1String(kMultiNibName);
}

QWidget* VXUSBConnectedContainerViewController::loadView()
{
    auto* root = new VXConnectedScreenView;
    auto* light = new VXOnOffLightView;
    // The light is registered with the base class, and viewDidLoad later reaches it through
    // onOffLightView().
    setOnOffLightView(light);
    if (isSingleLayout()) {
        auto* row = new QHBoxLayout(root);
        row->setContentsMargins(22, 12, 22, 12);
        row->setSpacing(16);
        light->setFixedSize(56, 56);
        row->addWidget(light, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addStretch(1);
        connectionNameTextField_ = VXScreenLayout::addText(column, QString(), 16, Qt::AlignLeft);
        additionalDataTextField_ = VXScreenLayout::addText(column, QString(), 11, Qt::AlignLeft);
        ktVersionTextField_ = VXScreenLayout::addText(column, QString(), 11, Qt::AlignLeft);
        column->addSpacing(6);
        VXScreenLayout::addText(column, QStringLiteral("Drop files here to send them to the device."), 10, Qt::AlignLeft);
        column->addStretch(1);
        row->addLayout(column, 1);
    } else {
        auto* column = new QVBoxLayout(root);
        column->setContentsMargins(6, 8, 6, 8);
        column->setSpacing(3);
        light->setFixedSize(36, 36);
        column->addWidget(light, 0, Qt::AlignHCenter);
        connectionNameTextField_ = VXScreenLayout::addText(column, QString(), 12);
        additionalDataTextField_ = VXScreenLayout::addText(column, QString(), 9);
        ktVersionTextField_ = VXScreenLayout::addText(column, QString(), 9);
        column->addStretch(1);
    }
    // Created after the laid-out widgets, so as the latest sibling it is drawn on top of them.
    dragView_ = makeDragView(root);
    return root;
}

void VXUSBConnectedContainerViewController::viewDidLoad()
{
    VXConnectedScreenViewController::viewDidLoad();
    updateConnectionName();
    onOffLightView()->setLightType(2);
    onOffLightView()->setOn(true);
    // The overlay stays hidden until the view reports a drag through didChangeDragState.
    dragView_->hide();
    if (VXConnectedScreenView* screenView = connectedScreenView())
        screenView->setDragDelegate(std::weak_ptr<VXConnectedViewDelegate>(weakSelf(this)));
}

void VXUSBConnectedContainerViewController::updateConnectionName()
{
    if (!connectionNameTextField_)
        return;
    const std::shared_ptr<VXClient>& card = client();
    // With no client or no name, the line is set empty rather than keeping its old text.
    const QString name = card ? card->connectionName().value_or(QString()) : QString();
    connectionNameTextField_->setStringValue(name);
    VXSkinConfiguration::setAttributesForTextField(connectionNameTextField_);

    const QString osVersion = card ? card->osVersion().value_or(QString()) : QString();
    // An empty OS version leaves the line blank instead of showing the label with nothing after
    // it.
    additionalDataTextField_->setStringValue(osVersion.isEmpty() ? QString() : QStringLiteral("iOS version: %1").arg(osVersion));
    VXSkinConfiguration::setAttributesForTextField(additionalDataTextField_);

    // The version line needs both the product ID and the version; otherwise it is cleared without
    // skinning, since there is no text to show.
    if (card && card->productID() && card->version()) {
        ktVersionTextField_->setStringValue(QStringLiteral("%1 version: %2").arg(*card->productID(), *card->version()));
        VXSkinConfiguration::setAttributesForTextField(ktVersionTextField_);
    } else {
        ktVersionTextField_->setStringValue(QString());
    }
}

void VXUSBConnectedContainerViewController::didChangeDragState(VXConnectedScreenView*, bool isReceivingDrag)
{
    if (dragView_)
        dragView_->setVisible(isReceivingDrag);
}

void VXUSBConnectedContainerViewController::didReceiveURLS(VXConnectedScreenView*, const QList<QUrl>& urls)
{
    // Sending can end the link and with it this card; it stays until the drop is handled.
    const auto keepAlive = shared_from_this();
    // Files are handled in drop order, and any failure returns at once, so the later files of that
    // drop are not sent.
    for (const QUrl& url : urls) {
        QFile file(url.toLocalFile());
        QByteArray contents;
        if (file.open(QIODevice::ReadOnly))
            contents = file.readAll();
        // Covers a file that could not be opened as well as one whose read set an error; either
        // raises an alert.
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            qCWarning(lcApp()).noquote() << QStringLiteral("error reading file %1").arg(file.errorString());
            reportSendError(file.errorString());
            return;
        }
        // Each file goes over the link gzip-compressed, under its bare file name.
        const std::optional<QByteArray> compressed = ZipUtils::gzipDeflate(contents);
        if (!compressed) {
            qCWarning(lcApp()).noquote() << QStringLiteral("error compressing file %1").arg(QFileInfo(file).fileName());
            reportSendError(QStringLiteral("the file could not be compressed"));
            return;
        }
        KTFileRepresentation representation;
        representation.setFilename(QFileInfo(url.toLocalFile()).fileName());
        representation.setData(*compressed);
        // The manager is fetched for each file. If none is available, the loop stops with only a
        // log entry and no alert.
        KTCentralCordlinkManager* usb = links_.currentCordlinkManager();
        if (!usb) {
            qCWarning(lcApp(), "No USB link to send a file on");
            return;
        }
        // With no client, the file is sent without a device ID.
        usb->sendFile(representation, client() ? client()->deviceID() : std::nullopt);
    }
}

void VXUSBConnectedContainerViewController::reportSendError(const QString& description)
{
    KTAlert alert;
    alert.messageText = VXScreenLayout::localized("Error sending file.");
    // The description is inserted after translation, so a translated text only needs to keep the
    // %1 placeholder.
    alert.informativeText = VXScreenLayout::localized("Velmora Rezerud has encountered the following error:%1").arg(description);
    alert.buttons = QStringList{VXScreenLayout::localized("OK")};
    KTAlertPresenter::present(alert);
}
