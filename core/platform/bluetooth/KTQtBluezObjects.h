#pragma once
// BlueZ's D-Bus objects as its object manager lists them (GetManagedObjects), for what the Qt
// Bluetooth backend needs from BlueZ and Qt does not tell: the adapters, and a device's GATT
// characteristics.

#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

namespace KTQtBluezObjects {

inline const QString kService = QStringLiteral("org.bluez");
inline const QString kAdapterInterface = QStringLiteral("org.bluez.Adapter1");
inline const QString kDeviceInterface = QStringLiteral("org.bluez.Device1");
inline const QString kCharacteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
inline const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");

// The call that lists them all.
QDBusMessage managedObjectsCall();

// Calls fn for each interface of each object in a GetManagedObjects reply (a{oa{sa{sv}}}), with
// that interface's properties; never for an error or any other reply.
void forEachInterface(
    const QDBusMessage& reply,
    const std::function<void(const QString& path, const QString& interface, const QVariantMap& properties)>& fn);

}  // namespace KTQtBluezObjects
