// Range packets through the shared client handling to MIDI bytes at the virtual source.

#include "ClientDataFixture.h"
#include "KTEncodedConfiguration.h"
#include "KTLogCapture.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "TestSupport.h"
#include "VXUSBClient.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Looks up the wrapper by its numeric ID in the client's current configuration and returns the
// first range container of its first MIDI axis. Callers need a configuration that has that wrapper
// with at least one axis and one container, since no step checks for empty lists.
std::shared_ptr<KTMidiRangeContainer> firstContainer(const std::shared_ptr<VXClient>& client, quint64 numericID = 1)
{
    const auto wrapper = client->configuration()->dataWrapperWithNumericID(numericID);
    return wrapper->midiAxis().first()->rangeContainers().first();
}

using RangeData = ClientDataTest;

TEST_F(RangeData, PacketsOfTheFixtureControlBecomeControlChanges)
{
    // Each packet below has command type 1 and one value for wrapper 1, axis 0. Only the position
    // bytes differ.
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    struct Case {
        const char* packet;
        const char* midi;
    };
    // 0x81 0xFF is the top position 511 (1.0); 0x81 0x00 is 256/511, which maps to 63.6 and
    // rounds to 64; 0x01 0x00 is position 0.
    const Case cases[] = {
        {"01 01 00 81 FF", "B0 07 7F"},
        {"01 01 00 81 00", "B0 07 40"},
        {"01 01 00 01 00", "B0 07 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        transport.didReceiveRangeData(hex(c.packet), client);
        // Posted calls run first, and takeSent then empties what went out, so each case compares
        // only its own bytes.
        deliverPostedCalls();
        EXPECT_EQ(takeSent(), QList<QByteArray>{hex(c.midi)});
    }
}

TEST_F(RangeData, EachSignalTypeSendsItsMessage)
{
    struct Case {
        const char* name;
        // A shape lists the control number, channel, signal type and optional points that map
        // position to value. Going by the cases, type 0 is control change, 1 note on, 2 program
        // change and 3 pitch bend, while 4 matches none.
        ContainerShape shape;
        // Wire positions run from 0 to 511. Each pair passed to rangePacket is a wrapper ID and a
        // position.
        int wirePosition;
        QList<QByteArray> midi;
    };
    // For the pitch bend centre, 256/511 of the way to 16352 is exactly 8192, sent LSB first as 00
    // and then MSB 40. A first value of 266 splits as 2 × 128 + 10, which gives 0A 02. Channel 256
    // clamps to 15 (F) and note 300 to 127.
    const Case cases[] = {
        {"control change", {7, 0, 0}, 511, {hex("B0 07 7F")}},
        {"note on: number as note, value as velocity", {60, 2, 1}, 511, {hex("92 3C 7F")}},
        {"note on with velocity 0 stays a note on", {60, 2, 1}, 0, {hex("92 3C 00")}},
        {"program change: the number is the program", {5, 1, 2}, 256, {hex("C1 05")}},
        {"pitch bend", {0, 0, 3, {{0.0, 0}, {1.0, 16383}}}, 511, {hex("E0 7F 7F")}},
        {"pitch bend centre", {0, 3, 3, {{0.0, 0}, {1.0, 16352}}}, 256, {hex("E3 00 40")}},
        {"a first pitch bend of 266 is sent", {0, 0, 3, {{0.0, 266}, {1.0, 266}}}, 511, {hex("E0 0A 02")}},
        {"a value above 8 bits saturates, never wraps", {7, 0, 0, {{0.0, 0}, {1.0, 300}}}, 511, {hex("B0 07 7F")}},
        {"a channel above 8 bits saturates, never wraps", {7, 256, 0}, 511, {hex("BF 07 7F")}},
        {"a note above 8 bits saturates", {300, 0, 1}, 511, {hex("90 7F 7F")}},
        {"an unknown signal type sends nothing", {7, 0, 4}, 511, {}},
        {"no points: no value, nothing sent", {7, 0, 0, {}}, 511, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case syncs a fresh configuration, so no last value from an earlier case can hold
        // back this case's message.
        transport.didReceiveSyncData(oneControlConfiguration(c.shape), client);
        transport.didReceiveRangeData(rangePacket({{1, c.wirePosition}}), client);
        deliverPostedCalls();
        EXPECT_EQ(takeSent(), c.midi);
    }
}

TEST_F(RangeData, PitchBendAbove14BitsIsClampedLoggedAndRecordedUnclamped)
{
    KTLogCapture log;
    transport.didReceiveSyncData(oneControlConfiguration({0, 0, 3, {{0.0, 0}, {1.0, 20000}}}), client);
    transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
    deliverPostedCalls();
    // 20000 exceeds the 14-bit top of 16383, so the bytes carry 7F 7F while the container keeps
    // 20000 as its last broadcast value.
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("E0 7F 7F")});
    EXPECT_TRUE(log.systemContains(QStringLiteral("pitch bend value 20000 out of range, clamped to 16383")));
    EXPECT_EQ(firstContainer(client)->lastValueBroadcasted(), 20000u);
}

