/*
 * Connects a test to the real BlueZ daemon over the system D-Bus and to the kernel's Bluetooth
 * management socket. BluezObjects keeps a local copy of BlueZ's object tree, built from
 * GetManagedObjects plus the ObjectManager and PropertiesChanged signals, and timestamps each
 * property change and each UUID list it sees. DiscoveryWatch reads raw management events and
 * records when discovery started on each controller. StandInClient exports a GATT service with
 * three characteristics and an advertisement under one D-Bus subtree, answers BlueZ's calls on
 * them in handleMessage, sends "||"-terminated messages as notifications and gathers what the
 * central writes. registerBluezTypes must run before any of the map types here are demarshalled.
 */
#include "Bluez.h"

#include "BluetoothClientService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCall>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace realstack {

namespace {

const QString kBluez = QStringLiteral("org.bluez");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kGattService = QStringLiteral("org.bluez.GattService1");
const QString kGattCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");
const QString kAdvertisement = QStringLiteral("org.bluez.LEAdvertisement1");

const QString kRoot = QStringLiteral("/velmora/realstack");
// All exported objects sit under kRoot, so one SubPath registration routes every call below it to
// handleMessage.
const QString kServicePath = kRoot + QStringLiteral("/service0");
const QString kAdvertisementPath = kRoot + QStringLiteral("/advertisement0");
// In the order of StandInClient::Characteristic.
const QStringList kCharacteristicNames{QStringLiteral("out"), QStringLiteral("in"), QStringLiteral("realtime")};
// BlueZ reports and compares UUIDs in lower case, so the shared constants are lowered to match.
const QStringList kCharacteristicUuids{velmora::test::kOutText.toLower(), velmora::test::kInText.toLower(),
                                       velmora::test::kRealtimeText.toLower()};
// Only the out characteristic (index 0) accepts writes, of either kind; in and realtime only
// notify.
const QList<QStringList> kCharacteristicFlags{
    {QStringLiteral("notify"), QStringLiteral("write-without-response"), QStringLiteral("write")},
    {QStringLiteral("notify")},
    {QStringLiteral("notify")}};
// Each notification carries at most this many bytes, so longer messages are split across several
// notifications.
constexpr qsizetype kNotificationSize = 20;

// The kernel's Bluetooth management interface: a raw HCI socket bound to no controller on the
// control channel gets every management event, each a header (event code, controller index,
// parameter length; 16 bits each, little-endian) and its parameters.
constexpr int kHciProtocol = 1;
constexpr unsigned short kNoController = 0xffff;
constexpr unsigned short kControlChannel = 3;
// Its parameters: the address types, and 1 when discovery became active, 0 when it ended.
constexpr quint16 kDiscoveringEvent = 0x0013;
// Bytes 0–1 hold the event code, 2–3 the controller index and 4–5 the parameter length; parameters
// start at offset 6.
constexpr qsizetype kEventHeaderSize = 6;
// Mirrors the kernel's HCI socket address layout, so the field order and types must stay as they
// are for bind to read them.
struct HciSocketAddress {
    sa_family_t family;
    unsigned short controller;
    unsigned short channel;
};

QString characteristicPath(int index)
{
    // Index 0 gives ".../service0/char0", and so on; characteristicAt relies on this exact form.
    return kServicePath + QStringLiteral("/char%1").arg(index);
}

QDBusConnection bus()
{
    return QDBusConnection::systemBus();
}

QString describe(const QVariant& value)
{
    // Booleans are shown as on/off so change logs read like "on at +1.25 s"; any other value uses
    // QVariant's string form.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    return value.toString();
}

}  // namespace

void registerBluezTypes()
{
    // Without these registrations qdbus_cast cannot turn the nested a{sa{sv}} and a{oa{sa{sv}}}
    // arguments into the map types.
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
}

