// The legacy binary records: golden bytes written, compared and read back, the reads that must
// refuse (every payload cut short), and the values the writers refuse rather than send elsewhere.

#include "KTBluetoothRangeCommand.h"
#include "KTLog.h"
#include "KTMidiCommand.h"
#include "TestSupport.h"
#include "VXBluetoothMIDICommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using velmora::test::hex;

namespace {

// A copy of exactly the payload's length, so ASan sees any read past its end.
std::vector<std::uint8_t> exact(const QByteArray& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Every proper prefix of a payload the reader needs whole must be refused.
template <class Read>
void expectEveryPrefixRefused(const QByteArray& payload, Read read)
{
    // Lengths 0 to size minus 1, so both the empty input and the input one byte short are covered.
    for (qsizetype length = 0; length < payload.size(); ++length) {
        SCOPED_TRACE(length);
        // Each prefix gets its own buffer of exact length, so reading one byte too far lands
        // outside the allocation.
        const auto prefix = exact(payload.first(length));
        EXPECT_FALSE(read(std::span<const std::uint8_t>(prefix)).has_value());
    }
}

// The writer gives no packet and says why.
template <class Write>
void expectRefused(const char* line, Write write)
{
    // The log is captured only around this write, so the line must come from it.
    KTLogCapture log;
    EXPECT_FALSE(write().has_value());
    EXPECT_TRUE(log.systemContains(QString::fromLatin1(line)));
}

// Brace-initializes in the order screen, component, value, second-value flag; the flag defaults to
// false.
VXBluetoothMIDIValue midiValue(std::uint8_t screen, std::uint8_t component, std::uint8_t value, bool second = false)
{
    return {screen, component, value, second};
}

// Values match when their descriptions match, which print screen, component, value and the second
// flag.
void expectSameMIDIValues(const QList<VXBluetoothMIDIValue>& actual, const QList<VXBluetoothMIDIValue>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].description(), expected[i].description());
    }
}

// The factory takes the component before the screen. This helper takes the screen first, so the
// tables read screen, component, axis, position.
KTBluetoothRangeValue rangeValue(std::uint8_t screen, std::uint8_t component, std::uint8_t axis, double position)
{
    return KTBluetoothRangeValue::rangeValueWithComponentID(component, screen, axis, position);
}

// Positions are compared within a few ULPs, so a position read back as P / 511 matches the same
// fraction written in a table.
void expectSameRangeValues(const QList<KTBluetoothRangeValue>& actual, const QList<KTBluetoothRangeValue>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(actual[k].screenID, expected[k].screenID);
        EXPECT_EQ(actual[k].componentID, expected[k].componentID);
        EXPECT_EQ(actual[k].axisNumber, expected[k].axisNumber);
        EXPECT_DOUBLE_EQ(actual[k].rangeValue, expected[k].rangeValue);
    }
}

// Each case is written and read back. The writer must give the golden bytes, and the reader must
// return the same values with command type 0 and refuse every shorter prefix.
TEST(LegacyMIDICommand, GoldenBytesBothWays)
{
    struct Case {
        const char* name;
        QList<VXBluetoothMIDIValue> values;
        const char* bytes;
    };
    // The layout is a header byte, then one component byte per value, then one value byte per
    // value, as 48 05 06 00 85 shows for components 5 and 6.
    const Case cases[] = {
        {"four values of screen 2",
         {midiValue(2, 10, 1), midiValue(2, 11, 127), midiValue(2, 12, 0, true), midiValue(2, 13, 5, true)},
         "D0 0A 0B 0C 0D 01 7F 80 85"},
        {"one value of screen 7", {midiValue(7, 0xFE, 0x40)}, "38 FE 40"},
        {"two values of screen 1", {midiValue(1, 5, 0), midiValue(1, 6, 5, true)}, "48 05 06 00 85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = VXBluetoothMIDICommand::MIDICommandWithMIDIValues(c.values);
        command.setCommandType(5);  // never written: the type on the wire is 0
        EXPECT_EQ(command.data(), hex(c.bytes));

        const auto bytes = exact(hex(c.bytes));
        const auto read = VXBluetoothMIDICommand::commandWithData(std::span<const std::uint8_t>(bytes));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->commandType(), 0);
        expectSameMIDIValues(read->midiValues(), c.values);
        expectEveryPrefixRefused(hex(c.bytes), [](auto data) { return VXBluetoothMIDICommand::commandWithData(data); });
    }
}

