#pragma once
// A Bluetooth LE central for tests: records every call made to it and to its peripherals, and lets
// the test drive every event. Events the test drives reach the delegates at once (the test is not
// inside a call to the central); automatic answers (below) come on a later turn of the main loop,
// as the real backend's do.
//
// Recorded calls, one line each (identifiers and UUIDs as upper-case text without braces):
//   "scan <SERVICE>[,<SERVICE>...]", "stopScan", "connect <ID>", "cancel <ID>",
//   "discoverServices <ID>", "discoverCharacteristics <ID> <SERVICE>",
//   "notify on <ID> <CHARACTERISTIC>", "notify off <ID> <CHARACTERISTIC>",
//   "write <ID> <CHARACTERISTIC> <hex bytes>".

#include "KTBluetoothCentral.h"
#include "KTBluetoothCentralDelegate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora::test {

class FakeBluetoothPeripheral;

struct FakeBluetoothWrite {
    QUuid peripheral;
    QUuid characteristic;
    QByteArray bytes;
};

// What a fake central and its peripherals share: the record of calls and the answer settings.
struct FakeBluetoothLog {
    QStringList calls;
    QList<FakeBluetoothWrite> writes;
    // connect, discoverServices, discoverCharacteristics and notify requests answered by
    // themselves (successfully, on the next turn of the main loop).
    bool respondsAutomatically = false;
};

QString fakeBluetoothText(const QUuid& uuid);

class FakeBluetoothCentral : public KTBluetoothCentral {
public:
    explicit FakeBluetoothCentral(KTBluetoothCentralDelegate* delegate = nullptr);
    ~FakeBluetoothCentral() override;

    // --- what was asked
    QStringList calls() const { return log_->calls; }
    QList<FakeBluetoothWrite> writes() const { return log_->writes; }
    void clearCalls();

    // --- answers
    // See FakeBluetoothLog::respondsAutomatically. Off by default.
    void setRespondsAutomatically(bool responds) { log_->respondsAutomatically = responds; }
    // A cancelled link (up or being made) is reported as a disconnection on the next turn, as the
    // real backend does. On by default; off leaves the report to disconnect().
    void setReportsCancelledLinks(bool reports) { reportsCancelledLinks_ = reports; }

    // --- events the test drives
    // Sets the state and tells the delegate.
    void setState(KTBluetoothCentralState state);
    std::shared_ptr<FakeBluetoothPeripheral> makePeripheral(const QString& name, const QUuid& identifier = QUuid::createUuid());
    // A scan report (whether or not a scan is running: a report can arrive just after stopScan()).
    void discover(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral, const KTBluetoothAdvertisement& advertisement = {},
                  int rssi = -50);
    void completeConnection(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral);
    void failConnection(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral,
                        const std::optional<KTBluetoothError>& error = std::nullopt);
    // The link ends (lost when error is given).
    void disconnect(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral,
                    const std::optional<KTBluetoothError>& error = std::nullopt);

    // --- KTBluetoothCentral
    KTBluetoothCentralState state() const override { return state_; }
    bool isScanning() const override { return scanning_; }
    void scanForPeripheralsWithServices(const QList<QUuid>& serviceUuids) override;
    void stopScan() override;
    void connectPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override;

private:
    std::shared_ptr<FakeBluetoothLog> log_;
    KTBluetoothCentralState state_ = KTBluetoothCentralState::Unknown;
    bool scanning_ = false;
    bool reportsCancelledLinks_ = true;
    // Lifetime of the automatic answers: none arrives after the central is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::test