QDBusMessage callBluez(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
                       int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBluez, path, interface, method);
    call.setArguments(arguments);
    // The call runs asynchronously so the event loop keeps turning while waiting, which lets this
    // process answer BlueZ's calls back into StandInClient during, say, RegisterApplication.
    QDBusPendingCall pending = bus().asyncCall(call, timeoutMs);
    // The wait allows 5000 ms more than the D-Bus timeout, so the bus's own timeout error normally
    // arrives first.
    waitFor([&] { return pending.isFinished(); }, timeoutMs + 5000, 10);
    // If the call still has not finished, a local Timeout error reply is returned, so callers only
    // ever inspect the reply type.
    return pending.isFinished() ? pending.reply() : call.createErrorReply(QDBusError::Timeout, QStringLiteral("no answer"));
}

bool bluezIsUp()
{
    return bus().isConnected() && bus().interface()->isServiceRegistered(kBluez).value();
}

bool BluezObjects::load()
{
    // The signals are connected before the snapshot is requested, so nothing that happens between
    // the reply being built and its arrival is lost.
    QDBusConnection system = bus();
    system.connect(kBluez, QString(), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                   SLOT(interfacesAdded(QDBusMessage)));
    system.connect(kBluez, QString(), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                   SLOT(interfacesRemoved(QDBusMessage)));
    system.connect(kBluez, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                   SLOT(propertiesChanged(QDBusMessage)));
    const QDBusMessage reply = callBluez(QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects"));
    // Returns false when BlueZ fails to answer or sends no argument; objects_ then keeps whatever
    // the signals have already filled in.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // What the signals told meanwhile is newer than the reply.
    ManagedObjects loaded = qdbus_cast<ManagedObjects>(reply.arguments().first());
    // Each property the signals delivered is written over the snapshot. For example, if Connected
    // changed to true after BlueZ built its reply, the copy keeps true rather than the stale
    // false.
    for (auto object = objects_.cbegin(); object != objects_.cend(); ++object)
        for (auto interface = object.value().cbegin(); interface != object.value().cend(); ++interface)
            for (auto property = interface.value().cbegin(); property != interface.value().cend(); ++property)
                loaded[object.key()][interface.key()][property.key()] = property.value();
    objects_ = loaded;
    return true;
}

QVariant BluezObjects::property(const QString& path, const QString& interface, const QString& name) const
{
    // A missing path, interface or property yields an invalid QVariant, because each value() falls
    // back to an empty default.
    return objects_.value(QDBusObjectPath(path)).value(interface).value(name);
}

QString BluezObjects::connectedDevice(const QString& adapter) const
{
    // Device objects are the children named "dev_…" under the adapter path. The first connected
    // one in path order is returned, or an empty string when none is connected.
    for (auto object = objects_.cbegin(); object != objects_.cend(); ++object)
        if (object.key().path().startsWith(adapter + QStringLiteral("/dev_"))
            && object.value().value(kDevice).value(QStringLiteral("Connected")).toBool())
            return object.key().path();
    return {};
}

bool BluezObjects::offers(const QDBusObjectPath& path, const QString& adapter, const QString& serviceUuid) const
{
    // The UUID comparison ignores case, so an upper-case service UUID still matches BlueZ's
    // lower-case list.
    return path.path().startsWith(adapter + QStringLiteral("/dev_"))
        && property(path.path(), kDevice, QStringLiteral("UUIDs")).toStringList().contains(serviceUuid, Qt::CaseInsensitive);
}

bool BluezObjects::listsDeviceWith(const QString& adapter, const QString& serviceUuid) const
{
    for (auto object = objects_.cbegin(); object != objects_.cend(); ++object)
        if (offers(object.key(), adapter, serviceUuid))
            return true;
    return false;
}

double BluezObjects::announcedSince(double since, const QString& adapter, const QString& serviceUuid) const
{
    // Returns the time of the first recorded announcement at or after since, or -1 if there is
    // none. Announcements are appended as they arrive, so this is normally the earliest one.
    for (const Announcement& announcement : announcements_)
        if (announcement.at >= since && announcement.path.startsWith(adapter + QStringLiteral("/dev_"))
            && announcement.uuids.contains(serviceUuid, Qt::CaseInsensitive))
            return announcement.at;
    return -1;
}

void BluezObjects::noteServices(const QDBusObjectPath& path)
{
    const QVariant uuids = property(path.path(), kDevice, QStringLiteral("UUIDs"));
    // A device added without a UUIDs property records no announcement; a later PropertiesChanged
    // that carries UUIDs will record it instead.
    if (uuids.isValid())
        announcements_.append({now(), path.path(), uuids.toStringList()});
}

QStringList BluezObjects::changesSince(double since, const QString& path, const QString& name) const
{
    QStringList lines;
    for (const Change& change : changes_)
        if (change.at >= since && change.path == path && change.name == name)
            lines.append(QStringLiteral("%1 at +%2 s").arg(describe(change.value)).arg(change.at - since, 0, 'f', 2));
    return lines;
}

void BluezObjects::interfacesAdded(const QDBusMessage& message)
{
    // Malformed signals with fewer than the path and interface-map arguments are ignored.
    if (message.arguments().size() < 2)
        return;
    const auto path = qdbus_cast<QDBusObjectPath>(message.arguments().at(0));
    const InterfaceMap interfaces = qdbus_cast<InterfaceMap>(message.arguments().at(1));
    for (auto interface = interfaces.cbegin(); interface != interfaces.cend(); ++interface)
        objects_[path][interface.key()] = interface.value();
    noteServices(path);
}

void BluezObjects::interfacesRemoved(const QDBusMessage& message)
{
    if (message.arguments().size() < 2)
        return;
    const auto path = qdbus_cast<QDBusObjectPath>(message.arguments().at(0));
    for (const QString& interface : message.arguments().at(1).toStringList())
        objects_[path].remove(interface);
    // An object left with no interfaces is dropped, so the loops over objects_ never meet an empty
    // entry.
    if (objects_.value(path).isEmpty())
        objects_.remove(path);
}

void BluezObjects::propertiesChanged(const QDBusMessage& message)
{
    if (message.arguments().size() < 2)
        return;
    // The signal's path is the changed object's own path, and its arguments are the interface, the
    // changed map and the invalidated names. The invalidated names are not used.
    const QString interface = message.arguments().at(0).toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
    const double at = now();
    for (auto property = changed.cbegin(); property != changed.cend(); ++property) {
        objects_[QDBusObjectPath(message.path())][interface][property.key()] = property.value();
        // Every change is kept in order with one shared timestamp per signal, which is what
        // changesSince filters by.
        changes_.append({at, message.path(), property.key(), property.value()});
    }
    if (interface == kDevice && changed.contains(QStringLiteral("UUIDs")))
        noteServices(QDBusObjectPath(message.path()));
}

DiscoveryWatch::~DiscoveryWatch()
{
    // The notifier is destroyed before the descriptor is closed, so it never watches a closed
    // descriptor.
    notifier_.reset();
    if (socket_ >= 0)
        ::close(socket_);
}

QString DiscoveryWatch::open()
{
    // The socket is non-blocking so that read can drain it until recv fails, without stalling the
    // event loop.
    socket_ = ::socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, kHciProtocol);
    if (socket_ < 0)
        return QStringLiteral("no Bluetooth socket: ") + QString::fromLocal8Bit(std::strerror(errno));
    const HciSocketAddress address{AF_BLUETOOTH, kNoController, kControlChannel};
    // On success the result is an empty string; on failure it is a readable reason that includes
    // strerror's text.
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(socket_);
        // Reset to -1 so the destructor does not close the descriptor a second time.
        socket_ = -1;
        return QStringLiteral("the management channel cannot be opened: ") + error;
    }
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DiscoveryWatch::read);
    return {};
}

