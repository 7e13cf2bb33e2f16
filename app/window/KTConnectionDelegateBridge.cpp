/*
 * Forwards the connection hub's Bluetooth LE and USB delegate callbacks to the window's observer,
 * and drops each one when no observer is set. install puts the bridge into both of the hub's
 * delegate slots. The destructor empties only the slots that still point at this bridge. Several
 * Bluetooth callbacks do nothing, and all three USB callbacks become the same list-changed notice.
 */
#include "KTConnectionDelegateBridge.h"

#include "VelmoraCoreMac/KTBluetoothPeripheral.h"
#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/VXBluetoothClient.h"

KTConnectionDelegateBridge::KTConnectionDelegateBridge(KTConnectionEventObserver* observer, HubSource hub)
    : observer_(observer), hub_(std::move(hub))
{
}

KTConnectionDelegateBridge::~KTConnectionDelegateBridge()
{
    // The hub is asked for again here, not kept from install; with no source or no hub there is
    // nothing to take out.
    KTCentralConnectionManager* hub = hub_ ? hub_() : nullptr;
    if (!hub)
        return;
    // A slot is emptied only while it still holds this bridge, so a delegate set there later by
    // other code stays in place.
    if (hub->bluetoothDelegate() == this)
        hub->setBluetoothDelegate(nullptr);
    if (hub->usbDelegate() == this)
        hub->setUsbDelegate(nullptr);
}

void KTConnectionDelegateBridge::install()
{
    // Each slot asks the source on its own; when it gives null, that slot is left as it was.
    if (KTCentralConnectionManager* hub = hub_ ? hub_() : nullptr)
        hub->setBluetoothDelegate(this);
    if (KTCentralConnectionManager* hub = hub_ ? hub_() : nullptr)
        hub->setUsbDelegate(this);
}

void KTConnectionDelegateBridge::VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager*)
{
    if (observer_)
        observer_->connectionDidStartScanning();
}

void KTConnectionDelegateBridge::VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager*) {}

void KTConnectionDelegateBridge::VXCentralBluetoothManagerDidStartConnecting(VXCentralBluetoothManager*,
                                                                             const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    if (!observer_)
        return;
    // An empty name counts as none: a peripheral named "" gives std::nullopt, so the observer
    // never gets an empty string.
    std::optional<QString> name;
    if (peripheral && !peripheral->name().isEmpty())
        name = peripheral->name();
    observer_->connectionDidStartConnectingToDeviceNamed(name);
}

void KTConnectionDelegateBridge::VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager*,
                                                                            const std::shared_ptr<KTBluetoothPeripheral>&)
{
}

void KTConnectionDelegateBridge::didDidReceiveConnectionNameForPerhipheral(VXCentralBluetoothManager*,
                                                                           const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    // Only a non-empty name is passed on; a null peripheral or an empty name is dropped without
    // notice.
    if (observer_ && peripheral && !peripheral->name().isEmpty())
        observer_->connectionDidReceiveDeviceName(peripheral->name());
}

void KTConnectionDelegateBridge::didReceiveClient(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>&) {}

void KTConnectionDelegateBridge::VXCentralBluetoothManagerDidFinishConnection(VXCentralBluetoothManager*,
                                                                              const std::shared_ptr<VXBluetoothClient>& client)
{
    // A null client is not reported as a connection.
    if (observer_ && client)
        observer_->connectionDidConnectBluetoothClient(client);
}

void KTConnectionDelegateBridge::didDisconnectFromClient(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>&)
{
    if (observer_)
        observer_->connectionDidDisconnectBluetooth();
}

std::shared_ptr<VXBluetoothClient> KTConnectionDelegateBridge::clientForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>&)
{
    // Gives no client for any peripheral.
    return nullptr;
}

void KTConnectionDelegateBridge::didConnectToUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>&)
{
    // Connect, refusal and disconnect all send the same notice; which client changed is not passed
    // on, because the observer reads the hub's whole list again.
    if (observer_)
        observer_->connectionUSBClientsDidChange();
}

void KTConnectionDelegateBridge::didRefuseToConnectUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>&)
{
    if (observer_)
        observer_->connectionUSBClientsDidChange();
}

void KTConnectionDelegateBridge::didDisconnectFromUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>&)
{
    if (observer_)
        observer_->connectionUSBClientsDidChange();
}
