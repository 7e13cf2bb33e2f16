/*
 * Records each delegate callback as a Call tagged with a short word and the client, ignoring the
 * manager argument; clientsOf filters the list by tag.
 */
#include "RecordingHubDelegate.h"

namespace velmora::test {

// Keeps the order of events; a client with two matching events appears twice.
QList<std::shared_ptr<VXUSBClient>> RecordingHubDelegate::clientsOf(const QString& method) const
{
    QList<std::shared_ptr<VXUSBClient>> clients;
    for (const Call& call : calls) {
        if (call.method == method)
            clients.append(call.client);
    }
    return clients;
}

void RecordingHubDelegate::didConnectToUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>& client)
{
    calls.append({QStringLiteral("connected"), client});
}

void RecordingHubDelegate::didRefuseToConnectUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>& client)
{
    calls.append({QStringLiteral("refused"), client});
}

void RecordingHubDelegate::didDisconnectFromUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>& client)
{
    calls.append({QStringLiteral("disconnected"), client});
}

}  // namespace velmora::test
