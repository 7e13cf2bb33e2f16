#pragma once
// What the Bluetooth LE manager tells its delegate, the connection hub. The hub offers the same
// protocol to the application (its bluetoothDelegate) and forwards most calls there unchanged.
// Every call comes on the main thread; the first argument is the sending manager.
//
// The delegate is held as a raw pointer, single: its owner clears it (setDelegate(nullptr))
// before going away.

#include "VelmoraCoreMacExport.h"

#include <memory>

class KTBluetoothPeripheral;
class VXBluetoothClient;
class VXCentralBluetoothManager;

class VELMORA_EXPORT VXCentralBluetoothManagerDelegate {
public:
    virtual ~VXCentralBluetoothManagerDelegate() = default;

    // scan() started a scan.
    virtual void VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager* manager) = 0;
    // stopScan() ran (whether or not a scan was running).
    virtual void VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager* manager) = 0;
    // A connection attempt to the peripheral began.
    virtual void VXCentralBluetoothManagerDidStartConnecting(VXCentralBluetoothManager* manager,
                                                             const std::shared_ptr<KTBluetoothPeripheral>& peripheral) = 0;
    // Part of the protocol; the manager never sends it.
    virtual void VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager* manager,
                                                            const std::shared_ptr<KTBluetoothPeripheral>& peripheral) = 0;
    // Part of the protocol; the manager never sends it.
    virtual void didDidReceiveConnectionNameForPerhipheral(VXCentralBluetoothManager* manager,
                                                           const std::shared_ptr<KTBluetoothPeripheral>& peripheral) = 0;
    // A client passed the handshake on a link (its peripheral() is that link's). The hub judges and
    // lists it; a second handshake on the same link comes with a new record for the same peripheral.
    virtual void didReceiveClient(VXCentralBluetoothManager* manager, const std::shared_ptr<VXBluetoothClient>& client) = 0;
    // Right after didReceiveClient, with the same client.
    virtual void VXCentralBluetoothManagerDidFinishConnection(VXCentralBluetoothManager* manager,
                                                              const std::shared_ptr<VXBluetoothClient>& client) = 0;
    // A link that was connecting or connected ended. client is what clientForPeripheral answered
    // for the link's peripheral; null when there was none (the handshake never completed).
    virtual void didDisconnectFromClient(VXCentralBluetoothManager* manager,
                                         const std::shared_ptr<VXBluetoothClient>& client) = 0;
    // The listed client whose peripheral() is this one, or null. Asked before each received
    // message is routed, and when a link ends.
    virtual std::shared_ptr<VXBluetoothClient> clientForPeripheral(
        const std::shared_ptr<KTBluetoothPeripheral>& peripheral) = 0;
};
