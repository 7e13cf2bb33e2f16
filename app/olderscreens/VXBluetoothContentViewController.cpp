/*
 * Runs the Bluetooth side of the older screens as a small state machine over child screens.
 * viewDidLoad takes the hub's Bluetooth delegate slot, listens to the manager's stateChanged
 * signal and schedules a first status check, and checkAndUpadteBluetoothStatus then chooses
 * between the scan button screen and the error screen. Every screen change goes through present,
 * which hands the screen to switchToViewController and records it as current only when that switch
 * ends. Each button handler calls the manager's cleanup before moving on, while the manager's
 * events move the screens from scanning to connecting, then to connected or disconnected.
 */
#include "VXBluetoothContentViewController.h"

#include "VXProgressIndicator.h"

#include "VelmoraCoreMac/KTBluetoothPeripheral.h"
#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/VXBluetoothClient.h"
#include "VelmoraCoreMac/VXCentralBluetoothManager.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// The manager's state value treated as powered on; any other value leads to the error screen, with
// its text from bluetoothStateText.
constexpr qint64 kPoweredOn = 5;

// A function-local static, so one delay is shared by every instance for the whole process, and
// tests can change it through setFirstStatusCheckDelaySeconds before a view loads.
double& firstCheckDelay()
{
    static double seconds = 2.0;
    return seconds;
}

}  // namespace

VXBluetoothContentViewController::VXBluetoothContentViewController(VXOlderScreenLinks links)
    : VXMainContentViewController(QStringLiteral("VXBluetoothContentViewController")), links_(std::move(links))
{
}

VXBluetoothContentViewController::~VXBluetoothContentViewController()
{
    // The hub holds its delegate as a plain pointer: let go of the slot when it is still ours.
    KTCentralConnectionManager* hub = links_.currentHub();
    if (hub && hub->bluetoothDelegate() == this)
        hub->setBluetoothDelegate(nullptr);
}

// States 0 and 1 share the waiting message. 5 and any unknown value give nothing, which the error
// screen's setErrorText turns into a single space.
std::optional<QString> VXBluetoothContentViewController::bluetoothStateText(qint64 state)
{
    switch (state) {
    case 0:
    case 1:
        return QCoreApplication::translate("Velmora", "Please wait");
    case 2:
        return QCoreApplication::translate("Velmora", "This iOS device does not support Bluetooth 4.0.");
    case 3:
        return QCoreApplication::translate("Velmora", "This app is not authorized to use Bluetooth Low Energy.");
    case 4:
        return QCoreApplication::translate("Velmora",
                                           "Bluetooth is currently turned off,\nPlease turn it on to use Velmora Rezerud.");
    default:
        return std::nullopt;
    }
}

double VXBluetoothContentViewController::firstStatusCheckDelaySeconds()
{
    return firstCheckDelay();
}

void VXBluetoothContentViewController::setFirstStatusCheckDelaySeconds(double seconds)
{
    firstCheckDelay() = seconds;
}

// Works only once the controller is owned by a shared_ptr; otherwise shared_from_this throws
// std::bad_weak_ptr, so construct with std::make_shared.
std::shared_ptr<VXBluetoothContentViewController> VXBluetoothContentViewController::self()
{
    return std::static_pointer_cast<VXBluetoothContentViewController>(shared_from_this());
}

void VXBluetoothContentViewController::viewDidLoad()
{
    VXMainContentViewController::viewDidLoad();
    // Takes the hub's single delegate slot; if there is no hub at this point, this controller
    // hears none of the manager events the hub forwards.
    if (KTCentralConnectionManager* hub = links_.currentHub())
        hub->setBluetoothDelegate(this);
    // The signal connection captures this weakly, while the first check captures a strong pointer.
    // The check's delay is rounded to whole milliseconds: 2.0 s gives 2000 ms and 0.0004 s gives
    // 0.
    const std::weak_ptr<VXBluetoothContentViewController> weak = self();
    if (VXCentralBluetoothManager* bluetooth = manager()) {
        // With context() as the receiver, the connection is dropped when the controller is
        // destroyed, and the weak capture means the connection never keeps the controller alive.
        QObject::connect(bluetooth, &VXCentralBluetoothManager::stateChanged, context(), [weak] {
            if (const auto strong = weak.lock())
                strong->checkAndUpadteBluetoothStatus();
        });
    }
    // The first check does not wait for a change of state; it keeps this controller until it ran.
    QTimer::singleShot(static_cast<int>(firstCheckDelay() * 1000.0 + 0.5), qApp,
                       [strong = self()] { strong->checkAndUpadteBluetoothStatus(); });
}

