#pragma once
// A transport for tests of the shared client handling: it accepts the clients the test names, as
// the hub would, and sends through the process's transmission manager.

#include "KTCentralConnectionTypeManager.h"

#include <QSet>

#include <memory>

class VXClient;

namespace velmora::test {

class TestTransport : public KTCentralConnectionTypeManager {
public:
    TestTransport();
    void accept(const std::shared_ptr<VXClient>& client) { accepted_.insert(client.get()); }

private:
    QSet<const VXClient*> accepted_;
};

}  // namespace velmora::test
