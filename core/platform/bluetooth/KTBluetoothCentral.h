#pragma once
// The Bluetooth LE central: the machine's adapter as a central that scans for peripherals offering
// given services, connects to them and cancels their links. Its events go to one delegate
// (KTBluetoothCentralDelegate); each peripheral's own events go to that peripheral's delegate.
//
// create() picks the backend (Qt Bluetooth over BlueZ, or what a test installed) and logs which.
// Main thread only; every callback arrives on the main thread, never from inside a call.

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

class KTBluetoothCentralDelegate;
class KTBluetoothPeripheral;

// Raw values are the ones the Bluetooth LE manager publishes as its `state`.
enum class KTBluetoothCentralState : int {
    Unknown = 0,
    Resetting = 1,
    Unsupported = 2,
    Unauthorized = 3,
    PoweredOff = 4,
    PoweredOn = 5,
};

class KTBluetoothCentral {
public:
    using Factory = std::function<std::unique_ptr<KTBluetoothCentral>(KTBluetoothCentralDelegate* delegate)>;

    // A new central telling `delegate` of its events. The state starts Unknown; the first real
    // state follows soon after through centralManagerDidUpdateState.
    static std::unique_ptr<KTBluetoothCentral> create(KTBluetoothCentralDelegate* delegate);

    // Makes create() use `factory` (tests install a fake this way); an empty one restores the
    // platform backend.
    static void setFactoryForTesting(Factory factory);

    virtual ~KTBluetoothCentral();
    KTBluetoothCentral(const KTBluetoothCentral&) = delete;
    KTBluetoothCentral& operator=(const KTBluetoothCentral&) = delete;

    // Held weakly: the delegate owns the central, or clears itself before it goes away.
    KTBluetoothCentralDelegate* delegate() const { return delegate_; }
    void setDelegate(KTBluetoothCentralDelegate* delegate) { delegate_ = delegate; }

    virtual KTBluetoothCentralState state() const = 0;
    virtual bool isScanning() const = 0;

    // Scans for peripherals advertising any of the services, reporting each peripheral once
    // (no duplicates) through didDiscoverPeripheral until stopScan(). A scan already running starts
    // over with the new services. Only while PoweredOn; otherwise logged and ignored.
    virtual void scanForPeripheralsWithServices(const QList<QUuid>& serviceUuids) = 0;
    virtual void stopScan() = 0;

    // Makes a link to a peripheral this central reported: didConnectPeripheral or
    // didFailToConnectPeripheral follows. No time limit is applied here. Ignored while a link to it
    // is up or being made.
    virtual void connectPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) = 0;

    // Ends the link to the peripheral, or stops making it; didDisconnectPeripheral (without an
    // error) follows when a link was up or being made, nothing otherwise.
    virtual void cancelPeripheralConnection(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) = 0;

protected:
    explicit KTBluetoothCentral(KTBluetoothCentralDelegate* delegate) : delegate_(delegate) {}

private:
    KTBluetoothCentralDelegate* delegate_ = nullptr;
};
