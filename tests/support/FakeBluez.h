#pragma once
// A fake bluetoothd on a private D-Bus system bus, for driving the Qt Bluetooth backend through a
// whole Bluetooth LE connection without a radio: dbus-daemon with a config of our own, and
// python3-dbusmock with the template fake_bluez.py beside this file (adapters, LE devices that
// advertise services, Connect that resolves services, GATT services, characteristics and 2902
// descriptors, notifications, a record of every call). Notify sessions behave as bluetoothd's:
// one per D-Bus caller, kept across a link drop and written to the peripheral again by BlueZ
// itself when the next link comes up, until the caller stops them (fake_bluez.py says more).
//
// One per process, started by the first instance() call. That call must come before anything in
// the process touches the system bus (Qt Bluetooth does on its first use): Qt connects to the
// system bus once per process, at the address in DBUS_SYSTEM_BUS_ADDRESS, which instance() sets.
// It also sets BLUETOOTH_FORCE_DBUS_LE_VERSION, without which Qt cannot tell the fake's version
// and turns its D-Bus LE support off. The daemons end with the process.
//
// Object paths: adapter "/org/bluez/<name>", device "<adapter>/dev_AA_BB_CC_DD_EE_FF", service
// "<device>/serviceNNNN", characteristic "<service>/charNNNN" (NNNN: hex index from 0).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::test {

class FakeBluez {
public:
    struct Characteristic {
        QString uuid;
        // BlueZ flags, such as {"notify", "write-without-response"}.
        QStringList flags;
    };

    // The process's fake, started on first use; null when this machine cannot run it, with the
    // reason in *whyNot.
    static FakeBluez* instance(QString* whyNot = nullptr);

    QString busAddress() const;

    // Removes every adapter, device and GATT object and lifts a denial (for several tests in one
    // process).
    void reset();

    // While denied, the bus refuses this process's calls to BlueZ's object manager, as the system
    // bus refuses a user that BlueZ's D-Bus policy leaves out.
    void setBluezDenied(bool denied);

    QString addAdapter(const QString& name = QStringLiteral("hci0"));
    void removeAdapter(const QString& name = QStringLiteral("hci0"));
    void setPowered(bool powered, const QString& adapterName = QStringLiteral("hci0"));

    // An LE device in range, advertising these service UUIDs; returns its path.
    QString addLeDevice(const QString& address, const QString& name, const QStringList& serviceUuids,
                        const QString& adapterName = QStringLiteral("hci0"));
    // A device BlueZ remembers from an earlier scan but that is not heard now (no RSSI).
    QString addRememberedDevice(const QString& address, const QString& name, const QStringList& serviceUuids,
                                const QString& adapterName = QStringLiteral("hci0"));
    // A primary service with its characteristics; returns its path.
    QString addGattService(const QString& devicePath, const QString& serviceUuid, const QList<Characteristic>& characteristics);
    static QString characteristicPath(const QString& servicePath, int index);

    // The device is heard at this RSSI (every change makes Qt report it again); 0 forgets the RSSI,
    // as bluetoothd does when a scan ends.
    void setRssi(const QString& devicePath, qint16 rssi);
    // From now on Device1.Connect fails with this D-Bus error ("" to succeed again).
    void setConnectError(const QString& devicePath, const QString& errorName);
    // The device ends the link by itself.
    void dropLink(const QString& devicePath);
    // A notification; false (with the reason in lastError()) when notifications are off at the
    // peripheral (no link, or no session written on this one).
    bool pushValue(const QString& characteristicPath, const QByteArray& value);
    // From now on the peripheral notifies this value each time notifications on the characteristic
    // turn on there, as the client app sends its description once it is subscribed.
    void notifyOnSubscribe(const QString& characteristicPath, const QByteArray& value);

    bool isConnected(const QString& devicePath) const;
    // BlueZ's Notifying property: on once a session was written, off when the last one stops; a
    // link drop leaves it on, as in bluetoothd.
    bool isNotifying(const QString& characteristicPath) const;
    QList<QByteArray> writtenValues(const QString& characteristicPath) const;
    // The "type" option of each write: "command" for a write without response.
    QStringList writeTypes(const QString& characteristicPath) const;
    // The D-Bus methods called on the object, in order.
    QStringList calls(const QString& objectPath) const;

    // The D-Bus error of the last control call that failed.
    QString lastError() const;

    // The client app's service on the device, laid out as the client app lays it out: out (notify,
    // write without response), in and realtime (notify), characteristics 0, 1 and 2. Returns its path.
    QString addClientService(const QString& devicePath);

    ~FakeBluez();
    FakeBluez(const FakeBluez&) = delete;
    FakeBluez& operator=(const FakeBluez&) = delete;

private:
    FakeBluez();
    bool start(QString* whyNot);

    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace velmora::test