void DiscoveryWatch::read()
{
    // One event a datagram; the few longer than this (a device's whole advertising data) are cut,
    // and are not the ones read here.
    std::array<unsigned char, 1024> event{};
    for (;;) {
        // Because the socket is non-blocking, recv returns -1 once no datagram is left, which ends
        // the loop. Each activation therefore empties the queue.
        const ssize_t size = ::recv(socket_, event.data(), event.size(), 0);
        if (size < 0)
            return;
        const auto word = [&](qsizetype at) { return quint16(event[at] | event[at + 1] << 8); };
        // Byte 7 is the second parameter byte, the discovering flag; byte 6, the address types, is
        // skipped. Only starts are kept, and word(2) is the controller index, so hci0 gives index
        // 0.
        if (size >= kEventHeaderSize + 2 && word(0) == kDiscoveringEvent && event[kEventHeaderSize + 1] != 0)
            starts_.append({now(), word(2)});
    }
}

QList<double> DiscoveryWatch::startsSince(double since, int index) const
{
    QList<double> times;
    for (const Start& start : starts_)
        if (start.at >= since && start.index == index)
            times.append(start.at);
    return times;
}

StandInClient::StandInClient(const QString& logPath) : log_(logPath)
{
    // WriteOnly truncates any previous log at this path.
    log_.open(QIODevice::WriteOnly);
}

