#pragma once
// BlueZ on the VM's system bus as the Bluetooth LE checks use it: its objects (adapters, devices)
// as its signals change them, method calls that wait in the event loop, and a stand-in for the
// client app as a peripheral: the client's GATT service and an advertisement, registered with
// BlueZ on a controller through its D-Bus API, as an app on a phone offers them.

#include "RealStack.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <memory>
#include <utility>

namespace realstack {

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

// Registers the D-Bus types above; once, before the first call.
void registerBluezTypes();

// A call to BlueZ (org.bluez) that waits in the event loop: BlueZ may call this process back
// before it answers. The reply, or the error message.
QDBusMessage callBluez(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments = {},
                       int timeoutMs = 30000);
bool bluezIsUp();

// BlueZ's objects, loaded once and kept up to date from its signals; every change of a property
// is also kept with its time.
class BluezObjects : public QObject {
    Q_OBJECT
public:
    bool load();
    QVariant property(const QString& path, const QString& interface, const QString& name) const;
    bool hasObject(const QString& path) const { return objects_.contains(QDBusObjectPath(path)); }
    // A connected device of the adapter ("/org/bluez/hciN"); "" when none.
    QString connectedDevice(const QString& adapter) const;
    // Whether the adapter lists a device that offers this service.
    bool listsDeviceWith(const QString& adapter, const QString& serviceUuid) const;
    // When BlueZ first announced such a device after a time; -1 when it did not.
    double announcedSince(double since, const QString& adapter, const QString& serviceUuid) const;
    // The values a property took since a time, each with its time, as "on 12.3" lines.
    QStringList changesSince(double since, const QString& path, const QString& name) const;

private Q_SLOTS:
    void interfacesAdded(const QDBusMessage& message);
    void interfacesRemoved(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    struct Change {
        double at;
        QString path;
        QString name;
        QVariant value;
    };
    bool offers(const QDBusObjectPath& path, const QString& adapter, const QString& serviceUuid) const;
    void noteServices(const QDBusObjectPath& path);

    ManagedObjects objects_;
    QList<Change> changes_;
    // Each device's services as BlueZ announced them, kept when the device goes.
    struct Announcement {
        double at;
        QString path;
        QStringList uuids;
    };
    QList<Announcement> announcements_;
};

// The kernel's discovery on each controller, as its management interface tells every listener
// (bluetoothd, btmon, this): each time a discovery became active, which BlueZ's D-Bus objects do
// not show (hci0 stays "Discovering" while bluetoothd starts one discovery after another).
class DiscoveryWatch : public QObject {
    Q_OBJECT
public:
    ~DiscoveryWatch() override;
    // Opens the management interface (root only); "" or why it could not.
    QString open();
    // When discovery became active on controller hciN at or after a time.
    QList<double> startsSince(double since, int index) const;

private:
    void read();

    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct Start {
        double at;
        int index;
    };
    QList<Start> starts_;
};

// The client app's side: its service with the out, in and realtime characteristics, and an
// advertisement of that service. Every call BlueZ makes on it goes to the log.
//
// As the app does, it sends its description when a central subscribes, and only then: when in and
// realtime become both subscribed, one description on in. The subscriptions are the central's CCC
// writes, which BlueZ turns into StartNotify here; BlueZ keeps them for a bonded central only, and
// ends them (StopNotify) when an unbonded one's link goes down, so each link of the program's (which
// does not pair) starts with none, and a central that subscribes once on it gets one description.
class StandInClient : public QDBusVirtualObject {
public:
    enum Characteristic { Out, In, Realtime };
    // A description the client sent: when, and where what the central wrote on out stood then.
    struct Description {
        double at;
        qsizetype mark;
    };

    explicit StandInClient(const QString& logPath);
    ~StandInClient() override;

    // On the adapter ("/org/bluez/hciN"); "" or the error.
    QString registerService(const QString& adapter);
    QString advertise(const QString& adapter);
    QString stopAdvertising(const QString& adapter);

    // A message as the app sends it: in notifications of at most 20 bytes (the smallest link's),
    // the last ending with the marker "||", which is never split.
    void send(Characteristic characteristic, const QByteArray& message);
    bool notifying(Characteristic characteristic) const { return notifying_[characteristic]; }
    bool subscribed() const { return notifying_[In] && notifying_[Realtime]; }
    // What it sends on in when the central subscribes; nothing until this is set.
    void describeOnSubscription(const QByteArray& description) { description_ = description; }
    const QList<Description>& descriptions() const { return descriptions_; }
    // What the central wrote on out since a mark, as whole messages (without their marker).
    qsizetype mark() const { return written_.size(); }
    QList<QByteArray> messagesSince(qsizetype mark) const;
    void log(const QString& line);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    ManagedObjects objects() const;
    QVariantMap properties(const QString& path, const QString& interface) const;
    int characteristicAt(const QString& path) const;
    QString callAdvertisingManager(const QString& adapter, const QString& method);

    QFile log_;
    std::array<bool, 3> notifying_{};
    QByteArray written_;
    QByteArray description_;
    QList<Description> descriptions_;
};

}  // namespace realstack
