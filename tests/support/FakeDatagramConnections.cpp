/*
 * Swaps in a maker of fakes while this object lives and clears it again when it goes.
 */
#include "FakeDatagramConnections.h"

namespace velmora::test {

FakeDatagramConnections::FakeDatagramConnections()
    : made_(std::make_shared<QList<std::shared_ptr<FakeDatagramConnection>>>())
{
    // The lambda holds its own reference to the list, so every connection it makes stays reachable
    // from here.
    KTDatagramConnection::setMakerForTesting([made = made_](const QString& host, std::uint16_t port) {
        auto connection = std::make_shared<FakeDatagramConnection>(host, port);
        made->append(connection);
        return connection;
    });
}

FakeDatagramConnections::~FakeDatagramConnections()
{
    KTDatagramConnection::setMakerForTesting({});
}

}  // namespace velmora::test
