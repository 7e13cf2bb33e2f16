// The older screens offscreen, on the real hub, USB manager and Bluetooth LE manager (a fake
// usbmuxd and the fake central beneath them), with a recording desktop and alert presenter.

#include "FakeAlertPresenter.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeDesktopOpener.h"
#include "FramePeer.h"
#include "FrameworkSupport.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"
#include "UsbPlugIn.h"
#include "UsbTestPorts.h"
#include "ViewKitTestSupport.h"

#include "KTCentralConnectionManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTDeviceFrameHeader.h"
#include "KTFakeUsbMuxHub.h"
#include "KTFileType.h"
#include "KTNotificationCenter.h"
#include "KTUserDefaults.h"
#include "VXCentralBluetoothManager.h"
#include "VXCordlinkServerConnectionManager.h"
#include "VXUSBClient.h"
#include "ZipUtils.h"

#include "VXBluetoothContentViewController.h"
#include "VXButton.h"
#include "VXConnectedScreenView.h"
#include "VXMainScreenViewController.h"
#include "VXOnOffLightView.h"
#include "VXScanningViewController.h"
#include "VXTextField.h"
#include "VXUSBConnectedContainerViewController.h"
#include "VXUSBConnectedViewController.h"
#include "VXUSBContentViewController.h"
#include "VXUSBErrorStateViewController.h"
#include "VXUSBNotConnectedViewController.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using velmora::test::FakeAlertPresenter;
using velmora::test::FakeDesktopOpener;
using velmora::test::FramePeer;
using velmora::test::plugInUsbClient;
using velmora::test::waitUntil;

namespace {

void click(QWidget* view)
{
    // In a void helper a failed ASSERT returns only from the helper, so the test goes on after it.
    ASSERT_TRUE(view);
    viewkit::test::clickAt(view, view->rect().center());
}

class OlderScreens : public ::testing::Test {
protected:
    // Shared singletons are set up here: short screen timings, the cordlink loop-back aimed at a
    // closed port, the recording alerts, a cordlink manager on the fake usbmuxd, then the hub,
    // then a powered central.
    void SetUp() override
    {
        // Short transition timings, so screen changes finish within waitUntil.
        VXMainContentViewController::setTimings({0.01, 0.0});
        VXBluetoothContentViewController::setFirstStatusCheckDelaySeconds(0.0);
        VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
        KTAlertPresenter::setShared(alerts);
        // The cordlink manager takes the fake usbmuxd, so clients plugged into it below reach the
        // hub.
        KTCentralCordlinkManager::setShared(std::make_unique<KTCentralCordlinkManager>(
            QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), usbmuxd, VXCordlinkServerConnectionManager::Intervals{}));
        KTCentralConnectionManager::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"));
        bluetooth.central()->setState(KTBluetoothCentralState::PoweredOn);
    }

    void TearDown() override
    {
        // Views go first: destroying a content controller clears it as the hub's delegate, as the
        // first test checks, before the framework is released. Timings are then restored for later
        // tests.
        screen.reset();
        usb.reset();
        velmora::test::releaseFramework();
        VXMainContentViewController::setTimings({});
    }

    // The USB half alone, shown in a window of the panel's size.
    void openUSB()
    {
        usb = std::make_shared<VXUSBContentViewController>(VXOlderScreenLinks::shared());
        usb->view()->resize(420, 300);
        usb->view()->show();
    }

    template <typename Screen>
    std::shared_ptr<Screen> usbScreen() const
    {
        // Null whenever the current screen is of another type; the tests poll on this.
        return std::dynamic_pointer_cast<Screen>(usb->currentViewController());
    }

