#pragma once
// Feeding client messages to KTCentralConnectionTypeManager as a transport does, with the MIDI
// engine on the memory backend.

#include "KTCentralConnectionTypeManager.h"
#include "MemoryMidiBackend.h"
#include "VXClient.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>


namespace velmora::test {

// A transport: accepts the clients the test lists, as the hub would.
class TestTransport : public KTCentralConnectionTypeManager {
public:
    TestTransport();
    void accept(const std::shared_ptr<VXClient>& client) { accepted_.insert(client.get()); }

private:
    QSet<const VXClient*> accepted_;
};

// One range container of a control: the default is the linear control change 7 on channel 0 from
// 0.0 -> 0 to 1.0 -> 127.
struct ContainerSpec {
    quint64 controllerNumber = 7;
    quint64 channel = 0;
    quint64 signalType = 0;
    QList<std::pair<double, quint64>> points{{0.0, 0}, {1.0, 127}};
    // Transition time of the point at 1.0 (the move onto it glides).
    double transitionTimeAtTop = 0.0;
};

QVariantMap containerDictionary(const ContainerSpec& spec);
// A control (data wrapper) with one axis holding the containers.
QVariantMap wrapperDictionary(quint64 numericID, const QList<QVariantMap>& containers, qint64 broadcastPolicy = 0);
QByteArray configurationJSON(const QList<QVariantMap>& wrappers);
// The usual fixture: control 1 with the default container.
QByteArray oneControlConfiguration(const ContainerSpec& spec = {});
// A range packet of one value per (numeric ID, wire position 0..511) pair, axis 0.
QByteArray rangePacket(const QList<std::pair<quint64, int>>& values);

// Runs the main loop's posted calls until none is left: the containers' change notifications are
// delivered and their MIDI sent. No waiting on time.
void deliverPostedCalls();

class ClientDataTest : public ::testing::Test {
protected:
    ClientDataTest();
    ~ClientDataTest() override;

    // The messages sent to the virtual source since the last call.
    QList<QByteArray> takeSent();

    MemoryMidiBackend midi;
    std::shared_ptr<VXClient> client;
    TestTransport transport;
};

}  // namespace velmora::test
