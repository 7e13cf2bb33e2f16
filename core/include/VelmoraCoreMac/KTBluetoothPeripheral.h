#pragma once
// A remote Bluetooth LE device as the central sees it: made by the central's backend when a scan
// reports it, connected and cancelled through the central, asked for its services and
// characteristics, switched to notify and written to without response here.
//
// Identity: identifier() is stable for the same device across scans and runs. The object itself
// lives for one discovery: a later scan that reports the device again while no link to it is up or
// being made gives a new object, so whatever a caller attached to the old object (characteristic
// maps, set-up flags) does not carry over to the new link.
//
// The caller keeps a reference for as long as it wants the link: a peripheral dropped with a link up
// closes it without a report. Main thread only. Requests made while the link is down are logged and
// dropped.

#include "KTBluetoothPeripheralDelegate.h"
#include "VelmoraCoreMacExport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class KTBluetoothCharacteristic;
class KTBluetoothService;

enum class KTBluetoothPeripheralState : int {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
};

class VELMORA_EXPORT KTBluetoothPeripheral : public std::enable_shared_from_this<KTBluetoothPeripheral> {
public:
    virtual ~KTBluetoothPeripheral();
    KTBluetoothPeripheral(const KTBluetoothPeripheral&) = delete;
    KTBluetoothPeripheral& operator=(const KTBluetoothPeripheral&) = delete;

    virtual QUuid identifier() const = 0;
    // The device's name; empty when it has none.
    virtual QString name() const = 0;
    virtual KTBluetoothPeripheralState state() const = 0;

    // Held weakly: the delegate clears itself (setDelegate(nullptr)) before it goes away.
    KTBluetoothPeripheralDelegate* delegate() const { return delegate_; }
    void setDelegate(KTBluetoothPeripheralDelegate* delegate) { delegate_ = delegate; }

    // The services found by the last discoverServices(); empty before.
    virtual QList<std::shared_ptr<KTBluetoothService>> services() const = 0;

    // Finds the peripheral's services (all of them when serviceUuids is empty) and answers with
    // didDiscoverServices.
    virtual void discoverServices(const QList<QUuid>& serviceUuids = {}) = 0;

    // Finds every characteristic of one of this peripheral's services and answers with
    // didDiscoverCharacteristicsForService.
    virtual void discoverCharacteristics(const std::shared_ptr<KTBluetoothService>& service) = 0;

    // Switches the characteristic's notifications on or off and answers with
    // didUpdateNotificationStateForCharacteristic.
    virtual void setNotifyValue(bool enabled, const std::shared_ptr<KTBluetoothCharacteristic>& characteristic) = 0;

    // Writes the bytes in one write without response. No answer comes; a failure is only logged.
    virtual void writeValueWithoutResponse(const QByteArray& data,
                                           const std::shared_ptr<KTBluetoothCharacteristic>& characteristic) = 0;

    // The longest value one write without response can carry on the current link, or nothing when
    // the link cannot tell (then the caller picks its own safe length).
    virtual std::optional<int> maximumWriteValueLengthWithoutResponse() const = 0;

protected:
    KTBluetoothPeripheral() = default;

private:
    KTBluetoothPeripheralDelegate* delegate_ = nullptr;
};