    // Builds a client record. With versions it adds product, app version and OS version; without,
    // it removes the version and OS fields, leaving those card fields empty.
    static QVariantMap record(const QString& id, const QString& name, bool withVersions = true)
    {
        QVariantMap r = velmora::test::usbClientRecord(QStringLiteral("2.1"), id);
        r.insert(QStringLiteral("connectionName"), name);
        if (withVersions) {
            r.insert(QStringLiteral("productID"), QStringLiteral("Velmora"));
            r.insert(QStringLiteral("version"), QStringLiteral("5.0"));
            r.insert(QStringLiteral("osVersion"), QStringLiteral("18.1"));
        } else {
            r.remove(QStringLiteral("osVersion"));
            r.remove(QStringLiteral("version"));
        }
        return r;
    }

    KTCentralConnectionManager& hub() { return *KTCentralConnectionManager::sharedInstance(); }

    // The same fake usbmuxd serves the cordlink manager and the tests' plugged-in clients.
    std::shared_ptr<KTFakeUsbMuxHub> usbmuxd = std::make_shared<KTFakeUsbMuxHub>();
    // Held for the whole test: the loop-back channel finds nobody there.
    const UnusedLoopbackPort closedPort;
    velmora::test::FakeBluetoothCentralFactory bluetooth;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<FakeDesktopOpener> desktop = std::make_shared<FakeDesktopOpener>();
    std::shared_ptr<VXUSBContentViewController> usb;
    std::shared_ptr<VXMainScreenViewController> screen;
};

TEST_F(OlderScreens, USBSideFollowsConnectedClientsAndGivesRefusedOnesNoCard)
{
    openUSB();
    EXPECT_EQ(hub().usbDelegate(), usb.get());
    ASSERT_TRUE(waitUntil([&] { return usbScreen<VXUSBNotConnectedViewController>() != nullptr; }));
    EXPECT_EQ(usb->state(), VXUSBContentViewController::notConnected);

    // A refused client alone keeps the not-connected screen.
    const auto refused = plugInUsbClient(*usbmuxd, 3, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return hub().usbClients().size() == 1; }));
    EXPECT_EQ(hub().usbClients().first()->state(), 2);
    EXPECT_EQ(usb->state(), VXUSBContentViewController::notConnected);

    // A connected one switches to the cards; the refused placeholder beside it gets none.
    const auto first = plugInUsbClient(*usbmuxd, 5, record(QStringLiteral("USB-5"), QStringLiteral("Tamsel's iPad mini")));
    ASSERT_TRUE(waitUntil([&] { return usbScreen<VXUSBConnectedViewController>() != nullptr; }));
    auto cards = usbScreen<VXUSBConnectedViewController>();
    ASSERT_EQ(cards->clientsVCs().size(), 1);
    // A lone client gets the single-container card layout.
    EXPECT_TRUE(cards->isSingleContainerMode());
    const auto card = cards->clientsVCs().first();
    EXPECT_EQ(card->connectionNameTextField()->stringValue(), QStringLiteral("Tamsel's iPad mini"));
    // The card prefixes the OS version and the app version with their labels.
    EXPECT_EQ(card->additionalDataTextField()->stringValue(), QStringLiteral("iOS version: 18.1"));
    EXPECT_EQ(card->ktVersionTextField()->stringValue(), QStringLiteral("Velmora version: 5.0"));

    // A second client: two narrow cards, in order; one without versions shows empty fields.
    const auto second = plugInUsbClient(*usbmuxd, 6, record(QStringLiteral("USB-6"), QStringLiteral("Studio iPhone"), false));
    ASSERT_TRUE(waitUntil([&] { return cards->clientsVCs().size() == 2; }));
    EXPECT_FALSE(cards->isSingleContainerMode());
    EXPECT_EQ(cards->clientsVCs().at(1)->connectionNameTextField()->stringValue(), QStringLiteral("Studio iPhone"));
    EXPECT_EQ(cards->clientsVCs().at(1)->additionalDataTextField()->stringValue(), QString());
    EXPECT_EQ(cards->clientsVCs().at(1)->ktVersionTextField()->stringValue(), QString());

    // The last connected client leaving: back to the not-connected screen.
    usbmuxd->detach(6);
    ASSERT_TRUE(waitUntil([&] { return cards->clientsVCs().size() == 1; }));
    usbmuxd->detach(5);
    ASSERT_TRUE(waitUntil([&] { return usbScreen<VXUSBNotConnectedViewController>() != nullptr; }));

    // The error screen shows the hub's first USB client, the refused placeholder.
    usb->setErrorStateViewControllerWithClient(nullptr);
    ASSERT_TRUE(waitUntil([&] { return usbScreen<VXUSBErrorStateViewController>() != nullptr; }));
    EXPECT_FALSE(usbScreen<VXUSBErrorStateViewController>()->errorMessageTextField()->stringValue().isEmpty());

    // Destroying the controller clears it as the hub's USB delegate.
    usb.reset();
    EXPECT_EQ(hub().usbDelegate(), nullptr);
}

