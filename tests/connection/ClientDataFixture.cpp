#include "ClientDataFixture.h"

#include "KTConnectionTypeConfiguration.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "VXUSBClient.h"

#include <QCoreApplication>

namespace velmora::test {

void deliverPostedCalls()
{
    // Each pass of the loop hands on what the previous one left (the container changes, the
    // notification queue's flush); none waits for anything.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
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
