/*
 * Walks the getifaddrs list once and copies each entry's name. Packet entries are marked as link
 * entries with their hardware type, IPv4 entries get a numeric address, and every other entry
 * stays other. The result holds only Qt strings, so the system list is freed before returning.
 */
#include "KTNetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

namespace KTNetworkInterfaces {

std::optional<QList<KTNetworkInterfaceAddress>> systemAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    QList<KTNetworkInterfaceAddress> entries;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        KTNetworkInterfaceAddress address;
        address.name = QString::fromLocal8Bit(entry->ifa_name);
        // ifa_addr can be null for an interface without an address; such an entry is still kept,
        // as other.
        const sockaddr* socketAddress = entry->ifa_addr;
        if (socketAddress && socketAddress->sa_family == AF_PACKET) {
            address.family = KTNetworkInterfaceAddress::Family::link;
            address.ethernet = reinterpret_cast<const sockaddr_ll*>(socketAddress)->sll_hatype == ARPHRD_ETHER;
        } else if (socketAddress && socketAddress->sa_family == AF_INET) {
            address.family = KTNetworkInterfaceAddress::Family::ipv4;
            char host[NI_MAXHOST];
            // NI_NUMERICHOST formats without a name lookup; on failure the address stays empty.
            if (getnameinfo(socketAddress, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                            NI_NUMERICHOST | NI_NUMERICSERV) == 0)
                address.address = QString::fromLatin1(host);
        }
        entries.append(address);
    }
    // Freed only after everything is copied, because the entries point into this list.
    freeifaddrs(list);
    return entries;
}

}  // namespace KTNetworkInterfaces
