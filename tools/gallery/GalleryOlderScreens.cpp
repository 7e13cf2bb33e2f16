/*
 * Renders the older controller-based screens into the gallery: Bluetooth and USB content screens
 * grouped on one sheet, then the whole main screen and the clock window on their own. Each shot
 * builds a fresh controller, hands its view to canvas.shoot and may pass a callback that puts the
 * screen in the state to show, such as starting a progress animation, adding USB clients or
 * lighting a transmit light, often followed by settle() so event-driven fades and layouts can run.
 * The file-wide held list keeps every controller alive while its view is with the canvas, and
 * shootOlderScreens clears it only after the last shot. Before any screen is built,
 * shootOlderScreens shortens the content controllers' timings and the first Bluetooth status check
 * delay, so the short settle waits are enough.
 */
#include "GalleryPages.h"

#include "KTClockHUDController.h"
#include "VXBluetoothContentViewController.h"
#include "VXBluetoothErrorViewController.h"
#include "VXConnectedBTViewController.h"
#include "VXConnectedScreenView.h"
#include "VXConnectingViewController.h"
#include "VXDisconnectedViewController.h"
#include "VXMainScreenViewController.h"
#include "VXOnOffLightView.h"
#include "VXProgressIndicator.h"
#include "VXScanButtonMainViewController.h"
#include "VXScanningViewController.h"
#include "VXUSBConnectedContainerViewController.h"
#include "VXUSBConnectedViewController.h"
#include "VXUSBContentViewController.h"
#include "VXUSBErrorStateViewController.h"
#include "VXUSBNotConnectedViewController.h"
#include "VXUpdateViewController.h"

#include "VelmoraCoreMac/VXBluetoothClient.h"
#include "VelmoraCoreMac/VXUSBClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

