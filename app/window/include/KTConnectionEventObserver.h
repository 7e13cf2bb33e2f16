#pragma once
// What the connection bridge reports to the main window: the hub's Bluetooth LE progress and every
// change of its USB client list. Main thread only.

#include "VelmoraCoreMac/VXClient.h"

#include <QString>

#include <memory>
#include <optional>

class KTConnectionEventObserver {
public:
    virtual ~KTConnectionEventObserver() = default;

    virtual void connectionDidStartScanning() = 0;
    // The device's name when it has one.
    virtual void connectionDidStartConnectingToDeviceNamed(const std::optional<QString>& name) = 0;
    virtual void connectionDidReceiveDeviceName(const QString& name) = 0;
    virtual void connectionDidConnectBluetoothClient(const std::shared_ptr<VXClient>& client) = 0;
    virtual void connectionDidDisconnectBluetooth() = 0;
    // The observer reads the hub's whole list again.
    virtual void connectionUSBClientsDidChange() = 0;
};
