#pragma once
// What the older screens reach of the framework: the connection hub, the Bluetooth LE manager and
// the USB manager. Each is looked up at the moment of use, so that a hub or manager replaced by a
// later framework start is never used past its life. The entry that builds the screens passes
// shared(); a test may pass its own.

#include <functional>

class KTCentralConnectionManager;
class KTCentralCordlinkManager;
class VXCentralBluetoothManager;

struct VXOlderScreenLinks {
    std::function<KTCentralConnectionManager*()> hub;
    std::function<VXCentralBluetoothManager*()> bluetoothManager;
    std::function<KTCentralCordlinkManager*()> cordlinkManager;

    // The framework's shared hub and managers (each null until the framework has started).
    static VXOlderScreenLinks shared();

    KTCentralConnectionManager* currentHub() const { return hub ? hub() : nullptr; }
    VXCentralBluetoothManager* currentBluetoothManager() const { return bluetoothManager ? bluetoothManager() : nullptr; }
    KTCentralCordlinkManager* currentCordlinkManager() const { return cordlinkManager ? cordlinkManager() : nullptr; }
};