namespace {

// One half of the main screen.
constexpr QSize kHalfSize(420, 300);
constexpr QSize kMainSize(880, 440);

// Screens without a framework behind them: no hub, no managers.
VXOlderScreenLinks noLinks()
{
    return VXOlderScreenLinks{};
}

// Lets cross-fades and layouts finish.
void settle(int milliseconds = 120)
{
    // Waits on wall time rather than for a signal. Timer-driven fades only advance while events
    // are processed, so a plain sleep would leave them frozen. Each pass handles events for at
    // most 10 ms, then sleeps 5 ms so the loop does not spin.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Builds a client the way a USB card shows it. os and version may be nullopt, so a card can lack
// them, as the third card in older-usb-three-cards does. The product ID and a state of 1 are the
// same for every client made here.
std::shared_ptr<VXUSBClient> usbClient(const QString& name, const std::optional<QString>& os, const std::optional<QString>& version)
{
    auto client = std::make_shared<VXUSBClient>();
    client->setConnectionName(name);
    client->setOsVersion(os);
    client->setProductID(QStringLiteral("Velmora"));
    client->setVersion(version);
    client->setState(1);
    return client;
}

// Keeps each controller while its view is shot: the view goes with the canvas.
QList<std::shared_ptr<VXBaseViewController>> held;

// Appends the controller to held before asking for its view, so it outlives the shared_ptr that
// made it. The pointer converts to the base-class type that the list holds.
template <typename Controller>
QWidget* viewOf(const std::shared_ptr<Controller>& controller)
{
    held.append(controller);
    return controller->view();
}

void shootBluetoothScreens(GalleryCanvas& canvas)
{
    canvas.shoot(QStringLiteral("older-bt-scan-button"), viewOf(std::make_shared<VXScanButtonMainViewController>()), kHalfSize);
    auto scanning = std::make_shared<VXScanningViewController>();
    // The animation starts in the callback, and the 300 ms settle lets it draw some frames before
    // the picture is taken.
    canvas.shoot(QStringLiteral("older-bt-scanning"), viewOf(scanning), kHalfSize, [scanning] {
        scanning->progressBar()->startAnimation();
        settle(300);
    });
    auto connecting = std::make_shared<VXConnectingViewController>();
    canvas.shoot(QStringLiteral("older-bt-connecting"), viewOf(connecting), kHalfSize, [connecting] {
        connecting->progressBar()->startAnimation();
        settle(300);
    });
    // Both connected shots share this client but use separate controllers: one is shot plain, the
    // other with its light set to transmitting.
    auto client = std::make_shared<VXBluetoothClient>();
    client->setConnectionName(QStringLiteral("Anna's iPad"));
    auto connected = std::make_shared<VXConnectedBTViewController>();
    connected->setClient(client);
    canvas.shoot(QStringLiteral("older-bt-connected"), viewOf(connected), kHalfSize);
    auto transmitting = std::make_shared<VXConnectedBTViewController>();
    transmitting->setClient(client);
    canvas.shoot(QStringLiteral("older-bt-connected-transmitting"), viewOf(transmitting), kHalfSize,
                 [transmitting] { transmitting->onOffLightView()->setTransmitting(true); });
    canvas.shoot(QStringLiteral("older-bt-disconnected"), viewOf(std::make_shared<VXDisconnectedViewController>()), kHalfSize);
    auto error = std::make_shared<VXBluetoothErrorViewController>();
    // The text comes from the content controller's own state-to-text mapping, so the picture shows
    // what the live screen gives for that state.
    error->setErrorText(VXBluetoothContentViewController::bluetoothStateText(4));
    canvas.shoot(QStringLiteral("older-bt-error-powered-off"), viewOf(error), kHalfSize);
    canvas.shoot(QStringLiteral("older-bt-update-required"), viewOf(std::make_shared<VXUpdateViewController>()), kHalfSize);
}

void shootUSBScreens(GalleryCanvas& canvas)
{
    canvas.shoot(QStringLiteral("older-usb-not-connected"), viewOf(std::make_shared<VXUSBNotConnectedViewController>()), kHalfSize);

    // Clients are set in the callback, after viewOf has already made the view.
    auto single = std::make_shared<VXUSBConnectedViewController>(noLinks());
    canvas.shoot(QStringLiteral("older-usb-one-card"), viewOf(single), kHalfSize, [single] {
        single->setConnectedClients({usbClient(QStringLiteral("Tamsel's iPad mini"), QStringLiteral("18.1"), QStringLiteral("5.0"))});
    });
    auto several = std::make_shared<VXUSBConnectedViewController>(noLinks());
    canvas.shoot(QStringLiteral("older-usb-three-cards"), viewOf(several), kHalfSize, [several] {
        several->setConnectedClients({usbClient(QStringLiteral("Tamsel's iPad mini"), QStringLiteral("18.1"), QStringLiteral("5.0")),
                                      usbClient(QStringLiteral("Studio iPhone"), QStringLiteral("17.4"), QStringLiteral("4.9")),
                                      usbClient(QStringLiteral("iPad"), std::nullopt, std::nullopt)});
        // Lights the card at index 1, so one of the three cards is shown transmitting.
        several->clientsVCs().at(1)->onOffLightView()->setTransmitting(true);
    });
    auto dragging = std::make_shared<VXUSBConnectedViewController>(noLinks());
    canvas.shoot(QStringLiteral("older-usb-card-receiving-drag"), viewOf(dragging), kHalfSize, [dragging] {
        dragging->setConnectedClients({usbClient(QStringLiteral("Tamsel's iPad mini"), QStringLiteral("18.1"), QStringLiteral("5.0"))});
        // Must follow setConnectedClients, because first() needs the card controllers that call
        // creates.
        dragging->clientsVCs().first()->connectedScreenView()->setIsReceivingDrag(true);
    });
    // A client that carries only an error message, with no name or version, as the error screen
    // receives it.
    auto refused = std::make_shared<VXUSBClient>();
    refused->setErrorMessage(QStringLiteral("Please update Velmora on your iPad to connect."));
    auto error = std::make_shared<VXUSBErrorStateViewController>();
    error->setClient(refused);
    canvas.shoot(QStringLiteral("older-usb-error"), viewOf(error), kHalfSize);
}

void shootMainScreen(GalleryCanvas& canvas)
{
    // As it opens without Bluetooth LE or a USB client.
    auto waiting = std::make_shared<VXMainScreenViewController>(noLinks());
    // There is no state to set. The 600 ms settle covers the main screen's opening fades and the
    // shortened first Bluetooth check.
    canvas.shoot(QStringLiteral("older-main-screen-waiting"), viewOf(waiting), kMainSize, [] { settle(600); });

    // The scan button on the left, a client's card on the right.
    auto live = std::make_shared<VXMainScreenViewController>(noLinks());
    // Lets the main screen settle first, then replaces its Bluetooth half with the not-connected
    // screen and its USB half with a one-card controller. As in the other USB shots, the cards'
    // view is made before clients are set. cards joins held so it lives until shootOlderScreens
    // clears the list.
    canvas.shoot(QStringLiteral("older-main-screen-usb-client"), viewOf(live), kMainSize, [live] {
        settle(300);
        live->bluetoothContentVC()->setNotConnectedViewController();
        auto cards = std::make_shared<VXUSBConnectedViewController>(noLinks());
        cards->view();
        cards->setConnectedClients({usbClient(QStringLiteral("Tamsel's iPad mini"), QStringLiteral("18.1"), QStringLiteral("5.0"))});
        live->usbContentViewController()->switchToViewController(cards, {});
        held.append(cards);
        settle(600);
    });
}

void shootClockWindow(GalleryCanvas& canvas)
{
    KTClockReadout readout;
    readout.isTempoStarted = true;
    readout.tempo = 121.98;
    readout.bar = 12;
    readout.beat = 3;
    readout.beatDivision = 2;
    readout.position = 45.5;
    readout.eventsReceived = 20736;
    readout.lastEventTimestamp = 1000.0;
    // Made once as a static and shared by both passes. Its readout source always returns the fixed
    // readout, and its clock returns 1000.02, which is 0.02 after the readout's lastEventTimestamp
    // of 1000.0.
    static KTClockHUDController hud([readout] { return std::optional<KTClockReadout>(readout); }, [] { return 1000.02; });
    // The first pass is shot without updateLabel and the second after it. In each pass the HUD is
    // shown, then hidden, and its panel is grabbed.
    for (const bool running : {false, true}) {
        hud.show();
        if (running)
            hud.updateLabel();
        hud.hide();
        // The panel's own contents, shot as the window shows them.
        QWidget* panel = hud.panel();
        const QImage image = panel->grab().toImage();
        // The canvas gets a new QLabel holding the grabbed pixmap, not the HUD's own panel, which
        // stays with the static HUD.
        auto* copy = new QLabel;
        copy->setPixmap(QPixmap::fromImage(image));
        canvas.shoot(running ? QStringLiteral("older-clock-window-running") : QStringLiteral("older-clock-window-waiting"), copy,
                     QSize(320, 180));
    }
}

}  // namespace

void shootOlderScreens(GalleryCanvas& canvas)
{
    // Set before any controller is made, so every screen here uses the short timings.
    VXMainContentViewController::setTimings({0.02, 0.0});
    // The first Bluetooth check waits for the manager, which the gallery has not.
    VXBluetoothContentViewController::setFirstStatusCheckDelaySeconds(0.05);
    // Only the Bluetooth and USB shots are inside this sheet. The main screen and clock window
    // come after endSheet.
    canvas.beginSheet(QStringLiteral("older-screens"), 3);
    shootBluetoothScreens(canvas);
    shootUSBScreens(canvas);
    canvas.endSheet();
    shootMainScreen(canvas);
    shootClockWindow(canvas);
    // Controllers are released only once every shot is done.
    held.clear();
}