TEST_F(RangeData, PositionWithoutValueLeavesTheLastValueAlone)
{
    // The point at 1.0 is disabled: that exact position has no value.
    QVariantMap container = containerDictionary({});
    // QVariantList and QVariantMap are values, so the edited point and list must each be written
    // back into the container.
    QVariantList values = container.value(QStringLiteral("values")).toList();
    QVariantMap top = values[1].toMap();
    top.insert(QStringLiteral("isEnabled"), false);
    values[1] = top;
    container.insert(QStringLiteral("values"), values);
    transport.didReceiveSyncData(configurationJSON({wrapperDictionary(1, {container})}), client);

    // A move to 0 first sets a last value of 0 that the next move is checked against.
    transport.didReceiveRangeData(rangePacket({{1, 0}}), client);
    deliverPostedCalls();
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("B0 07 00")});
    // Position 511 lands exactly on the disabled point, which gives no value at all.
    transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
    deliverPostedCalls();
    EXPECT_TRUE(takeSent().isEmpty()) << "no value is not sent as 0 (or as 127)";
    EXPECT_EQ(firstContainer(client)->lastValueBroadcasted(), 0u);
}

TEST_F(RangeData, RepeatedValueIsSentOnceUnlessTheControlSendsAlways)
{
    struct Case {
        const char* name;
        qint64 broadcastPolicy;
        // broadcastPolicy belongs to the wrapper and alwaysBroadcast to the container. Either
        // policy 2 or alwaysBroadcast lets all three identical moves go out.
        bool alwaysBroadcast;
        int expected;
    };
    const Case cases[] = {
        {"last-value check", 0, false, 1},
        {"container sends always", 0, true, 3},
        {"wrapper policy 2 sends always", 2, false, 3},
        {"another policy does not", 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport.didReceiveSyncData(configurationJSON({wrapperDictionary(1, {containerDictionary({})}, c.broadcastPolicy)}),
                                     client);
        // This is set after the sync so that it applies to the container of the configuration just
        // taken.
        firstContainer(client)->setAlwaysBroadcast(c.alwaysBroadcast);
        for (int i = 0; i < 3; ++i) {
            transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
            deliverPostedCalls();
        }
        // With only the last-value check, the second and third moves repeat 7F and are skipped,
        // which leaves one message.
        EXPECT_EQ(takeSent(), QList<QByteArray>(c.expected, hex("B0 07 7F")));
    }
}

TEST_F(RangeData, ProgramChangeGoesOutWheneverTheValueChanges)
{
    transport.didReceiveSyncData(oneControlConfiguration({9, 0, 2}), client);
    // Program change sends the control number whatever the value, so only value changes count.
    // Position 0 comes first, 511 is new, the second 511 is the same and skipped, and 256 is new,
    // which gives three C0 09.
    for (int position : {0, 511, 511, 256}) {
        transport.didReceiveRangeData(rangePacket({{1, position}}), client);
        deliverPostedCalls();
    }
    EXPECT_EQ(takeSent(), QList<QByteArray>(3, hex("C0 09")));
}

TEST_F(RangeData, BothTransportsConfiguredSendEachChangeOnce)
{
    // A second transport has its own accepted client and a configuration with control 20 (0x14),
    // so the two streams are told apart by control number.
    TestTransport bluetooth;
    auto bluetoothClient = std::make_shared<VXUSBClient>();
    bluetooth.accept(bluetoothClient);
    bluetooth.didReceiveSyncData(oneControlConfiguration({20}), bluetoothClient);
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    // Because the control sends always, a move handled by both transports would show up as an
    // extra message rather than being hidden by the last-value check.
    firstContainer(client)->setAlwaysBroadcast(true);

    transport.didReceiveRangeData(rangePacket({{1, 511}}), client);
    deliverPostedCalls();
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("B0 07 7F")});
    bluetooth.didReceiveRangeData(rangePacket({{1, 511}}), bluetoothClient);
    deliverPostedCalls();
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("B0 14 7F")});
    // Disconnects the second client through the manager's static call so it does not stay
    // registered after the test.
    KTCentralConnectionTypeManager::clientDidDisconnect(bluetoothClient);
}

