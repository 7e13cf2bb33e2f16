/*
 * A fake Bluetooth central. It logs each call as text into a FakeBluetoothLog that it shares with
 * the peripherals it makes, and it passes test-driven events straight to the delegate after
 * setting the peripheral's state. connectPeripheral and cancelPeripheralConnection schedule their
 * answers with KTDispatch::async for a later turn. Each queued answer holds a weak reference to
 * alive_, so it does nothing once the central is gone, and it re-checks the peripheral's state
 * when it runs.
 */
#include "FakeBluetoothCentral.h"

#include "FakeBluetoothPeripheral.h"
#include "KTDispatch.h"

#include <QStringList>

namespace velmora::test {

QString fakeBluetoothText(const QUuid& uuid)
{
    // For example, a UUID prints as hyphenated upper-case hex without braces, matching the format
    // of the recorded call lines.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

FakeBluetoothCentral::FakeBluetoothCentral(KTBluetoothCentralDelegate* delegate)
    : KTBluetoothCentral(delegate), log_(std::make_shared<FakeBluetoothLog>())
{
}

FakeBluetoothCentral::~FakeBluetoothCentral()
{
    *alive_ = false;
}

void FakeBluetoothCentral::clearCalls()
{
    log_->calls.clear();
    log_->writes.clear();
}

void FakeBluetoothCentral::setState(KTBluetoothCentralState state)
{
    state_ = state;
    // Leaving PoweredOn ends any scan, so isScanning() is false afterwards.
    if (state != KTBluetoothCentralState::PoweredOn)
        scanning_ = false;
    if (delegate())
        delegate()->centralManagerDidUpdateState(*this);
}

std::shared_ptr<FakeBluetoothPeripheral> FakeBluetoothCentral::makePeripheral(const QString& name, const QUuid& identifier)
{
    // The peripheral gets the same log, so its calls and writes land in this central's record.
    return std::make_shared<FakeBluetoothPeripheral>(log_, name, identifier);
}

void FakeBluetoothCentral::discover(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral,
                                    const KTBluetoothAdvertisement& advertisement, int rssi)
{
    if (delegate())
        delegate()->didDiscoverPeripheral(*this, peripheral, advertisement, rssi);
}

void FakeBluetoothCentral::completeConnection(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral)
{
    // The state is set before the delegate runs, so the delegate already sees Connected.
    peripheral->setState(KTBluetoothPeripheralState::Connected);
    if (delegate())
        delegate()->didConnectPeripheral(*this, peripheral);
}

void FakeBluetoothCentral::failConnection(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral,
                                          const std::optional<KTBluetoothError>& error)
{
    peripheral->setState(KTBluetoothPeripheralState::Disconnected);
    if (delegate())
        delegate()->didFailToConnectPeripheral(*this, peripheral, error);
}

void FakeBluetoothCentral::disconnect(const std::shared_ptr<FakeBluetoothPeripheral>& peripheral,
                                      const std::optional<KTBluetoothError>& error)
{
    peripheral->setState(KTBluetoothPeripheralState::Disconnected);
    if (delegate())
        delegate()->didDisconnectPeripheral(*this, peripheral, error);
}

void FakeBluetoothCentral::scanForPeripheralsWithServices(const QList<QUuid>& serviceUuids)
{
    QStringList services;
    for (const QUuid& uuid : serviceUuids)
        services.append(fakeBluetoothText(uuid));
    log_->calls.append(QStringLiteral("scan ") + services.join(QLatin1Char(',')));
    // A scan asked for while not powered on is still logged, but isScanning() stays false.
    scanning_ = state_ == KTBluetoothCentralState::PoweredOn;
}

void FakeBluetoothCentral::stopScan()
{
    log_->calls.append(QStringLiteral("stopScan"));
    scanning_ = false;
}

void FakeBluetoothCentral::connectPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    log_->calls.append(QStringLiteral("connect ") + fakeBluetoothText(peripheral->identifier()));
    // A peripheral that is not a fake is logged but gets no state change or answer.
    auto fake = std::dynamic_pointer_cast<FakeBluetoothPeripheral>(peripheral);
    if (!fake)
        return;
    fake->setState(KTBluetoothPeripheralState::Connecting);
    if (log_->respondsAutomatically) {
        KTDispatch::async([this, alive = std::weak_ptr<bool>(alive_), fake] {
            // If a failure or cancel moved the peripheral off Connecting before this turn, no late
            // connection is reported.
            if (alive.lock() && fake->state() == KTBluetoothPeripheralState::Connecting)
                completeConnection(fake);
        });
    }
}

void FakeBluetoothCentral::cancelPeripheralConnection(const std::shared_ptr<KTBluetoothPeripheral>& peripheral)
{
    log_->calls.append(QStringLiteral("cancel ") + fakeBluetoothText(peripheral->identifier()));
    auto fake = std::dynamic_pointer_cast<FakeBluetoothPeripheral>(peripheral);
    // With cancel reports off, cancelling only logs the call, and the test calls disconnect()
    // itself.
    if (!fake || !reportsCancelledLinks_)
        return;
    const auto state = fake->state();
    // Only links that are up or being made are reported; an idle or already disconnecting
    // peripheral gets nothing.
    if (state != KTBluetoothPeripheralState::Connecting && state != KTBluetoothPeripheralState::Connected)
        return;
    // Disconnecting takes the peripheral out of both states checked above, so a second cancel
    // queues no second report.
    fake->setState(KTBluetoothPeripheralState::Disconnecting);
    KTDispatch::async([this, alive = std::weak_ptr<bool>(alive_), fake] {
        if (alive.lock())
            disconnect(fake);
    });
}

}  // namespace velmora::test
