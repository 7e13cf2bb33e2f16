/*
 * Tests VXBluetoothMIDICommandPure on its own. The first payload byte is the MIDI status with bit
 * 7 inverted, so 10 reads as 90 and FF as 7F, and data() inverts it back again. commandWithData
 * needs at least three bytes, ignores any after the third and gives no command for fewer.
 * MIDICommandWithStatus takes a real status.
 */
#include "TestSupport.h"
#include "VXBluetoothMIDICommandPure.h"

#include <gtest/gtest.h>

#include <vector>

using velmora::test::hex;

namespace {

TEST(RawMidiCommand, DecodesTheWireStatusByte)
{
    struct Case {
        const char* payload;
        std::uint8_t status, data1, data2;
    };
    const Case cases[] = {
        {"10 3C 40", 0x90, 0x3C, 0x40},  // note on, channel 1
        {"13 3C 00", 0x93, 0x3C, 0x00},
        {"00 00 00", 0x80, 0x00, 0x00},
        {"FF 01 02", 0x7F, 0x01, 0x02},
        {"60 00 40 99 99", 0xE0, 0x00, 0x40},  // bytes after the third are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto command = VXBluetoothMIDICommandPure::commandWithData(hex(c.payload));
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->status(), c.status);
        EXPECT_EQ(command->data1(), c.data1);
        EXPECT_EQ(command->data2(), c.data2);
        EXPECT_EQ(command->data(), hex(c.payload).first(3)) << "written again, it gives the bytes it came from";
    }
}

TEST(RawMidiCommand, ShortPayloadGivesNoCommand)
{
    for (const char* payload : {"", "10", "10 3C"}) {
        SCOPED_TRACE(payload);
        const QByteArray bytes = hex(payload);
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        // An exact-length vector lets ASan catch any read past the short payload.
        EXPECT_FALSE(VXBluetoothMIDICommandPure::commandWithData(std::span<const std::uint8_t>(exact)).has_value());
    }
}

TEST(RawMidiCommand, EncodesTheRealStatusForTheWire)
{
    const auto command = VXBluetoothMIDICommandPure::MIDICommandWithStatus(0x90, 60, 100);
    EXPECT_EQ(command.status(), 0x90);
    // The real status 90 is written inverted as 10, followed by 60 and 100 as 3C and 64.
    EXPECT_EQ(command.data(), hex("10 3C 64"));
    EXPECT_EQ(VXBluetoothMIDICommandPure::MIDICommandWithStatus(0x7F, 0, 0).data(), hex("FF 00 00"));
}

}  // namespace
