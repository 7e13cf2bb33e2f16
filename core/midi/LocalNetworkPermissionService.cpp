/*
 * Opens one UDP connection per stored address and sends a probe datagram on each that reaches the
 * waiting state; the static helpers pick those addresses from an interface list. Connections live
 * in connections_ until the destructor cancels them.
 */
#include "LocalNetworkPermissionService.h"

#include "KTLog.h"

#include <QPointer>

#include <algorithm>

namespace {

const QByteArray kProbeDatagram = QByteArrayLiteral("Hello Cruel World!");

}  // namespace

// The system's interfaces are read once, here; later changes need setInterfaces.
LocalNetworkPermissionService::LocalNetworkPermissionService() : interfaces_(localIPv4Addresses())
{
}

LocalNetworkPermissionService::LocalNetworkPermissionService(const QStringList& interfaces) : interfaces_(interfaces)
{
}

LocalNetworkPermissionService::~LocalNetworkPermissionService()
{
    for (const std::shared_ptr<KTDatagramConnection>& connection : std::as_const(connections_))
        connection->cancel();
}

void LocalNetworkPermissionService::requestLocalNetworkAccess()
{
    for (const QString& address : std::as_const(interfaces_)) {
        // Each call appends a new connection per address; connections from earlier calls are kept,
        // not replaced.
        std::shared_ptr<KTDatagramConnection> connection = KTDatagramConnection::make(address, kPort);
        std::weak_ptr<KTDatagramConnection> weakConnection = connection;
        // The callback holds only a QPointer and a weak pointer, so it keeps neither the service
        // nor the connection alive and does nothing once the service is destroyed.
        connection->start([service = QPointer<LocalNetworkPermissionService>(this),
                           weakConnection](KTDatagramConnection::State state) {
            if (service)
                service->handleConnectionState(weakConnection, state);
        });
        connections_.append(std::move(connection));
    }
}

void LocalNetworkPermissionService::handleConnectionState(const std::weak_ptr<KTDatagramConnection>& connection,
                                                          KTDatagramConnection::State state)
{
    // Only the waiting state triggers a send; every other state is ignored.
    if (state != KTDatagramConnection::State::waiting)
        return;
    if (const std::shared_ptr<KTDatagramConnection> alive = connection.lock())
        alive->send(kProbeDatagram);
}

QStringList LocalNetworkPermissionService::ethernetInterfaceNames(
    const std::optional<QList<KTNetworkInterfaceAddress>>& list)
{
    QStringList names;
    if (!list)
        return names;
    for (const KTNetworkInterfaceAddress& entry : *list) {
        if (entry.family == KTNetworkInterfaceAddress::Family::link && entry.ethernet)
            names.append(entry.name);
    }
    return names;
}

QStringList LocalNetworkPermissionService::ethernetInterfaceNames()
{
    return ethernetInterfaceNames(KTNetworkInterfaces::systemAddresses());
}

QStringList LocalNetworkPermissionService::localIPv4Addresses(const std::optional<QList<KTNetworkInterfaceAddress>>& list)
{
    QStringList names = ethernetInterfaceNames(list);
    // Deduplication and sorting shape only the log line and the name lookup; the addresses below
    // keep list order. Names en1, en0, en1 log as Interfaces: ["en0", "en1"].
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    QStringList quoted;
    for (const QString& name : std::as_const(names))
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    KTLog::standardOutput(QStringLiteral("Interfaces: [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']'));

    QStringList addresses;
    // An unreadable list still logs "Interfaces: []" before returning empty.
    if (!list)
        return addresses;
    for (const KTNetworkInterfaceAddress& entry : *list) {
        // Whether an interface is Ethernet-type comes from its link entries, matched here by name;
        // IPv4 entries without an address are skipped.
        if (entry.family != KTNetworkInterfaceAddress::Family::ipv4 || !names.contains(entry.name) || !entry.address)
            continue;
        KTLog::standardOutput(QStringLiteral("Address: ") + *entry.address);
        addresses.append(*entry.address);
    }
    return addresses;
}

QStringList LocalNetworkPermissionService::localIPv4Addresses()
{
    return localIPv4Addresses(KTNetworkInterfaces::systemAddresses());
}