StandInClient::~StandInClient()
{
    // The whole subtree is unregistered, including the service, characteristic and advertisement
    // paths.
    bus().unregisterObject(kRoot, QDBusConnection::UnregisterTree);
}

void StandInClient::log(const QString& line)
{
    // Each line is flushed at once, so the log is complete even if the test stops abruptly. The
    // time has width 8 with three decimals, such as "[  12.345] text".
    log_.write(QStringLiteral("[%1] %2\n").arg(now(), 8, 'f', 3).arg(line).toUtf8());
    log_.flush();
}

QString StandInClient::registerService(const QString& adapter)
{
    // SubPath makes every path below kRoot reach handleMessage and introspect, so there is no need
    // to register each object separately.
    if (!bus().registerVirtualObject(kRoot, this, QDBusConnection::SubPath))
        return QStringLiteral("could not export its objects: ") + bus().lastError().message();
    // During this call BlueZ calls back with GetManagedObjects on kRoot. That works only because
    // callBluez keeps the event loop running.
    const QDBusMessage reply = callBluez(adapter, QStringLiteral("org.bluez.GattManager1"), QStringLiteral("RegisterApplication"),
                                         {QVariant::fromValue(QDBusObjectPath(kRoot)), QVariantMap()});
    log(QStringLiteral("RegisterApplication on %1: %2")
            .arg(adapter, reply.type() == QDBusMessage::ReplyMessage ? QStringLiteral("done") : reply.errorMessage()));
    // An empty string means success; otherwise the result is "errorName: errorMessage".
    return reply.type() == QDBusMessage::ReplyMessage ? QString()
                                                      : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

QString StandInClient::advertise(const QString& adapter)
{
    return callAdvertisingManager(adapter, QStringLiteral("RegisterAdvertisement"));
}

QString StandInClient::stopAdvertising(const QString& adapter)
{
    return callAdvertisingManager(adapter, QStringLiteral("UnregisterAdvertisement"));
}

QString StandInClient::callAdvertisingManager(const QString& adapter, const QString& method)
{
    QVariantList arguments{QVariant::fromValue(QDBusObjectPath(kAdvertisementPath))};
    // RegisterAdvertisement takes the object path and an options dictionary, while
    // UnregisterAdvertisement takes only the path.
    if (method == QStringLiteral("RegisterAdvertisement"))
        arguments.append(QVariantMap());
    const QDBusMessage reply = callBluez(adapter, QStringLiteral("org.bluez.LEAdvertisingManager1"), method, arguments);
    log(QStringLiteral("%1 on %2: %3")
            .arg(method, adapter, reply.type() == QDBusMessage::ReplyMessage ? QStringLiteral("done") : reply.errorMessage()));
    return reply.type() == QDBusMessage::ReplyMessage ? QString()
                                                      : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

void StandInClient::send(Characteristic characteristic, const QByteArray& message)
{
    QList<QByteArray> notifications;
    // The message is cut into chunks of 20 bytes. For example, 45 bytes give chunks of 20, 20 and
    // 5.
    for (qsizetype at = 0; at < message.size(); at += kNotificationSize)
        notifications.append(message.mid(at, kNotificationSize));
    // The "||" end marker joins the last chunk if it still fits. The 5-byte chunk becomes
    // "xxxxx||". A message of exactly 20 bytes gets "||" as a separate notification, and an empty
    // message sends only "||".
    if (!notifications.isEmpty() && notifications.last().size() + 2 <= kNotificationSize)
        notifications.last() += "||";
    else
        notifications.append(QByteArrayLiteral("||"));
    // BlueZ notifies the subscribed central of each new value.
    for (const QByteArray& value : notifications) {
        QDBusMessage changed =
            QDBusMessage::createSignal(characteristicPath(characteristic), kProperties, QStringLiteral("PropertiesChanged"));
        // A PropertiesChanged on Value with no invalidated names is the signal BlueZ turns into a
        // notification for that characteristic.
        changed << kGattCharacteristic << QVariantMap{{QStringLiteral("Value"), value}} << QStringList();
        bus().send(changed);
    }
}

QList<QByteArray> StandInClient::messagesSince(qsizetype mark) const
{
    QList<QByteArray> messages;
    // mark is a byte offset into written_, such as the size recorded in descriptions_.
    QByteArray rest = written_.mid(mark);
    // Only "||"-terminated messages are returned. With "ab||cd||e" the result is "ab" and "cd",
    // and the unfinished "e" is left out.
    for (qsizetype end = rest.indexOf("||"); end >= 0; end = rest.indexOf("||")) {
        messages.append(rest.left(end));
        rest.remove(0, end + 2);
    }
    return messages;
}

int StandInClient::characteristicAt(const QString& path) const
{
    // The index matches the Characteristic order of kCharacteristicNames; -1 means the path is not
    // a characteristic.
    for (int i = 0; i < 3; ++i)
        if (path == characteristicPath(i))
            return i;
    return -1;
}

ManagedObjects StandInClient::objects() const
{
    // The advertisement is left out here; it is served only through Properties calls on its own
    // path.
    ManagedObjects objects;
    objects[QDBusObjectPath(kServicePath)][kGattService] = properties(kServicePath, kGattService);
    for (int i = 0; i < 3; ++i)
        objects[QDBusObjectPath(characteristicPath(i))][kGattCharacteristic] =
            properties(characteristicPath(i), kGattCharacteristic);
    return objects;
}

QVariantMap StandInClient::properties(const QString& path, const QString& interface) const
{
    if (path == kServicePath && interface == kGattService) {
        QList<QDBusObjectPath> characteristics;
        for (int i = 0; i < 3; ++i)
            characteristics.append(QDBusObjectPath(characteristicPath(i)));
        return {{QStringLiteral("UUID"), velmora::test::kServiceText.toLower()},
                {QStringLiteral("Primary"), true},
                {QStringLiteral("Characteristics"), QVariant::fromValue(characteristics)}};
    }
    // The index selects the UUID and flags. For example, path char1 gives "in" with notify only.
    if (const int index = characteristicAt(path); index >= 0 && interface == kGattCharacteristic) {
        return {{QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(kServicePath))},
                {QStringLiteral("UUID"), kCharacteristicUuids[index]},
                {QStringLiteral("Flags"), kCharacteristicFlags[index]},
                {QStringLiteral("Descriptors"), QVariant::fromValue(QList<QDBusObjectPath>())}};
    }
    if (path == kAdvertisementPath && interface == kAdvertisement) {
        return {{QStringLiteral("Type"), QStringLiteral("peripheral")},
                {QStringLiteral("ServiceUUIDs"), QStringList{velmora::test::kServiceText.toLower()}},
                {QStringLiteral("LocalName"), QStringLiteral("Pad")}};
    }
    // An empty map tells handleMessage that the path has no such interface.
    return {};
}

bool StandInClient::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString path = message.path();
    const QString interface = message.interface();
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if (interface == kObjectManager && member == QStringLiteral("GetManagedObjects") && path == kRoot) {
        log(QStringLiteral("BlueZ reads the service's objects"));
        // A ManagedObjects map is sent so its a{oa{sa{sv}}} signature matches what BlueZ expects
        // from an ObjectManager.
        return connection.send(message.createReply(QVariant::fromValue(objects())));
    }
    if (interface == kProperties && member == QStringLiteral("GetAll") && !arguments.isEmpty()) {
        const QVariantMap all = properties(path, arguments.first().toString());
        // Returning false leaves the call unhandled, so an unknown path or interface does not get
        // an empty property map.
        if (all.isEmpty())
            return false;
        return connection.send(message.createReply(all));
    }
    if (interface == kProperties && member == QStringLiteral("Get") && arguments.size() == 2) {
        const QVariantMap all = properties(path, arguments.first().toString());
        if (!all.contains(arguments.at(1).toString()))
            return false;
        // The value is wrapped in QDBusVariant so the reply's signature is v, as Properties.Get
        // requires.
        return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(arguments.at(1).toString())))));
    }
    const int index = characteristicAt(path);
    if (interface == kGattCharacteristic && index >= 0) {
        const QString name = kCharacteristicNames[index];
        if (member == QStringLiteral("StartNotify") || member == QStringLiteral("StopNotify")) {
            // Subscription state is read before and after the flag changes, so the description is
            // sent only on the call that makes subscribed() turn true.
            const bool wasSubscribed = subscribed();
            notifying_[index] = member == QStringLiteral("StartNotify");
            log(QStringLiteral("%1 on %2").arg(member, name));
            // The reply is sent before any notification, so BlueZ completes StartNotify before the
            // description's values arrive.
            const bool replied = connection.send(message.createReply());
            if (!wasSubscribed && subscribed() && !description_.isEmpty()) {
                // The current size of written_ is recorded with the time, so what the central
                // writes after the description can be found with messagesSince.
                descriptions_.append({now(), written_.size()});
                log(QStringLiteral("subscribed to in and realtime: sends its description on in"));
                send(In, description_);
            }
            return replied;
        } else if (member == QStringLiteral("WriteValue") && !arguments.isEmpty()) {
            const QByteArray value = arguments.first().toByteArray();
            const QVariantMap options = arguments.size() > 1 ? qdbus_cast<QVariantMap>(arguments.at(1)) : QVariantMap();
            log(QStringLiteral("write on %1 (%2): %3")
                    .arg(name, options.value(QStringLiteral("type")).toString(), QString::fromUtf8(value)));
            // Only writes on out are gathered; writes on the other characteristics are logged and
            // then acknowledged.
            if (index == Out)
                written_ += value;
        } else if (member == QStringLiteral("ReadValue")) {
            // Reads always return an empty value.
            return connection.send(message.createReply(QByteArray()));
        } else {
            return false;
        }
        // WriteValue and the rest of this branch end in an empty method return.
        return connection.send(message.createReply());
    }
    if (interface == kAdvertisement && member == QStringLiteral("Release")) {
        log(QStringLiteral("BlueZ released the advertisement"));
        return connection.send(message.createReply());
    }
    return false;
}

QString StandInClient::introspect(const QString& path) const
{
    // The root describes only its ObjectManager method and names its two child nodes;
    // characteristic and advertisement paths return empty text.
    if (path == kRoot)
        return QStringLiteral("<interface name=\"org.freedesktop.DBus.ObjectManager\"><method name=\"GetManagedObjects\">"
                              "<arg type=\"a{oa{sa{sv}}}\" direction=\"out\"/></method></interface>"
                              "<node name=\"service0\"/><node name=\"advertisement0\"/>");
    // The service node lists its three characteristic children, char0 to char2, matching
    // characteristicPath.
    if (path == kServicePath)
        return QStringLiteral("<node name=\"char0\"/><node name=\"char1\"/><node name=\"char2\"/>");
    return {};
}

}  // namespace realstack
