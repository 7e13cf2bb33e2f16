#pragma once
// A client whose messages a test transport handles, with the MIDI engine on the memory backend.

#include "ClientMessageFixtures.h"
#include "MemoryMidiBackend.h"
#include "TestTransport.h"
#include "VXClient.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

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
