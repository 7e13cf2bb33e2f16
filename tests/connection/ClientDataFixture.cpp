#include "ClientDataFixture.h"

#include "KTConnectionTypeConfiguration.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "VXUSBClient.h"

#include <QCoreApplication>

namespace velmora::test {

void deliverPostedCalls()
{
    // Each round delivers what the previous one posted (a position's notification, the queue's flush).
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents();
}

ClientDataTest::ClientDataTest() : client(std::make_shared<VXUSBClient>())
{
    KTLogRateLimiter::resetAllForTesting();
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration);
    transport.accept(client);
}

ClientDataTest::~ClientDataTest()
{
    transport.clientDidDisconnect(client);
    deliverPostedCalls();
    KTMIDIManager::setShared(nullptr);
}

QList<QByteArray> ClientDataTest::takeSent()
{
    const QList<QByteArray> sent = midi.sentBytes();
    midi.clearMessages();
    return sent;
}

}  // namespace velmora::test
