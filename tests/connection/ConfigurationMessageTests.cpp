// Configuration and change messages of a client.

#include "ClientDataFixture.h"
#include "KTEncodedConfiguration.h"
#include "KTInputLimits.h"
#include "KTLogCapture.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "TestSupport.h"
#include "ZipUtils.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

using ConfigurationMessage = ClientDataTest;

// Follows a configuration down to the first range container of the first MIDI axis of data wrapper
// 1. It expects the shape that oneControlConfiguration builds and checks nothing on the way down.
std::shared_ptr<KTMidiRangeContainer> containerOf(const std::shared_ptr<KTEncodedConfiguration>& configuration)
{
    return configuration->dataWrapperWithNumericID(1)->midiAxis().first()->rangeContainers().first();
}

// The same one-control configuration goes in as plain JSON with controller 7 and gzip-compressed
// with controller 8, so the MIDI sent after a range packet shows which of the two is in use.
TEST_F(ConfigurationMessage, PlainAndGzipConfigurationsAreTaken)
{
    const QByteArray plain = oneControlConfiguration({7});
    const QByteArray gzip = ZipUtils::gzipDeflate(oneControlConfiguration({8})).value();
    // Each pair holds the sync data and the control change expected when control 1 moves to 511.
    // Its second byte is the controller that was given to oneControlConfiguration.
    for (const auto& [data, midi] : {std::pair{plain, hex("B0 07 7F")}, std::pair{gzip, hex("B0 08 7F")}}) {
        transport.didReceiveSyncData(data, client);
        ASSERT_NE(client->configuration(), nullptr);
        transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
        // Sent MIDI only shows up once posted calls have run, so takeSent comes after
        // deliverPostedCalls.
        deliverPostedCalls();
        EXPECT_EQ(takeSent(), QList<QByteArray>{midi});
    }
    EXPECT_TRUE(transport.didSyncSceneData());
    EXPECT_TRUE(transport.didRegisterValueChangeObservers());
}

// A first configuration is installed. Each refused input below must leave that very shared pointer
// in place, and the last range packet shows controller 7 still driving the output.
TEST_F(ConfigurationMessage, RefusedDataKeepsThePreviousConfiguration)
{
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    const auto previous = client->configuration();

    QByteArray damagedGzip = ZipUtils::gzipDeflate(oneControlConfiguration({9})).value();
    // Cutting the compressed bytes in half leaves data that starts like gzip but cannot be
    // inflated.
    damagedGzip.truncate(damagedGzip.size() / 2);
    QByteArray oversized = oneControlConfiguration({9});
    // A padding string of kMaxFramePayload bytes goes in after the first byte. The text stays JSON
    // but its size passes the limit, so the refusal comes from the size and not from parsing.
    oversized.insert(1, QByteArray("\"padding\":\"") + QByteArray(KTInputLimits::kMaxFramePayload, 'x') + "\",");
    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        {"not JSON", "{\"dataWrappers\": ["},
        {"top level a list", "[{\"dataWrappers\": []}]"},
        {"top level a number", "5"},
        {"damaged gzip", damagedGzip},
        {"gzip magic and garbage", hex("1F 8B 08 00 DE AD BE EF")},
        {"over the message limit", oversized},
    };
    // The capture covers the whole loop, so the parse error line can be checked after all six
    // cases.
    KTLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport.didReceiveSyncData(c.data, client);
        EXPECT_EQ(client->configuration(), previous);
    }
    // One line a second: a peer can repeat it.
    EXPECT_TRUE(log.systemContains(QStringLiteral("sync parse error")));
    transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
    deliverPostedCalls();
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("B0 07 7F")});
}

// A 30 transition time at the top point makes the move onto it start a sequence on the range
// container. Replacing the configuration must clear that sequence, and so must disconnecting the
// client.
TEST_F(ConfigurationMessage, ReplacedConfigurationStopsItsTransitions)
{
    ContainerShape gliding;
    gliding.transitionTimeAtTop = 30.0;
    transport.didReceiveSyncData(oneControlConfiguration(gliding), client);
    const auto first = client->configuration();
    transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
    ASSERT_FALSE(containerOf(first)->sequences().isEmpty()) << "the move onto the top point glides";

    // The same configuration is sent again. The old object, still held through first, must have no
    // sequences left once it is replaced.
    transport.didReceiveSyncData(oneControlConfiguration(gliding), client);
    EXPECT_TRUE(containerOf(first)->sequences().isEmpty());

    const auto second = client->configuration();
    transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
    ASSERT_FALSE(containerOf(second)->sequences().isEmpty());
    KTCentralConnectionTypeManager::clientDidDisconnect(client);
    EXPECT_TRUE(containerOf(second)->sequences().isEmpty()) << "a client that is gone stops its transitions";
}

TEST_F(ConfigurationMessage, ChangeCommandsEditTheConfiguration)
{
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    // Builds one change with changeType 2 that carries a single wrapper dictionary: wrapper id,
    // with one container that sends the given controller.
    const auto add = [](quint64 id, quint64 controller) {
        return QJsonDocument(QJsonObject::fromVariantMap(
                                 {{QStringLiteral("changeType"), 2},
                                  {QStringLiteral("changedDataWrapper"),
                                   QVariantList{wrapperDictionary(id, {containerDictionary({controller})})}}}))
            .toJson();
    };
    transport.didReceiveChangeData(add(2, 30), client);
    transport.didReceiveChangeData("not json", client);
    transport.didReceiveChangeData("[1]", client);
    // The original wrapper plus wrapper 2; the two malformed changes sent after the add added
    // nothing and removed nothing.
    ASSERT_EQ(client->configuration()->dataWrappers().size(), 2);
    transport.didReceiveRangeData(rangePacket({{2, 511}}), client);
    deliverPostedCalls();
    // Controller 30 is 0x1E, the second byte expected from the added wrapper.
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("B0 1E 7F")});
}

// An empty payload is logged and dropped. A well-formed change that arrives before any sync data
// leaves the client without a configuration.
TEST_F(ConfigurationMessage, ChangeWithoutPayloadOrConfigurationIsIgnored)
{
    KTLogCapture log;
    transport.didReceiveChangeData(QByteArray(), client);
    EXPECT_TRUE(log.systemContains(QStringLiteral("error should not receive nil data")));
    transport.didReceiveChangeData("{\"changeType\": 2, \"changedDataWrapper\": []}", client);
    EXPECT_EQ(client->configuration(), nullptr);
}

}  // namespace
