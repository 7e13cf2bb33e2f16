/*
 * Each of the three delegate overrides appends to calls, in event order. clientsOf and count read
 * them back by tag, so a test checks how often an event came and for which clients.
 */
#pragma once
// Writes down every USB client event the connection hub tells the application.

#include "KTCentralConnectionManagerUSBDelegate.h"

#include <QList>
#include <QString>

#include <memory>

namespace velmora::test {

class RecordingHubDelegate : public KTCentralConnectionManagerUSBDelegate {
public:
    struct Call {
        QString method;  // "connected", "refused" or "disconnected"
        std::shared_ptr<VXUSBClient> client;
    };

    QList<Call> calls;

    QList<std::shared_ptr<VXUSBClient>> clientsOf(const QString& method) const;
    // Rescans the whole list on every call; a tag that was never recorded gives 0.
    qsizetype count(const QString& method) const { return clientsOf(method).size(); }

    void didConnectToUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>& client) override;
    void didRefuseToConnectUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>& client) override;
    void didDisconnectFromUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>& client) override;
};

}  // namespace velmora::test
