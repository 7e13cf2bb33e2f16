/*
 * Its client test admits only clients passed to accept, and it sends through the process's shared
 * transmission manager.
 */
#include "TestTransport.h"

#include "KTCentralTransmissionManager.h"

namespace velmora::test {

TestTransport::TestTransport()
{
    setAcceptedClientTest([this](const std::shared_ptr<VXClient>& client) { return accepted_.contains(client.get()); });
    setTransmissionManager(KTCentralTransmissionManager::sharedInstance());
}

}  // namespace velmora::test
