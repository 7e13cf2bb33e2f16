#pragma once
// Events of the Bluetooth LE central, told to the delegate given to KTBluetoothCentral::create().
// Every callback arrives on the main thread, on a later turn of the main loop than the request that
// caused it (never from inside a call to the central or a peripheral).

#include "KTBluetoothAdvertisement.h"
#include "KTBluetoothError.h"
#include "VelmoraCoreMacExport.h"

#include <memory>
#include <optional>

class KTBluetoothCentral;
class KTBluetoothPeripheral;

class VELMORA_EXPORT KTBluetoothCentralDelegate {
public:
    virtual ~KTBluetoothCentralDelegate() = default;

    // central.state() changed; also told once when the first real state is known after creation.
    virtual void centralManagerDidUpdateState(KTBluetoothCentral& central) = 0;

    // A scan found a peripheral offering one of the scanned services. Each peripheral is told once
    // per scan. A report already on its way can still arrive just after stopScan().
    virtual void didDiscoverPeripheral(KTBluetoothCentral& central, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                       const KTBluetoothAdvertisement& advertisementData, int rssi) = 0;

    // The link asked for with connectPeripheral() is up.
    virtual void didConnectPeripheral(KTBluetoothCentral& central, const std::shared_ptr<KTBluetoothPeripheral>& peripheral) = 0;

    // The link asked for never came up. `error` is empty when the stack gave no reason.
    virtual void didFailToConnectPeripheral(KTBluetoothCentral& central,
                                            const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                            const std::optional<KTBluetoothError>& error) = 0;

    // A link that was up, or being made, ended: lost (with an error), or cancelled with
    // cancelPeripheralConnection() (without one), or because the adapter went away or powered off.
    virtual void didDisconnectPeripheral(KTBluetoothCentral& central,
                                         const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                         const std::optional<KTBluetoothError>& error) = 0;
};
