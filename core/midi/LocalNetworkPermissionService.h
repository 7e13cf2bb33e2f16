#pragma once
// The local-network probe of the MIDI engine's full mode: it opens a UDP connection to port 12345
// of every IPv4 address of the machine's Ethernet-type interfaces, and sends a short datagram on
// each that reports it has no path yet, so that a system that guards the local network asks the
// user for access. Linux asks nothing: its connections (KTDatagramConnection) refuse every host
// but loop-back ones, so the probe sends nothing off the machine.
//
// Freeing the service cancels every connection it opened. Main thread only.

#include "KTDatagramConnection.h"
#include "KTNetworkInterfaces.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class LocalNetworkPermissionService : public QObject {
public:
    // interfaces = localIPv4Addresses().
    LocalNetworkPermissionService();
    explicit LocalNetworkPermissionService(const QStringList& interfaces);
    ~LocalNetworkPermissionService() override;

    std::uint16_t port() const { return kPort; }
    QStringList interfaces() const { return interfaces_; }
    void setInterfaces(const QStringList& interfaces) { interfaces_ = interfaces; }
    // Every connection opened, in opening order.
    const QList<std::shared_ptr<KTDatagramConnection>>& connections() const { return connections_; }
    void setConnections(const QList<std::shared_ptr<KTDatagramConnection>>& connections) { connections_ = connections; }

    // Opens and starts one connection per address of interfaces.
    void requestLocalNetworkAccess();

    // The names of the Ethernet-type interfaces of the list (the system's when none is given);
    // empty when the list cannot be read.
    static QStringList ethernetInterfaceNames(const std::optional<QList<KTNetworkInterfaceAddress>>& list);
    static QStringList ethernetInterfaceNames();
    // The numeric IPv4 addresses of those interfaces, in list order; prints "Interfaces: " with the
    // names and "Address: " with each address.
    static QStringList localIPv4Addresses(const std::optional<QList<KTNetworkInterfaceAddress>>& list);
    static QStringList localIPv4Addresses();

    static constexpr std::uint16_t kPort = 12345;

private:
    void handleConnectionState(const std::weak_ptr<KTDatagramConnection>& connection, KTDatagramConnection::State state);

    QStringList interfaces_;
    QList<std::shared_ptr<KTDatagramConnection>> connections_;
};
