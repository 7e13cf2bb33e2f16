#pragma once
// The system's network interface list (getifaddrs), reduced to what the local-network probe reads:
// which interfaces are Ethernet-type (wired, and Wi-Fi, which presents itself as Ethernet) and
// their IPv4 addresses in numeric form.

#include <QList>
#include <QString>

#include <optional>

struct KTNetworkInterfaceAddress {
    enum class Family { link, ipv4, other };

    QString name;
    Family family = Family::other;
    // For a link entry: the interface's hardware type is Ethernet.
    bool ethernet = false;
    // For an IPv4 entry: the address in numeric form; nothing when it could not be formatted.
    std::optional<QString> address;
};

namespace KTNetworkInterfaces {

// Every entry of the list in the system's order; nothing when the list cannot be read.
std::optional<QList<KTNetworkInterfaceAddress>> systemAddresses();

}  // namespace KTNetworkInterfaces