TEST(LegacyMIDICommand, ReadsScreenAndTypeFromByteZero)
{
    // 0x4B: two values, screen 1, command type 3; the value byte 0x85 is a second value of 5.
    const auto read = VXBluetoothMIDICommand::commandWithData(hex("4B 01 02 85 7F 99"));
    // The trailing 99 lies past the two components and the two values and is ignored.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->commandType(), 3);
    expectSameMIDIValues(read->midiValues(), {midiValue(1, 1, 5, true), midiValue(1, 2, 127)});
    // rawMidiValue keeps the byte as sent, flag bit included, while the description shows the
    // value 5 and the flag apart.
    EXPECT_EQ(read->midiValues().first().rawMidiValue(), 0x85);
    EXPECT_EQ(read->midiValues().first().description(), "screenId: 1, componentID: 1, midiValue: 5, isSecondValue: 1");
}

// Each input that the header and value bytes cannot hold is refused with a log line instead of
// being written with wrapped bits.
TEST(LegacyMIDICommand, WriterRefusesWhatTheWireCannotCarry)
{
    const QList<VXBluetoothMIDIValue> five(5, midiValue(0, 1, 1));
    struct Case {
        const char* name;
        QList<VXBluetoothMIDIValue> values;
        const char* line;
    };
    const Case cases[] = {
        {"empty", {}, "error, a MIDI command can't be empty"},
        {"five values", five, "error, a MIDI command can't contain more than 4 values"},
        {"screen 8 would arrive as screen 0", {midiValue(8, 1, 1)}, "screen ID 8 does not fit"},
        {"values of two screens", {midiValue(1, 1, 1), midiValue(2, 2, 2)}, "must share one screen"},
        {"value 128 would arrive as a second value", {midiValue(0, 1, 128)}, "MIDI value 128 does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // data() returns an optional; a refusal shows as nullopt.
        expectRefused(c.line, [&] { return VXBluetoothMIDICommand::MIDICommandWithMIDIValues(c.values).data(); });
    }
}

// 255 is refused as screen and as component. 254 is accepted as a component, and the second flag
// is false unless it is asked for.
TEST(LegacyMIDICommand, ValueFactoryRefusesTheNoneID)
{
    EXPECT_FALSE(VXBluetoothMIDIValue::MIDIValueForScreenID(1, 255, 10).has_value());
    EXPECT_FALSE(VXBluetoothMIDIValue::MIDIValueForScreenID(255, 1, 10, true).has_value());
    const auto value = VXBluetoothMIDIValue::MIDIValueForScreenID(3, 254, 10, true);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->description(), "screenId: 3, componentID: 254, midiValue: 10, isSecondValue: 1");
    EXPECT_FALSE(VXBluetoothMIDIValue::MIDIValueForScreenID(3, 4, 10)->isSecondMIDIValue);
}

// Sixteen values of screen 31 reach the count limit and the screen limit at once. After the header
// F8 10, each value k adds three bytes: component k, a byte holding axis k, and position 0.
TEST(LegacyRangeCommand, GoldenBytesBothWays)
{
    QList<KTBluetoothRangeValue> sixteen;
    QByteArray sixteenBytes = hex("F8 10");
    // k stays below 16, so k % 16 is k and every axis from 0 to 15 is used.
    for (int k = 0; k < 16; ++k) {
        sixteen.append(rangeValue(31, std::uint8_t(k), std::uint8_t(k % 16), 0.0));
        sixteenBytes.append(char(k)).append(char(k % 16)).append('\0');
    }
    struct Case {
        const char* name;
        QList<KTBluetoothRangeValue> values;
        QByteArray bytes;
    };
    // P is the position on a scale of 511. Its top two bits go in bits 7-6 of B, with the axis in
    // the low four, and its low eight bits go in C. 256/511 gives P = 256, so B = 0x40 | 15 = 0x4F
    // and C = 0.
    const Case cases[] = {
        // Position 1.0 is P = 511: B bits 7-6 = 01, C = 0xFF.
        {"full position", {rangeValue(3, 9, 2, 1.0)}, hex("18 01 09 42 FF")},
        {"position 256 of 511", {rangeValue(0, 200, 15, 256 / 511.0)}, hex("00 01 C8 4F 00")},
        {"two values of screen 5", {rangeValue(5, 1, 0, 0.0), rangeValue(5, 2, 1, 100 / 511.0)},
         hex("28 02 01 00 00 02 01 64")},
        {"sixteen values of screen 31", sixteen, sixteenBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = KTBluetoothRangeCommand::rangeCommandWithRangeValues(c.values);
        command.setCommandType(6);  // never written: the type on the wire is 0
        EXPECT_EQ(command.data(), c.bytes);

        const auto bytes = exact(c.bytes);
        const auto read = KTBluetoothRangeCommand::commandWithData(std::span<const std::uint8_t>(bytes));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->commandType(), 0);
        expectSameRangeValues(read->rangeValues(), c.values);
        expectEveryPrefixRefused(c.bytes, [](auto data) { return KTBluetoothRangeCommand::commandWithData(data); });
    }
}