TEST_F(RangeData, ValuesForUnknownControlsAreSkippedAndTheOthersApplied)
{
    KTLogCapture log;
    // Wrapper 700 needs an ID above eight bits, and its container uses control 8.
    transport.didReceiveSyncData(configurationJSON({wrapperDictionary(1, {containerDictionary({})}),
                                                    wrapperDictionary(700, {containerDictionary({8})})}),
                                 client);
    // ID 5 matches no wrapper, so it is logged and skipped, and the values after it are still
    // applied in packet order.
    transport.didReceiveRangeData(rangePacket({{5, 511}, {1, 511}, {700, 511}}), client);
    deliverPostedCalls();
    EXPECT_EQ(takeSent(), (QList<QByteArray>{hex("B0 07 7F"), hex("B0 08 7F")}));
    EXPECT_TRUE(log.systemContains(QStringLiteral("LOOKUP MISS - 2 wrappers in client.config")));
    EXPECT_TRUE(log.systemContains(QStringLiteral("no control with numeric ID 5")));
}

TEST_F(RangeData, ShortPacketAppliesItsWholeValuesOnly)
{
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    // The empty and one-byte packets have no header, and the third packet stops inside its first
    // value. The last packet announces five values but holds one whole value plus a stray byte, so
    // only that one value is applied.
    for (const char* packet : {"", "01", "01 02 00 81", "01 05 00 81 FF 00"}) {
        SCOPED_TRACE(packet);
        transport.didReceiveRangeData(hex(packet), client);
        deliverPostedCalls();
    }
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("B0 07 7F")});
}

TEST_F(RangeData, MessagesOfClientsNotAcceptedAreDropped)
{
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    auto stranger = std::make_shared<VXUSBClient>();
    // The stranger shares the accepted client's configuration, so a refusal cannot come from a
    // missing configuration.
    stranger->setConfiguration(client->configuration());
    KTLogCapture log;

    transport.didReceiveRangeData(rangePacket({{1, 511}}), stranger);
    transport.didReceiveRangeData(rangePacket({{1, 511}}), nullptr);
    transport.didReceivePureMIDIData(hex("30 07 7F"), stranger);
    transport.didReceivePureMIDIData(hex("30 07 7F"), nullptr);
    // A sync from the stranger must leave its configuration as it was.
    transport.didReceiveSyncData(oneControlConfiguration({9}), stranger);
    deliverPostedCalls();

    EXPECT_TRUE(takeSent().isEmpty());
    EXPECT_TRUE(log.systemContains(QStringLiteral("not an accepted client")));
    EXPECT_EQ(stranger->configuration(), client->configuration()) << "a refused client's configuration is not taken";
}

TEST_F(RangeData, NoAcceptanceTestAcceptsNobody)
{
    // A default-constructed manager, unlike the fixture's transport, accepts no client. The sync
    // is not taken and no value-change observers are registered.
    KTCentralConnectionTypeManager bare;
    bare.didReceiveSyncData(oneControlConfiguration(), client);
    EXPECT_EQ(client->configuration(), nullptr);
    EXPECT_FALSE(bare.didRegisterValueChangeObservers());
}

}  // namespace

namespace {

// Moves that arrive together (one socket read holds several frames) are delivered in one turn of
// the main loop: each must go out with its own value, and a raw command behind them stays behind.
TEST_F(RangeData, MovesArrivingTogetherEachGoOutInOrderBeforeALaterRawCommand)
{
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    transport.didReceiveRangeData(hex("01 01 00 81 FF"), client);
    transport.didReceiveRangeData(hex("01 01 00 81 00"), client);
    transport.didReceiveRangeData(hex("01 01 00 01 00"), client);
    transport.didReceivePureMIDIData(hex("30 07 41"), client);
    deliverPostedCalls();
    EXPECT_EQ(takeSent(), (QList<QByteArray>{hex("B0 07 7F"), hex("B0 07 40"), hex("B0 07 00"), hex("B0 07 41")}));

    // With nothing waiting, a raw command goes out at once.
    transport.didReceivePureMIDIData(hex("30 07 42"), client);
    // No posted calls are run here, yet the bytes have already gone out when the call returns.
    EXPECT_EQ(takeSent(), QList<QByteArray>{hex("B0 07 42")});
}

}  // namespace
