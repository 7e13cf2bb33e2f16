#pragma once
// The Bluetooth LE central on Qt Bluetooth, which talks to BlueZ over the D-Bus system bus.
//
// What BlueZ and Qt 6.4 do that this class evens out:
// - discovery has no service filter, reports the devices BlueZ keeps from earlier scans, and
//   reports a device again on every property change: devices are filtered by service UUID, by an
//   RSSI (a device heard in this scan has one; BlueZ clears it when a scan ends) and by address;
// - Qt reports some results from inside the call that caused them: every event but a value
//   notification is handed to the delegates on a later turn of the main loop;
// - the adapter can come and go (a USB dongle, bluetoothd restarting) and Qt does not notice: the
//   adapter list is watched on D-Bus and the state follows it; BlueZ refusing us is "unauthorized".
//
// Limitation: the Resetting state is never reported; bluetoothd going away reads as Unsupported
// until it returns.

#include "KTBluetoothCentral.h"
#include "KTBluetoothError.h"

#include <optional>

class QObject;

class KTQtBluetoothCentral final : public KTBluetoothCentral {
public:
    explicit KTQtBluetoothCentral(KTBluetoothCentralDelegate* delegate);
    ~KTQtBluetoothCentral() override;

    KTBluetoothCentralState state() const override;
    bool isScanning() const override;
    void scanForPeripheralsWithServices(const QList<QUuid>& serviceUuids) override;
    void stopScan() override;
    void connectPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;

    // Used by this backend's peripherals: events for the central's delegate, handed over on a later
    // turn of the main loop (dropped when the central or the peripheral is gone by then).
    void reportConnected(const std::shared_ptr<KTBluetoothPeripheral>& peripheral);
    void reportFailedToConnect(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                               const std::optional<KTBluetoothError>& error);
    void reportDisconnected(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                            const std::optional<KTBluetoothError>& error);
    // Lifetime of every deferred event of this central and its peripherals.
    QObject* eventContext() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