TEST(LegacyRangeCommand, ReadsEveryBitOfThePosition)
{
    struct Case {
        const char* name;
        const char* bytes;
        std::uint8_t commandType;
        QList<KTBluetoothRangeValue> values;
    };
    // C3 has both top bits set, adding 768 to C = 16, with axis 3 below them. 33 sets only bits
    // 5-4, which the reader ignores, leaving axis 3 and P = 16. 1F gives type 7 and no values. The
    // trailing AA BB are ignored.
    const Case cases[] = {
        {"position bits 9-8 both set", "08 01 05 C3 10", 0, {rangeValue(1, 5, 3, (16 + 768) / 511.0)}},
        {"bits 5-4 of B are not the axis", "00 01 05 33 10", 0, {rangeValue(0, 5, 3, 16 / 511.0)}},
        {"type from the low three bits", "1F 00", 7, {}},
        {"bytes after the values", "00 01 05 00 01 AA BB", 0, {rangeValue(0, 5, 0, 1 / 511.0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = KTBluetoothRangeCommand::commandWithData(hex(c.bytes));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->commandType(), c.commandType);
        expectSameRangeValues(read->rangeValues(), c.values);
    }
    // Two values are announced but only one value's three bytes follow: refused, not read short.
    EXPECT_FALSE(KTBluetoothRangeCommand::commandWithData(hex("00 02 05 00 01")).has_value())
        << "two values announced, one there";
}

TEST(LegacyRangeCommand, WriterClampsAxesAndPositionsAndRefusesScreens)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.5 gives P = 255, which fits in C alone: C = 0xFF, and B = 0x0F holds only the clamped
    // axis. 1.5 clamps to 1.0, giving P = 511, B = 0x40 and C = 0xFF.
    const auto written = KTBluetoothRangeCommand::rangeCommandWithRangeValues(
                             {rangeValue(0, 1, 20, 0.5), rangeValue(0, 2, 0, 1.5), rangeValue(0, 3, 0, -0.5),
                              rangeValue(0, 4, 0, nan)})
                             .data();
    // Axis 20 goes as 15, 0.5 as P = 255; beyond the ends as the nearer end, NaN as 0.
    EXPECT_EQ(written, hex("00 04 01 0F FF 02 40 FF 03 00 00 04 00 00"));

    // Seventeen values, one past the sixteen the count can carry.
    const QList<KTBluetoothRangeValue> seventeen(17, rangeValue(0, 1, 0, 0.0));
    struct Case {
        const char* name;
        QList<KTBluetoothRangeValue> values;
        const char* line;
    };
    const Case cases[] = {
        {"empty", {}, "error, a MIDI command can't be empty"},
        {"seventeen values", seventeen, "error, a MIDI command can't contain more than 16 values"},
        {"screen 32 would arrive as screen 0", {rangeValue(32, 1, 0, 0.0)}, "screen ID 32 does not fit"},
        {"values of two screens", {rangeValue(1, 1, 0, 0.0), rangeValue(2, 1, 0, 0.0)}, "must share one screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.line, [&] { return KTBluetoothRangeCommand::rangeCommandWithRangeValues(c.values).data(); });
    }
    // The description prints the range with six decimals.
    EXPECT_EQ(rangeValue(4, 9, 2, 0.25).description(),
              "KTBluetoothRangeValue: ScreenID 4 componentID 9 and axisNumber 2 with range 0.250000");
}

// Without additional content the record is 5 bytes; with it, it is 15. The reader keeps only bytes
// 0 to 3.
TEST(LegacyMidiCommandRecord, GoldenBytesBothWays)
{
    auto withContent = KTMidiCommand::midiCommandWithCommandType(KTMidiCommand::CommandControlChange, 2, 7, 100);
    withContent.additionalContent = 1;
    withContent.additionalParam1 = 3;
    withContent.additionalParam2 = 4;
    withContent.timestamp = 12345.0;  // never travels
    const auto withTime = [&](double midiTime) {
        auto command = withContent;
        command.midiTime = midiTime;
        return command;
    };
    struct Case {
        const char* name;
        KTMidiCommand command;
        const char* bytes;
    };
    // 300.7 is cut to 300, and only its low byte goes out: 300 - 256 = 44 = 0x2C. -1.5 becomes -1,
    // sent as FF. NaN is sent as 0.
    const Case cases[] = {
        {"control change, 5 bytes ending in 0",
         KTMidiCommand::midiCommandWithCommandType(KTMidiCommand::CommandControlChange, 2, 7, 100), "01 02 07 64 00"},
        {"pitch bend: its parameters stay home", KTMidiCommand::midiCommandWithPitchbendLSB(0x11, 0x40), "06 00 00 00 00"},
        {"15 bytes: time cut toward zero, low 8 bits", withTime(300.7), "01 02 07 64 01 03 04 2C 00 00 00 00 00 00 00"},
        {"negative time", withTime(-1.5), "01 02 07 64 01 03 04 FF 00 00 00 00 00 00 00"},
        {"time beyond 32 bits", withTime(3e9), "01 02 07 64 01 03 04 00 00 00 00 00 00 00 00"},
        {"time NaN", withTime(std::nan("")), "01 02 07 64 01 03 04 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command.data(), hex(c.bytes));
        // Read back: the four fields of bytes 0-3 and nothing more.
        const auto bytes = exact(hex(c.bytes));
        const auto read = KTMidiCommand::commandWithData(std::span<const std::uint8_t>(bytes));
        ASSERT_TRUE(read);
        // What is read writes back as its first four bytes plus 00, the form without additional
        // content.
        EXPECT_EQ(read->data(), hex(c.bytes).first(4) + hex("00"));
    }
    // Only bytes 0 to 3 are needed, so only the prefixes of those four are checked.
    expectEveryPrefixRefused(hex("01 02 07 64"), [](auto data) { return KTMidiCommand::commandWithData(data); });
}

// Note 60 prints as C 3. For pitch bend, MSB 64 is the center, 0 and 127 are the ends -8192 and
// 8191, and 65 gives 128. Type 4 has no text.
TEST(LegacyMidiCommandRecord, TextAMusicianReads)
{
    const auto command = [](std::uint8_t type, std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
        return KTMidiCommand::midiCommandWithCommandType(type, channel, controller, value);
    };
    const auto bend = [](std::uint8_t msb) {
        auto pitch = KTMidiCommand::midiCommandWithPitchbendLSB(0, msb);
        pitch.channel = 3;
        return pitch;
    };
    struct Case {
        KTMidiCommand command;
        const char* text;
    };
    // commandWithData is dereferenced directly because the four bytes are whole and the read is
    // expected to succeed.
    const Case cases[] = {
        {*KTMidiCommand::commandWithData(hex("01 02 07 64")), "CH:2, CC:7, Value:100"},
        {command(KTMidiCommand::CommandNoteOn, 0, 60, 100), "CH:0, Note On:C 3, Vel:100"},
        {command(KTMidiCommand::CommandNoteOff, 9, 61, 0), "CH:9, Note Off:C# 3, Vel:0"},
        {command(KTMidiCommand::CommandProgramChange, 1, 99, 5), "CH:1, Program:5"},
        {bend(0), "CH:3, Pitch:-8192"},
        {bend(64), "CH:3, Pitch:0"},
        {bend(65), "CH:3, Pitch:128"},
        {bend(127), "CH:3, Pitch:8191"},
        {command(4, 1, 2, 3), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.command.stringValue(), QString::fromLatin1(c.text));
}

}  // namespace
