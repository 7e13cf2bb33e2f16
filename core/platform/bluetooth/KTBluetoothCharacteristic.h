#pragma once
// One characteristic of a peripheral's service, as the central last saw it. Made and updated by the
// backend that discovered it; callers read it and pass it back to the peripheral. Identity is by
// object: the same characteristic stays the same object for the life of the link that found it.

#include <QByteArray>
#include <QFlags>
#include <QUuid>

#include <memory>

class KTBluetoothService;

class KTBluetoothCharacteristic {
public:
    enum class Property {
        Read = 0x02,
        WriteWithoutResponse = 0x04,
        Write = 0x08,
        Notify = 0x10,
        Indicate = 0x20,
    };
    Q_DECLARE_FLAGS(Properties, Property)

    KTBluetoothCharacteristic(const QUuid& uuid, Properties properties, const std::shared_ptr<KTBluetoothService>& service);

    QUuid uuid() const { return uuid_; }
    Properties properties() const { return properties_; }
    // The service this characteristic belongs to; empty once the service object is gone.
    std::shared_ptr<KTBluetoothService> service() const { return service_.lock(); }

    // True while the peripheral sends this characteristic's value changes.
    bool isNotifying() const { return notifying_; }
    // The last value received.
    const QByteArray& value() const { return value_; }

    // Set by the backend only.
    void setNotifying(bool notifying) { notifying_ = notifying; }
    void setValue(const QByteArray& value) { value_ = value; }

private:
    QUuid uuid_;
    Properties properties_;
    std::weak_ptr<KTBluetoothService> service_;
    bool notifying_ = false;
    QByteArray value_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KTBluetoothCharacteristic::Properties)