TEST_F(OlderScreens, SeveralClientsGetCardsOnlyWhileTaggedSlotsLast)
{
    VXUSBConnectedViewController cards(VXOlderScreenLinks::shared());
    cards.view()->resize(420, 300);
    QList<std::shared_ptr<VXClient>> clients;
    // One more client than there are slots: only kSlotCount cards are made, and the last holds the
    // client for the last slot.
    for (int i = 1; i <= VXUSBConnectedViewController::kSlotCount + 1; ++i) {
        auto client = std::make_shared<VXUSBClient>();
        client->setConnectionName(QStringLiteral("Client %1").arg(i));
        clients << client;
    }
    cards.setConnectedClients(clients);
    ASSERT_EQ(cards.clientsVCs().size(), VXUSBConnectedViewController::kSlotCount);
    EXPECT_EQ(cards.clientsVCs().last()->client(), clients.at(VXUSBConnectedViewController::kSlotCount - 1));
    // A card can be looked up by its client.
    EXPECT_EQ(cards.containerVCFromClient(clients.at(1)), cards.clientsVCs().at(1));
    // An empty list keeps the cards.
    cards.setConnectedClients({});
    EXPECT_EQ(cards.clientsVCs().size(), VXUSBConnectedViewController::kSlotCount);
}

// The client accepts only the "mid" extension. The drop holds one accepted file, one text file, a
// missing file and another accepted file.
TEST_F(OlderScreens, ACardSendsDroppedFilesOfAcceptedKindsAndStopsAtTheFirstItCannotRead)
{
    openUSB();
    auto peer = plugInUsbClient(*usbmuxd, 5, [] {
        QVariantMap r = record(QStringLiteral("USB-5"), QStringLiteral("iPad"));
        r.insert(QStringLiteral("acceptedFileTypes"), QVariantList{QVariantMap{{QStringLiteral("fileExtension"), QStringLiteral("mid")}}});
        return r;
    }());
    ASSERT_TRUE(waitUntil([&] {
        const auto cards = usbScreen<VXUSBConnectedViewController>();
        return cards && !cards->clientsVCs().isEmpty();
    }));
    const auto card = usbScreen<VXUSBConnectedViewController>()->clientsVCs().first();
    // Accepted file types must have arrived in the record before the card is offered a drop.
    ASSERT_TRUE(card->client()->acceptedFileTypes() && !card->client()->acceptedFileTypes()->isEmpty());
    VXConnectedScreenView* target = card->connectedScreenView();
    ASSERT_TRUE(target);

    QTemporaryDir folder;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    // The upper-case extension is accepted, so the extension match ignores case.
    const QUrl song = write(QStringLiteral("Song.MID"), QByteArray("MThd-one"));
    const QUrl notes = write(QStringLiteral("notes.txt"), QByteArray("text"));
    // Never written, so reading it fails when its turn comes.
    const QUrl missing = QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.mid")));
    const QUrl third = write(QStringLiteral("Third.mid"), QByteArray("MThd-three"));

    // Only a text file: the drop is refused and nothing is sent. Something that is no file at all
    // is not even taken as a drag.
    QMimeData textOnly;
    textOnly.setUrls({notes});
    EXPECT_FALSE(target->performDragOperation(&textOnly));
    QMimeData webLink;
    webLink.setUrls({QUrl(QStringLiteral("https://example.org/a.mid"))});
    // A non-file URL is ignored as soon as the drag enters.
    EXPECT_EQ(target->draggingEntered(&webLink), Qt::DropActions(Qt::IgnoreAction));

    // The drag view shows while an accepted drag is over the card.
    QMimeData drop;
    // The text file is skipped as not accepted. The missing one stops the sending with one alert,
    // so Third.mid is never sent.
    drop.setUrls({song, notes, missing, third});
    EXPECT_NE(target->draggingEntered(&drop), Qt::DropActions(Qt::IgnoreAction));
    EXPECT_TRUE(card->dragView()->isVisibleTo(card->view()));
    EXPECT_TRUE(target->performDragOperation(&drop));
    // The drag view is shown on entry and hidden again after the drop.
    EXPECT_FALSE(card->dragView()->isVisibleTo(card->view()));

    // The first accepted file arrives gzip-compressed; the unreadable one is reported once and
    // the third is never sent.
    ASSERT_TRUE(waitUntil([&] { return peer->framesOfType(KTDeviceFrameType::kFileRep).size() == 1; }));
    const QJsonObject sent = QJsonDocument::fromJson(peer->framesOfType(KTDeviceFrameType::kFileRep).first().payload).object();
    EXPECT_EQ(sent.value(QStringLiteral("filename")).toString(), QStringLiteral("Song.MID"));
    // The data field is base64 of a gzip stream; inflating it gives back the original bytes.
    EXPECT_EQ(ZipUtils::gzipInflate(QByteArray::fromBase64(sent.value(QStringLiteral("data")).toString().toLatin1())),
              QByteArray("MThd-one"));
    ASSERT_EQ(alerts->alerts().size(), 1);
    EXPECT_EQ(alerts->alerts().first().messageText, QStringLiteral("Error sending file."));
    // Waits a while to show that no further file follows the failure.
    velmora::test::processEventsFor(100);
    EXPECT_EQ(peer->framesOfType(KTDeviceFrameType::kFileRep).size(), 1);
}

