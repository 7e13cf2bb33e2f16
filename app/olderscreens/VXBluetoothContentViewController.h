#pragma once
// The Bluetooth half of the older screens: cross-fades between the scan button, scanning,
// connecting, connected, disconnected and error screens, following the Bluetooth LE manager's state
// and the hub's Bluetooth events (as the hub's Bluetooth delegate, the slot the main window's
// bridge also uses: whoever installs last hears the events), and drives the manager from the
// screens' buttons.
//
// Main thread only.

#include "VXBluetoothErrorViewController.h"
#include "VXConnectedBTViewController.h"
#include "VXConnectingViewController.h"
#include "VXDisconnectedViewController.h"
#include "VXMainContentViewController.h"
#include "VXOlderScreenLinks.h"
#include "VXScanButtonMainViewController.h"
#include "VXScanningViewController.h"

#include "VelmoraCoreMac/VXCentralBluetoothManagerDelegate.h"

#include <QString>

#include <optional>

class VXBluetoothClient;
class VXClient;

class VXBluetoothContentViewController : public VXMainContentViewController,
                                         public VXScanButtonMainViewControllerDelegate,
                                         public VXScanningViewControllerDelegate,
                                         public VXConnectingViewControllerDelegate,
                                         public VXConnectedViewControllerDelegate,
                                         public VXDisconnectedViewControllerDelegate,
                                         public VXCentralBluetoothManagerDelegate {
public:
    explicit VXBluetoothContentViewController(VXOlderScreenLinks links);
    ~VXBluetoothContentViewController() override;

    // The text the error screen shows for a Bluetooth LE state (0 to 5 as the manager reports it);
    // nothing for powered on and for an unknown value.
    static std::optional<QString> bluetoothStateText(qint64 state);
    // The delay of the first state check after the view loads; tests shorten it.
    static double firstStatusCheckDelaySeconds();
    static void setFirstStatusCheckDelaySeconds(double seconds);

    void viewDidLoad() override;

    void checkAndUpadteBluetoothStatus();
    void setNotConnectedViewController();
    void setScanningViewController();
    void setConnectingViewController();
    void setConnectedViewControllerWithClient(const std::shared_ptr<VXClient>& client);
    void setBluetoothErrorViewControllerWithText(const std::optional<QString>& text);
    void setDisconnectedViewControllerForClient(const std::shared_ptr<VXClient>& client);

    // --- the screens' buttons
    void VXScanButtonMainViewControllerDidPressScanButton(VXScanButtonMainViewController* controller) override;
    void VXScanningViewControllerDidPressCancelButton(VXScanningViewController* controller) override;
    void VXConnectingViewControllerDidPressCancelButton(VXConnectingViewController* controller) override;
    void VXConnectedViewControllerDidPressDisconnectButton(VXConnectedBTViewController* controller) override;
    void VXDisconnectedViewControllerDidPressCancelButton(VXDisconnectedViewController* controller) override;
    void VXDisconnectedViewControllerDidPressReconnectButton(VXDisconnectedViewController* controller) override;

    // --- the Bluetooth LE manager's events, as the hub forwards them
    void VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager* manager) override;
    void VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager* manager) override;
    void VXCentralBluetoothManagerDidStartConnecting(VXCentralBluetoothManager* manager,
                                                     const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager* manager,
                                                    const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void didDidReceiveConnectionNameForPerhipheral(VXCentralBluetoothManager* manager,
                                                   const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void didReceiveClient(VXCentralBluetoothManager* manager, const std::shared_ptr<VXBluetoothClient>& client) override;
    void VXCentralBluetoothManagerDidFinishConnection(VXCentralBluetoothManager* manager,
                                                      const std::shared_ptr<VXBluetoothClient>& client) override;
    void didDisconnectFromClient(VXCentralBluetoothManager* manager, const std::shared_ptr<VXBluetoothClient>& client) override;
    std::shared_ptr<VXBluetoothClient> clientForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;

    // Neither is used; each logs that it was called.
    bool commitEditingAndReturnError();
    void encodeWithCoder();

private:
    std::shared_ptr<VXBluetoothContentViewController> self();
    // Switches to the screen; the switch's end makes it current, then runs then (may be empty).
    void present(const std::shared_ptr<VXBaseViewController>& screen, std::function<void()> then = {});
    VXCentralBluetoothManager* manager() const { return links_.currentBluetoothManager(); }

    VXOlderScreenLinks links_;
};