// A missing manager counts as state 0, which shows the waiting text. When powered on, the screen
// is replaced only if nothing is current yet or the error screen is up, so a scanning, connecting
// or connected screen survives repeated state changes.
void VXBluetoothContentViewController::checkAndUpadteBluetoothStatus()
{
    const VXCentralBluetoothManager* bluetooth = manager();
    const qint64 state = bluetooth ? bluetooth->state() : 0;
    if (state == kPoweredOn) {
        const std::shared_ptr<VXBaseViewController>& current = currentViewController();
        if (!current || std::dynamic_pointer_cast<VXBluetoothErrorViewController>(current))
            setNotConnectedViewController();
        return;
    }
    // Every state other than powered on, including a repeat of the same state, builds and presents
    // a fresh error screen.
    setBluetoothErrorViewControllerWithText(bluetoothStateText(state));
}

// The screen is captured strongly so it outlives the switch even though nothing else holds it yet.
// This controller is captured weakly, so if it is gone when the switch ends, the screen never
// becomes current and then does not run.
void VXBluetoothContentViewController::present(const std::shared_ptr<VXBaseViewController>& screen, std::function<void()> then)
{
    const std::weak_ptr<VXBluetoothContentViewController> weak = self();
    switchToViewController(screen, [weak, screen, then = std::move(then)] {
        const auto strong = weak.lock();
        if (!strong)
            return;
        strong->setCurrentViewController(screen);
        if (then)
            then();
    });
}

void VXBluetoothContentViewController::setNotConnectedViewController()
{
    auto screen = std::make_shared<VXScanButtonMainViewController>();
    // The screen holds its delegate weakly, so it never keeps this controller alive; the same
    // holds for every screen built below.
    screen->setDelegate(std::weak_ptr<VXScanButtonMainViewControllerDelegate>(self()));
    present(screen);
}

void VXBluetoothContentViewController::setScanningViewController()
{
    auto screen = std::make_shared<VXScanningViewController>();
    screen->setDelegate(std::weak_ptr<VXScanningViewControllerDelegate>(self()));
    const std::weak_ptr<VXBluetoothContentViewController> weak = self();
    // The progress animation and the scan start only after the switch ends, and the scan is
    // skipped if this controller was destroyed during the switch.
    present(screen, [weak, screen] {
        if (VXProgressIndicator* progress = screen->progressBar())
            progress->startAnimation();
        if (const auto strong = weak.lock()) {
            if (VXCentralBluetoothManager* bluetooth = strong->manager())
                bluetooth->scan();
        }
    });
}

void VXBluetoothContentViewController::setConnectingViewController()
{
    auto screen = std::make_shared<VXConnectingViewController>();
    screen->setDelegate(std::weak_ptr<VXConnectingViewControllerDelegate>(self()));
    // Only the animation starts here; this screen is reached from the manager's DidStartConnecting
    // event, not from a button.
    present(screen, [screen] {
        if (VXProgressIndicator* progress = screen->progressBar())
            progress->startAnimation();
    });
}

void VXBluetoothContentViewController::setConnectedViewControllerWithClient(const std::shared_ptr<VXClient>& client)
{
    auto screen = std::make_shared<VXConnectedBTViewController>();
    screen->setDelegate(std::weak_ptr<VXConnectedViewControllerDelegate>(self()));
    // The client is set before present, so the screen already holds it when the switch begins.
    screen->setClient(client);
    present(screen);
}

void VXBluetoothContentViewController::setBluetoothErrorViewControllerWithText(const std::optional<QString>& text)
{
    auto screen = std::make_shared<VXBluetoothErrorViewController>();
    // setErrorText stores the text at once and fills the field on a later turn of the main loop,
    // so it may be called before the view exists.
    screen->setErrorText(text);
    present(screen);
}

void VXBluetoothContentViewController::setDisconnectedViewControllerForClient(const std::shared_ptr<VXClient>&)
{
    auto screen = std::make_shared<VXDisconnectedViewController>();
    screen->setDelegate(std::weak_ptr<VXDisconnectedViewControllerDelegate>(self()));
    // Builds the interface before the switch starts, rather than leaving it to the first view()
    // call inside it.
    screen->view();
    present(screen);
}

void VXBluetoothContentViewController::VXScanButtonMainViewControllerDidPressScanButton(VXScanButtonMainViewController*)
{
    // cleanup runs at once, but the scan itself starts only when the switch to the scanning screen
    // ends.
    if (VXCentralBluetoothManager* bluetooth = manager())
        bluetooth->cleanup();
    setScanningViewController();
}

void VXBluetoothContentViewController::VXScanningViewControllerDidPressCancelButton(VXScanningViewController* controller)
{
    if (VXCentralBluetoothManager* bluetooth = manager()) {
        // Scanning is stopped before cleanup, and the progress bar is stopped before the scan
        // button screen replaces this one.
        bluetooth->stopScan();
        bluetooth->cleanup();
    }
    if (controller && controller->progressBar())
        controller->progressBar()->stopAnimation();
    setNotConnectedViewController();
}