TEST_F(OlderScreens, ACardsLightFollowsTheTransmissionOfItsOwnClientOnly)
{
    auto mine = std::make_shared<VXUSBClient>();
    auto other = std::make_shared<VXUSBClient>();
    auto card = std::make_shared<VXUSBConnectedContainerViewController>(
        QString::fromLatin1(VXUSBConnectedContainerViewController::kSingleNibName), VXOlderScreenLinks::shared());
    card->setClient(mine);
    // Loads the view, so the card's outlets such as the light exist.
    card->view();
    VXOnOffLightView* light = card->onOffLightView();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->state(), VXOnOffLightView::kStateOn);

    // The notification carries its client under "client"; the card reacts only when that is its
    // own client.
    auto post = [](const char* name, const std::shared_ptr<VXClient>& client) {
        KTNotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr,
                                                   {{QStringLiteral("client"), QVariant::fromValue(client)}});
    };
    post(KTCentralTransmissionManagerIsTransmitting, other);
    EXPECT_EQ(light->state(), VXOnOffLightView::kStateOn);
    post(KTCentralTransmissionManagerIsTransmitting, mine);
    EXPECT_EQ(light->state(), VXOnOffLightView::kStateTransmitting);
    post(KTCentralTransmissionManagerStoppedTransmitting, mine);
    EXPECT_EQ(light->state(), VXOnOffLightView::kStateOn);
}

