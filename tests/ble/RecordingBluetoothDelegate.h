/*
 * Records the callbacks of a central and its peripherals as one line each in events, in arrival
 * order, and keeps the last discovered peripheral, its advertisement and the last reported error.
 * Discovery makes the recorder the new peripheral's delegate as well, so that peripheral's later
 * service, characteristic, notification and value callbacks go into the same list. Tests check the
 * list with has and count, and can act from inside a value delivery through afterValue.
 */
#pragma once
// Both delegates of the Bluetooth LE layer, writing each event as one line of text, for tests that
// compare what a central reported with what they expect.

#include "KTBluetoothCentral.h"
#include "KTBluetoothCentralDelegate.h"
#include "KTBluetoothCharacteristic.h"
#include "KTBluetoothPeripheral.h"
#include "KTBluetoothService.h"

#include <QStringList>

#include <functional>
#include <memory>

class RecordingBluetoothDelegate : public KTBluetoothCentralDelegate, public KTBluetoothPeripheralDelegate {
public:
    // Every event, in order:
    //   "state <n>", "discovered <name>", "connected <name>", "failed <name>[ <domain>]",
    //   "disconnected <name>[ <domain>]", "services <n>[ <domain>]", "characteristics <n>[ <domain>]",
    //   "notify <on|off> <UUID>[ <domain>]", "value <UUID> <hex>".
    QStringList events;
    // Overwritten at each discovery, so with several peripherals only the latest is kept; holding
    // the shared_ptr keeps that peripheral alive for as long as the recorder.
    std::shared_ptr<KTBluetoothPeripheral> lastPeripheral;
    KTBluetoothAdvertisement lastAdvertisement;
    // Set by every callback that goes through withError, and set to empty when that callback had
    // no error, so it reflects only the most recent such callback; value callbacks never touch it.
    std::optional<KTBluetoothError> lastError;
    // Runs inside each value callback, after it is recorded (to act from inside a delivery).
    std::function<void(const std::shared_ptr<KTBluetoothPeripheral>&)> afterValue;

    bool has(const QString& event) const { return events.contains(event); }
    // Counts only lines that match exactly, so a test can require that an event happened once and
    // not merely at some point.
    int count(const QString& event) const { return static_cast<int>(events.count(event)); }

    void centralManagerDidUpdateState(KTBluetoothCentral& central) override
    {
        // The state is written as its enum's numeric value, not a name.
        events << QStringLiteral("state %1").arg(static_cast<int>(central.state()));
    }

    void didDiscoverPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                               const KTBluetoothAdvertisement& advertisementData, int) override
    {
        lastPeripheral = peripheral;
        lastAdvertisement = advertisementData;
        // This registration routes the peripheral's own callbacks (services, characteristics,
        // notify, value) to this same recorder.
        peripheral->setDelegate(this);
        events << QStringLiteral("discovered ") + peripheral->name();
    }

    void didConnectPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override
    {
        events << QStringLiteral("connected ") + peripheral->name();
    }

    void didFailToConnectPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                    const std::optional<KTBluetoothError>& error) override
    {
        events << withError(QStringLiteral("failed ") + peripheral->name(), error);
    }

    void didDisconnectPeripheral(KTBluetoothCentral&, const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                 const std::optional<KTBluetoothError>& error) override
    {
        events << withError(QStringLiteral("disconnected ") + peripheral->name(), error);
    }

    void didDiscoverServices(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                             const std::optional<KTBluetoothError>& error) override
    {
        // The count is the peripheral's service list at the time of the callback, e.g. "services
        // 2", or "services 0 <domain>" when discovery reported an error.
        events << withError(QStringLiteral("services %1").arg(peripheral->services().size()), error);
    }

    void didDiscoverCharacteristicsForService(const std::shared_ptr<KTBluetoothPeripheral>&,
                                              const std::shared_ptr<KTBluetoothService>& service,
                                              const std::optional<KTBluetoothError>& error) override
    {
        events << withError(QStringLiteral("characteristics %1").arg(service->characteristics().size()), error);
    }

    void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>&,
                                                     const std::shared_ptr<KTBluetoothCharacteristic>& characteristic,
                                                     const std::optional<KTBluetoothError>& error) override
    {
        // Both placeholders are filled in one arg call, e.g. "notify on
        // 0224514F-F649-4565-B7BD-F275118EE573".
        events << withError(QStringLiteral("notify %1 %2")
                                .arg(characteristic->isNotifying() ? QStringLiteral("on") : QStringLiteral("off"),
                                     text(characteristic->uuid())),
                            error);
    }

    void didUpdateValueForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                         const std::shared_ptr<KTBluetoothCharacteristic>& characteristic,
                                         const std::optional<KTBluetoothError>&) override
    {
        // The error argument is ignored, so a failed update still logs a line; toHex gives
        // lowercase pairs, e.g. bytes 0x01 0xAB give "value <UUID> 01ab".
        events << QStringLiteral("value %1 %2")
                      .arg(text(characteristic->uuid()), QString::fromLatin1(characteristic->value().toHex()));
        // Called after the line is appended, so the hook already sees its own triggering event in
        // events.
        if (afterValue)
            afterValue(peripheral);
    }

    // Uppercase without braces, the form in which tests write UUID strings.
    static QString text(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

private:
    // Stores the error, or its absence, in lastError and appends " <domain>" only when an error is
    // present.
    QString withError(const QString& event, const std::optional<KTBluetoothError>& error)
    {
        lastError = error;
        return error ? event + QLatin1Char(' ') + error->domain : event;
    }
};
