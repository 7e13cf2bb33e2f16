#pragma once
// A peripheral of FakeBluetoothCentral. The test lays out the services it offers, then answers the
// requests recorded in the central's call log (or lets them be answered automatically).

#include "KTBluetoothCharacteristic.h"
#include "KTBluetoothPeripheral.h"

#include <QMap>

#include <memory>
#include <optional>

namespace velmora::test {

struct FakeBluetoothLog;

class FakeBluetoothPeripheral : public KTBluetoothPeripheral {
public:
    static constexpr KTBluetoothCharacteristic::Properties kDefaultProperties =
        KTBluetoothCharacteristic::Property::Notify | KTBluetoothCharacteristic::Property::WriteWithoutResponse;

    FakeBluetoothPeripheral(std::shared_ptr<FakeBluetoothLog> log, const QString& name, const QUuid& identifier);

    // --- layout
    void addService(const QUuid& service, const QList<QUuid>& characteristics,
                    KTBluetoothCharacteristic::Properties properties = kDefaultProperties);
    void setMaximumWriteLength(std::optional<int> length) { maximumWriteLength_ = length; }
    void setName(const QString& name) { name_ = name; }
    void setState(KTBluetoothPeripheralState state) { state_ = state; }

    // --- events the test drives (each tells the delegate at once)
    // services() becomes the offered services (those asked for, when discoverServices named some).
    void finishServiceDiscovery(const std::optional<KTBluetoothError>& error = std::nullopt);
    void finishCharacteristicDiscovery(const QUuid& service, const std::optional<KTBluetoothError>& error = std::nullopt);
    // Applies the last notify request for the characteristic (unless an error is given).
    void confirmNotification(const QUuid& characteristic, const std::optional<KTBluetoothError>& error = std::nullopt);
    // A notification carrying these bytes.
    void receiveValue(const QUuid& characteristic, const QByteArray& bytes);

    // The characteristic record, once its service's characteristics were discovered; else null.
    std::shared_ptr<KTBluetoothCharacteristic> characteristic(const QUuid& uuid) const;

    // --- KTBluetoothPeripheral
    QUuid identifier() const override { return identifier_; }
    QString name() const override { return name_; }
    KTBluetoothPeripheralState state() const override { return state_; }
    QList<std::shared_ptr<KTBluetoothService>> services() const override { return services_; }
    void discoverServices(const QList<QUuid>& serviceUuids) override;
    void discoverCharacteristics(const std::shared_ptr<KTBluetoothService>& service) override;
    void setNotifyValue(bool enabled, const std::shared_ptr<KTBluetoothCharacteristic>& characteristic) override;
    void writeValueWithoutResponse(const QByteArray& data,
                                   const std::shared_ptr<KTBluetoothCharacteristic>& characteristic) override;
    std::optional<int> maximumWriteValueLengthWithoutResponse() const override { return maximumWriteLength_; }

private:
    struct OfferedService {
        QUuid uuid;
        QList<QUuid> characteristics;
        KTBluetoothCharacteristic::Properties properties;
        std::shared_ptr<KTBluetoothService> record;
    };
    OfferedService* offered(const QUuid& service);
    void later(std::function<void(FakeBluetoothPeripheral&)> answer);

    std::shared_ptr<FakeBluetoothLog> log_;
    QString name_;
    QUuid identifier_;
    KTBluetoothPeripheralState state_ = KTBluetoothPeripheralState::Disconnected;
    std::optional<int> maximumWriteLength_;
    QList<OfferedService> offered_;
    QList<QUuid> serviceFilter_;
    QList<std::shared_ptr<KTBluetoothService>> services_;
    QMap<QUuid, bool> requestedNotify_;
};

}  // namespace velmora::test