void VXBluetoothContentViewController::VXConnectingViewControllerDidPressCancelButton(VXConnectingViewController* controller)
{
    // Only cleanup here; unlike the scanning cancel, there is no stopScan call.
    if (VXCentralBluetoothManager* bluetooth = manager())
        bluetooth->cleanup();
    if (controller && controller->progressBar())
        controller->progressBar()->stopAnimation();
    setNotConnectedViewController();
}

void VXBluetoothContentViewController::VXConnectedViewControllerDidPressDisconnectButton(VXConnectedBTViewController*)
{
    // The disconnect button and the two disconnected-screen buttons all call cleanup first, then
    // pick the next screen.
    if (VXCentralBluetoothManager* bluetooth = manager())
        bluetooth->cleanup();
    setNotConnectedViewController();
}

void VXBluetoothContentViewController::VXDisconnectedViewControllerDidPressCancelButton(VXDisconnectedViewController*)
{
    if (VXCentralBluetoothManager* bluetooth = manager())
        bluetooth->cleanup();
    setNotConnectedViewController();
}

void VXBluetoothContentViewController::VXDisconnectedViewControllerDidPressReconnectButton(VXDisconnectedViewController*)
{
    // Reconnecting goes back through the scanning screen, so a new scan starts when that switch
    // ends instead of connecting directly.
    if (VXCentralBluetoothManager* bluetooth = manager())
        bluetooth->cleanup();
    setScanningViewController();
}

void VXBluetoothContentViewController::VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager*)
{
    qCInfo(lcApp(), "VXCentralBluetoothManagerDidStartScanning");
}

void VXBluetoothContentViewController::VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager*)
{
    qCInfo(lcApp(), "VXCentralBluetoothManagerDidStopScanning");
}

void VXBluetoothContentViewController::VXCentralBluetoothManagerDidStartConnecting(
    VXCentralBluetoothManager*, const std::shared_ptr<KTBluetoothPeripheral>&)
{
    qCInfo(lcApp(), "VXCentralBluetoothManagerDidStartConnecting");
    // currentViewController changes only when a switch ends, so if the scanning screen's switch
    // has not finished, its animation is not stopped here. A connection started from any other
    // screen goes straight to the connecting screen.
    if (const auto scanning = std::dynamic_pointer_cast<VXScanningViewController>(currentViewController())) {
        if (VXProgressIndicator* progress = scanning->progressBar())
            progress->stopAnimation();
    }
    setConnectingViewController();
}

void VXBluetoothContentViewController::VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager*,
                                                                                 const std::shared_ptr<KTBluetoothPeripheral>&)
{
    qCInfo(lcApp(), "VXCentralBluetoothManagerDidStopConnecting");
}

void VXBluetoothContentViewController::didDidReceiveConnectionNameForPerhipheral(
    VXCentralBluetoothManager*, const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    qCInfo(lcApp(), "VXCentralBluetoothManagerdidDidReceiveConnectionName");
    // The name is applied only when the connecting screen is already current; otherwise the event
    // is dropped. A null peripheral gives an empty name.
    if (const auto connecting = std::dynamic_pointer_cast<VXConnectingViewController>(currentViewController()))
        connecting->setDestinationName(peripheral ? peripheral->name() : QString());
}

void VXBluetoothContentViewController::didReceiveClient(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>&)
{
    qCInfo(lcApp(), "ERROR---- didn't implement this VXCentralBluetoothManager - was this called?");
}

void VXBluetoothContentViewController::VXCentralBluetoothManagerDidFinishConnection(
    VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>& client)
{
    qCInfo(lcApp(), "VXCentralBluetoothManagerDidFinishConnection");
    // Replaces whatever screen is current with a connected screen for this client.
    setConnectedViewControllerWithClient(client);
}

void VXBluetoothContentViewController::didDisconnectFromClient(VXCentralBluetoothManager*,
                                                               const std::shared_ptr<VXBluetoothClient>& client)
{
    // Logs "(null)" both for a null client and for a client that has no connection name.
    qCInfo(lcApp()).noquote() << QStringLiteral("VXCentralBluetoothManager didDisconnectFromPeripheralWithName:%1")
                                     .arg(client ? client->connectionName().value_or(QStringLiteral("(null)")) : QStringLiteral("(null)"));
    setDisconnectedViewControllerForClient(client);
}

std::shared_ptr<VXBluetoothClient> VXBluetoothContentViewController::clientForPeripheral(
    const std::shared_ptr<KTBluetoothPeripheral>&)
{
    qCInfo(lcApp(), "ERROR---- didn't implement this clientForPeripheral - was this called?");
    return nullptr;
}

bool VXBluetoothContentViewController::commitEditingAndReturnError()
{
    qCInfo(lcApp(), "ERROR---- didn't implement this commitEditingAndReturnError - was this called?");
    return false;
}

void VXBluetoothContentViewController::encodeWithCoder()
{
    qCInfo(lcApp(), "ERROR---- didn't implement this encodeWithCoder - was this called?");
}
