#pragma once
// A peripheral of KTQtBluetoothCentral: one remote device and, while a link is up or being made,
// a fresh QLowEnergyController for that attempt with its QLowEnergyService objects.
//
// Notifications are switched by writing the characteristic's client characteristic configuration
// descriptor (0x2902), which BlueZ turns into StartNotify/StopNotify: one session per D-Bus client.
// BlueZ refuses a second stop, and a second start while the first still waits, and Qt reports that
// as a failed descriptor write: the state asked for already holds, so it is taken as done and only
// logged at debug level. When a link that was up ends, however it ends, the process's sessions on
// the device end with it: BlueZ would keep them and restore them on the next link by itself.
// Qt on BlueZ cannot tell the link's MTU (mtu() is -1): the longest write is then unknown.

#include "KTBluetoothError.h"
#include "KTBluetoothPeripheral.h"

#include <optional>

class KTQtBluetoothCentral;
class QBluetoothAddress;
class QBluetoothDeviceInfo;

class KTQtBluetoothPeripheral final : public KTBluetoothPeripheral {
public:
    // Made by KTQtBluetoothCentral for a device a scan reported.
    KTQtBluetoothPeripheral(KTQtBluetoothCentral* central, const QBluetoothDeviceInfo& info);
    ~KTQtBluetoothPeripheral() override;

    // The stable identifier of the device with this Bluetooth address ("AA:BB:CC:DD:EE:FF").
    static QUuid identifierForAddress(const QString& address);

    QUuid identifier() const override;
    QString name() const override;
    KTBluetoothPeripheralState state() const override;
    QList<std::shared_ptr<KTBluetoothService>> services() const override;
    void discoverServices(const QList<QUuid>& serviceUuids) override;
    void discoverCharacteristics(const std::shared_ptr<KTBluetoothService>& service) override;
    void setNotifyValue(bool enabled, const std::shared_ptr<KTBluetoothCharacteristic>& characteristic) override;
    void writeValueWithoutResponse(const QByteArray& data,
                                   const std::shared_ptr<KTBluetoothCharacteristic>& characteristic) override;
    std::optional<int> maximumWriteValueLengthWithoutResponse() const override;

    // Link control by the central.
    quint64 address() const;
    bool hasLink() const;  // a link is up or being made
    void beginConnection(const QBluetoothAddress& localAdapter);
    // Ends the link, or the attempt, and reports it as a disconnection without an error.
    void cancelConnection();
    // The adapter went away or powered off: ends the link and reports it with this error.
    void endLink(const KTBluetoothError& error);
    // The central is going away: drops the link and reports nothing any more.
    void detach();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