TEST_F(OlderScreens, BluetoothSideScansAndCancelsThroughItsButtons)
{
    auto content = std::make_shared<VXBluetoothContentViewController>(VXOlderScreenLinks::shared());
    content->view()->resize(420, 300);
    content->view()->show();
    EXPECT_EQ(hub().bluetoothDelegate(), content.get());
    ASSERT_TRUE(waitUntil([&] { return std::dynamic_pointer_cast<VXScanButtonMainViewController>(content->currentViewController()) != nullptr; }));
    // Calls from coming up are dropped, so the "scan" found below comes from the button.
    bluetooth.central()->clearCalls();

    click(std::dynamic_pointer_cast<VXScanButtonMainViewController>(content->currentViewController())->scanButton());
    ASSERT_TRUE(waitUntil([&] { return std::dynamic_pointer_cast<VXScanningViewController>(content->currentViewController()) != nullptr; }));
    EXPECT_TRUE(bluetooth.central()->calls().join(' ').contains(QStringLiteral("scan")));

    // Cancelling records a "stop" and returns to the scan-button screen.
    click(std::dynamic_pointer_cast<VXScanningViewController>(content->currentViewController())->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return std::dynamic_pointer_cast<VXScanButtonMainViewController>(content->currentViewController()) != nullptr; }));
    EXPECT_TRUE(bluetooth.central()->calls().join(' ').contains(QStringLiteral("stop")));
    content.reset();
    EXPECT_EQ(hub().bluetoothDelegate(), nullptr);
}

TEST_F(OlderScreens, MainScreenHostsBothHalvesAndItsButtonsReachTheDesktopAndTheAlert)
{
    screen = std::make_shared<VXMainScreenViewController>(VXOlderScreenLinks::shared(), desktop);
    screen->view()->resize(880, 480);
    screen->view()->show();
    ASSERT_TRUE(screen->bluetoothContentVC());
    ASSERT_TRUE(screen->usbContentViewController());
    // Each half is embedded in its own container view.
    EXPECT_EQ(screen->bluetoothContentVC()->view()->parentWidget(), screen->bluetoothContentView());
    EXPECT_EQ(screen->usbContentViewController()->view()->parentWidget(), screen->usbContentView());
    ASSERT_TRUE(waitUntil([&] { return !screen->topViewContainerImageView()->image().isNull(); }));

    click(screen->moreInfoButton());
    click(screen->sendFeedbackButton());
    // One URL for the information site and one for the feedback mail.
    ASSERT_EQ(desktop->urls().size(), 2);
    EXPECT_EQ(desktop->urls().at(0).host(), QStringLiteral("www.velmoraapps.com"));
    // The mail link is encoded part by part: an '&' or '=' of the body stays in the body.
    const QUrl mail = desktop->urls().at(1);
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(mail);
    // Compared fully decoded, after the query is split into its parts.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("SUBJECT"), QUrl::FullyDecoded), QStringLiteral("Velmora Rezerud Feedback"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("BODY"), QUrl::FullyDecoded).startsWith(QStringLiteral("Velmora Rezerud Version ")));

    // The opt-in: "Cancel" stores nothing, "Ok" stores the key.
    const QString key = QString::fromLatin1(VXMainScreenViewController::kCrashReportingKey);
    // Removed first, so Cancel's "stores nothing" is checked against an absent key.
    KTUserDefaults::standardUserDefaults().removeObjectForKey(key);
    click(screen->crashReportingButton());
    ASSERT_EQ(alerts->alerts().size(), 1);
    EXPECT_EQ(alerts->alerts().first().messageText, QStringLiteral("Enable Crash Reporting"));
    EXPECT_EQ(alerts->alerts().first().buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Ok")}));
    // Answer 0 is Cancel and 1 is Ok, in the order of the buttons.
    alerts->answer(0);
    EXPECT_FALSE(KTUserDefaults::standardUserDefaults().objectForKey(key).isValid());
    click(screen->crashReportingButton());
    alerts->answer(1);
    EXPECT_TRUE(KTUserDefaults::standardUserDefaults().boolForKey(key));
    // Removed again so the stored opt-in does not reach later tests.
    KTUserDefaults::standardUserDefaults().removeObjectForKey(key);
}

}  // namespace
