#include "KTQtBluezObjects.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

QDBusMessage KTQtBluezObjects::managedObjectsCall()
{
    return QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects"));
}

// Read by hand, with no D-Bus meta-type registered for the reply's nested maps: Qt Bluetooth names
// QMap<QString, QVariantMap> "InterfaceList" in the signal its discovery agent takes BlueZ's
// InterfacesAdded through, and Qt finds that parameter type by that name. The name is registered
// only when Qt Bluetooth is the first to register the type; had this process done so before, the
// agent's signal would stay unconnected, without a word, and a scan would report only the devices
// BlueZ already listed when it began.
void KTQtBluezObjects::forEachInterface(
    const QDBusMessage& reply,
    const std::function<void(const QString& path, const QString& interface, const QVariantMap& properties)>& fn)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().first().canConvert<QDBusArgument>())
        return;
    const QDBusArgument objects = reply.arguments().first().value<QDBusArgument>();
    if (objects.currentSignature() != QLatin1String("a{oa{sa{sv}}}"))
        return;
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        objects.beginMapEntry();
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            QString interface;
            QVariantMap properties;
            objects.beginMapEntry();
            objects >> interface >> properties;
            objects.endMapEntry();
            fn(path.path(), interface, properties);
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();
}
