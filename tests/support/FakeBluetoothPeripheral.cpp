/*
 * Simulates a peripheral for tests. The test declares the services it offers, and the client's
 * requests are appended to the shared log. Replies reach the delegate in one of two ways: when the
 * test calls a finish or confirm method, or, if the log responds automatically, on a later
 * dispatch turn. Each offered service gets its record once, and later discoveries reuse it.
 * Characteristic discovery and notifications only work once service discovery has made that
 * record.
 */
#include "FakeBluetoothPeripheral.h"

#include "FakeBluetoothCentral.h"
#include "KTBluetoothService.h"
#include "KTDispatch.h"

namespace velmora::test {

FakeBluetoothPeripheral::FakeBluetoothPeripheral(std::shared_ptr<FakeBluetoothLog> log, const QString& name,
                                                 const QUuid& identifier)
    : log_(std::move(log)), name_(name), identifier_(identifier)
{
}

void FakeBluetoothPeripheral::addService(const QUuid& service, const QList<QUuid>& characteristics,
                                         KTBluetoothCharacteristic::Properties properties)
{
    // The record stays null until a service discovery includes this service.
    offered_.append({service, characteristics, properties, nullptr});
}

FakeBluetoothPeripheral::OfferedService* FakeBluetoothPeripheral::offered(const QUuid& service)
{
    for (auto& candidate : offered_) {
        if (candidate.uuid == service)
            return &candidate;
    }
    return nullptr;
}

void FakeBluetoothPeripheral::later(std::function<void(FakeBluetoothPeripheral&)> answer)
{
    // Holds only a weak reference, so an answer queued for a peripheral destroyed before the
    // dispatch runs is dropped; if the peripheral is not owned by a shared_ptr, lock() yields null
    // and the answer is dropped as well.
    KTDispatch::async([weak = weak_from_this(), answer = std::move(answer)] {
        if (auto self = std::static_pointer_cast<FakeBluetoothPeripheral>(weak.lock()))
            answer(*self);
    });
}

void FakeBluetoothPeripheral::finishServiceDiscovery(const std::optional<KTBluetoothError>& error)
{
    if (!error) {
        // On success the list is rebuilt from scratch; on error services() keeps its previous
        // contents.
        services_.clear();
        for (auto& service : offered_) {
            // An empty filter means every offered service, e.g. discoverServices({}) lists all of
            // them in the order they were added.
            if (!serviceFilter_.isEmpty() && !serviceFilter_.contains(service.uuid))
                continue;
            if (!service.record)
                service.record = std::make_shared<KTBluetoothService>(service.uuid);
            services_.append(service.record);
        }
    }
    if (delegate())
        delegate()->didDiscoverServices(shared_from_this(), error);
}

void FakeBluetoothPeripheral::finishCharacteristicDiscovery(const QUuid& service, const std::optional<KTBluetoothError>& error)
{
    OfferedService* offer = offered(service);
    // Nothing happens, not even a delegate call, for an unknown service or one that no service
    // discovery has included yet.
    if (!offer || !offer->record)
        return;
    // Characteristics are built only the first time, so a second discovery keeps the same
    // characteristic objects along with their notify state and value.
    if (!error && offer->record->characteristics().isEmpty()) {
        QList<std::shared_ptr<KTBluetoothCharacteristic>> characteristics;
        for (const QUuid& uuid : offer->characteristics)
            characteristics.append(std::make_shared<KTBluetoothCharacteristic>(uuid, offer->properties, offer->record));
        offer->record->setCharacteristics(characteristics);
    }
    if (delegate())
        delegate()->didDiscoverCharacteristicsForService(shared_from_this(), offer->record, error);
}

void FakeBluetoothPeripheral::confirmNotification(const QUuid& uuid, const std::optional<KTBluetoothError>& error)
{
    auto record = characteristic(uuid);
    if (!record)
        return;
    if (!error)
        record->setNotifying(requestedNotify_.value(uuid, record->isNotifying()));
    if (delegate())
        delegate()->didUpdateNotificationStateForCharacteristic(shared_from_this(), record, error);
}

void FakeBluetoothPeripheral::receiveValue(const QUuid& uuid, const QByteArray& bytes)
{
    auto record = characteristic(uuid);
    // Values for characteristics not yet discovered are dropped silently.
    if (!record)
        return;
    record->setValue(bytes);
    if (delegate())
        delegate()->didUpdateValueForCharacteristic(shared_from_this(), record, std::nullopt);
}

std::shared_ptr<KTBluetoothCharacteristic> FakeBluetoothPeripheral::characteristic(const QUuid& uuid) const
{
    // Searches the discovered records in the order their services were added and returns the first
    // match.
    for (const auto& service : offered_) {
        if (service.record) {
            if (auto found = service.record->characteristic(uuid))
                return found;
        }
    }
    return nullptr;
}

void FakeBluetoothPeripheral::discoverServices(const QList<QUuid>& serviceUuids)
{
    log_->calls.append(QStringLiteral("discoverServices ") + fakeBluetoothText(identifier_));
    // Stored for the next finishServiceDiscovery, which the test may call much later.
    serviceFilter_ = serviceUuids;
    if (log_->respondsAutomatically)
        later([](FakeBluetoothPeripheral& self) { self.finishServiceDiscovery(); });
}

void FakeBluetoothPeripheral::discoverCharacteristics(const std::shared_ptr<KTBluetoothService>& service)
{
    if (!service)
        return;
    log_->calls.append(QStringLiteral("discoverCharacteristics %1 %2")
                           .arg(fakeBluetoothText(identifier_), fakeBluetoothText(service->uuid())));
    if (log_->respondsAutomatically)
        later([uuid = service->uuid()](FakeBluetoothPeripheral& self) { self.finishCharacteristicDiscovery(uuid); });
}

void FakeBluetoothPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<KTBluetoothCharacteristic>& characteristic)
{
    if (!characteristic)
        return;
    log_->calls.append(QStringLiteral("notify %1 %2 %3")
                           .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"), fakeBluetoothText(identifier_),
                                fakeBluetoothText(characteristic->uuid())));
    // Only the latest request per characteristic is kept; confirmNotification applies it.
    requestedNotify_.insert(characteristic->uuid(), enabled);
    if (log_->respondsAutomatically)
        later([uuid = characteristic->uuid()](FakeBluetoothPeripheral& self) { self.confirmNotification(uuid); });
}

void FakeBluetoothPeripheral::writeValueWithoutResponse(const QByteArray& data,
                                                        const std::shared_ptr<KTBluetoothCharacteristic>& characteristic)
{
    // A null characteristic is still logged and recorded, with a null UUID.
    const QUuid uuid = characteristic ? characteristic->uuid() : QUuid();
    // Bytes print as uppercase hex separated by spaces, e.g. {0x0a, 0xff} becomes "0A FF".
    log_->calls.append(QStringLiteral("write %1 %2 %3")
                           .arg(fakeBluetoothText(identifier_), fakeBluetoothText(uuid),
                                QString::fromLatin1(data.toHex(' ').toUpper())));
    log_->writes.append({identifier_, uuid, data});
}

}  // namespace velmora::test
