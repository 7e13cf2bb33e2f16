#pragma once
// One GATT service of a peripheral. Made by the backend when the peripheral's services are
// discovered; its characteristics are filled in when they are discovered.

#include <QList>
#include <QUuid>

#include <memory>

class KTBluetoothCharacteristic;

class KTBluetoothService {
public:
    explicit KTBluetoothService(const QUuid& uuid) : uuid_(uuid) {}

    QUuid uuid() const { return uuid_; }
    // Empty until the characteristics of this service are discovered.
    const QList<std::shared_ptr<KTBluetoothCharacteristic>>& characteristics() const { return characteristics_; }
    // The characteristic with that UUID, or nothing.
    std::shared_ptr<KTBluetoothCharacteristic> characteristic(const QUuid& uuid) const;

    // Set by the backend only.
    void setCharacteristics(const QList<std::shared_ptr<KTBluetoothCharacteristic>>& characteristics)
    {
        characteristics_ = characteristics;
    }

private:
    QUuid uuid_;
    QList<std::shared_ptr<KTBluetoothCharacteristic>> characteristics_;
};
