#pragma once
// The small adapter between the connection hub and the main window: it installs itself as both of
// the hub's delegates and turns their callbacks into the window's KTConnectionEventObserver calls.
//
// The observer owns the bridge, so the bridge never outlives it and holds it as a plain pointer,
// never owning it. The hub holds the bridge as a plain pointer too, so the bridge takes itself out
// of the hub's slots when it goes. Main thread only.

#include "KTConnectionEventObserver.h"

#include "VelmoraCoreMac/KTCentralConnectionManagerUSBDelegate.h"
#include "VelmoraCoreMac/VXCentralBluetoothManagerDelegate.h"

#include <functional>

class KTCentralConnectionManager;

class KTConnectionDelegateBridge : public VXCentralBluetoothManagerDelegate, public KTCentralConnectionManagerUSBDelegate {
public:
    // The hub as it is now (absent before the framework entry ran).
    using HubSource = std::function<KTCentralConnectionManager*()>;

    KTConnectionDelegateBridge(KTConnectionEventObserver* observer, HubSource hub);
    ~KTConnectionDelegateBridge() override;
    KTConnectionDelegateBridge(const KTConnectionDelegateBridge&) = delete;
    KTConnectionDelegateBridge& operator=(const KTConnectionDelegateBridge&) = delete;

    KTConnectionEventObserver* observer() const { return observer_; }

    // Becomes the hub's Bluetooth LE delegate, then its USB delegate; nothing without a hub.
    void install();

    // --- VXCentralBluetoothManagerDelegate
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

    // --- KTCentralConnectionManagerUSBDelegate
    void didConnectToUSBClient(KTCentralConnectionManager* manager, const std::shared_ptr<VXUSBClient>& client) override;
    void didRefuseToConnectUSBClient(KTCentralConnectionManager* manager, const std::shared_ptr<VXUSBClient>& client) override;
    void didDisconnectFromUSBClient(KTCentralConnectionManager* manager, const std::shared_ptr<VXUSBClient>& client) override;

private:
    KTConnectionEventObserver* observer_;
    HubSource hub_;
};
