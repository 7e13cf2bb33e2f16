// Raw MIDI commands of a client, dispatched by status byte to the virtual source.

#include "ClientDataFixture.h"
#include "KTCentralThroughputMeter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

using RawMidiDispatch = ClientDataTest;

TEST_F(RawMidiDispatch, StatusPicksTheMessage)
{
    struct Case {
        const char* name;
        const char* payload;  // as it travels: the status byte with bit 7 inverted
        QList<QByteArray> midi;
    };
    // Flipping bit 7 of each first byte gives the status. 05 is note off 85, which is sent with
    // velocity 0, and 41 is program change C1, which goes out as two bytes. 20, 50 and 78 become
    // A0, D0 and F8 and are dropped, while 80 becomes 00, a data byte.
    const Case cases[] = {
        {"note on, channel 4, velocity 0 stays a note on", "13 3C 00", {hex("93 3C 00")}},
        {"note on", "10 3C 64", {hex("90 3C 64")}},
        {"note off goes with velocity 0", "05 3C 40", {hex("85 3C 00")}},
        {"control change", "3F 07 64", {hex("BF 07 64")}},
        {"program change ignores data 2", "41 05 7F", {hex("C1 05")}},
        {"pitch bend: data 1 LSB, data 2 MSB", "60 00 40", {hex("E0 00 40")}},
        {"a data byte above 7 bits is clamped", "30 07 C8", {hex("B0 07 7F")}},
        {"polyphonic pressure is dropped", "20 3C 40", {}},
        {"channel pressure is dropped", "50 3C 00", {}},
        {"system messages are dropped", "78 00 00", {}},
        {"a data byte as status is dropped", "80 00 00", {}},
        {"a short payload is dropped", "30 07", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No posted calls are run, because with nothing waiting a raw command goes out during this
        // call.
        transport.didReceivePureMIDIData(hex(c.payload), client);
        EXPECT_EQ(takeSent(), c.midi);
    }
}

TEST_F(RawMidiDispatch, OnlyMessagesThatWentOutAreCounted)
{
    // The meter is shared, so it is reset before and after the test to keep other tests' messages
    // out.
    KTCentralThroughputMeter& meter = *KTCentralThroughputMeter::shared();
    meter.reset();
    // With every send failing, none of the five messages may be recorded as the last one.
    midi.setSendsFail(true);
    for (const char* payload : {"10 3C 64", "05 3C 40", "30 07 64", "41 05 00", "60 00 40"})
        transport.didReceivePureMIDIData(hex(payload), client);
    EXPECT_FALSE(meter.lastMessageDescription().has_value());

    midi.setSendsFail(false);
    transport.didReceivePureMIDIData(hex("60 00 40"), client);
    // 60 00 40 is pitch bend with LSB 0 and MSB 64, and 64 × 128 = 8192.
    EXPECT_EQ(meter.lastMessageDescription(), QStringLiteral("Bend 8192"));
    transport.didReceivePureMIDIData(hex("41 05 00"), client);
    EXPECT_EQ(meter.lastMessageDescription(), QStringLiteral("PC 5"));
    meter.reset();
}

}  // namespace
