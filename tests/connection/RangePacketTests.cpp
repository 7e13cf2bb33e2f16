/*
 * Tests the range packet codec: decoding through decodeData, the constructor and the
 * forEachRangeValue callback, encoding through rangeCommandWithRangeValues and data(), and the
 * text descriptions. A packet is a header byte whose low three bits give the command type, then a
 * count byte, then three bytes for each value. The cases pin which bits carry the wrapper ID,
 * axis, state and nine-bit position. Decoding reports complete, truncated or noHeader and keeps
 * every whole value read before a cut. Encoding clamps or masks fields that are out of range and
 * refuses empty commands or ones with more than sixteen values.
 */
#include "KTEncodedRangeCommand.h"
#include "KTLogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velmora::test::hex;
using Status = KTEncodedRangeCommand::DecodeStatus;

namespace {

// Builds an expected value from a wrapper ID, an axis, a position from 0 to 1 and a state.
KTEncodedRangeValue value(std::uint64_t id, std::uint8_t axis, double position, std::uint8_t state = 0)
{
    return KTEncodedRangeValue::rangeValueWithDataWraperID(id, axis, position, state);
}

// Positions are compared with EXPECT_DOUBLE_EQ so values computed as p / 511.0 match within a few
// ulps. Asserting the size first stops the loop before it indexes a shorter list.
void expectSameValues(const QList<KTEncodedRangeValue>& actual, const QList<KTEncodedRangeValue>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(actual[k].dataWrapperID, expected[k].dataWrapperID);
        EXPECT_EQ(actual[k].axisNumber, expected[k].axisNumber);
        EXPECT_DOUBLE_EQ(actual[k].rangeValue, expected[k].rangeValue);
        EXPECT_EQ(actual[k].state, expected[k].state);
    }
}

struct DecodeCase {
    const char* name;
    const char* packet;
    Status status;
    std::uint8_t commandType;
    QList<KTEncodedRangeValue> values;
};

TEST(RangePacket, DecodesGoldenPackets)
{
    // Beyond that, the first value byte holds ID bits 9-2, B's bits 6-4 the axis and bits 3-2 the
    // state, and the third byte position bits 7-0. So 12 B6 34 is ID 18 × 4 + 2 = 74, axis 3,
    // state 1 and position 256 + 52 = 308.
    const DecodeCase cases[] = {
        // Data wrapper 1, axis 0: B's bit 7 is position bit 8, its low bits ID bits 1-0.
        {"full position", "01 01 00 81 FF", Status::complete, 1, {value(1, 0, 1.0)}},
        {"position 256", "01 01 00 81 00", Status::complete, 1, {value(1, 0, 256 / 511.0)}},
        {"position 0", "01 01 00 01 00", Status::complete, 1, {value(1, 0, 0.0)}},
        {"every field at its top", "01 01 FF FF FF", Status::complete, 1, {value(1023, 7, 1.0, 3)}},
        {"two values in order", "01 02 12 B6 34 FF 4B 80", Status::complete, 1,
         {value(74, 3, 308 / 511.0, 1), value(1023, 4, 128 / 511.0, 2)}},
        {"command type from the low three bits", "F9 00", Status::complete, 1, {}},
        {"bytes after the announced values", "01 01 00 81 FF 99 99", Status::complete, 1, {value(1, 0, 1.0)}},
        {"no values announced", "01 00 12 34 56", Status::complete, 1, {}},
        {"a trailing partial value", "01 02 00 81 FF 04", Status::truncated, 1, {value(1, 0, 1.0)}},
        {"fewer values than announced", "03 03 00 81 FF", Status::truncated, 3, {value(1, 0, 1.0)}},
        {"only part of the first value", "01 01 00 81", Status::truncated, 1, {}},
        {"header only", "01 05", Status::truncated, 1, {}},
        {"one byte", "01", Status::noHeader, 0, {}},
        {"empty", "", Status::noHeader, 0, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the packet's length, so ASan sees any read past its end.
        const QByteArray bytes = hex(c.packet);
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        KTEncodedRangeCommand command;
        // A truncated packet still yields every whole value before the cut. A packet shorter than
        // its two-byte header leaves the command type at 0.
        EXPECT_EQ(command.decodeData(std::span<const std::uint8_t>(exact)), c.status);
        EXPECT_EQ(command.commandType(), c.commandType);
        expectSameValues(command.rangeValues(), c.values);

        // The callback must receive the same values in the same order, and the call must return
        // the same status as decodeData.
        QList<KTEncodedRangeValue> fromCallback;
        EXPECT_EQ(KTEncodedRangeCommand::forEachRangeValue(
                      exact, [&](const KTEncodedRangeValue& v) { fromCallback.append(v); }),
                  c.status);
        expectSameValues(fromCallback, c.values);
    }
}

TEST(RangePacket, ConstructorDecodesLikeDecodeData)
{
    // A header byte of 02 read back as type 2 shows that the constructor keeps the decoded type.
    const KTEncodedRangeCommand command(hex("02 01 00 81 FF"));
    EXPECT_EQ(command.commandType(), 2);
    expectSameValues(command.rangeValues(), {value(1, 0, 1.0)});
}

TEST(RangePacket, ReusedCommandKeepsItsStorage)
{
    // The header 01 10 announces sixteen values, the most the encoder accepts, and sixteen copies
    // of 00 81 FF follow.
    QByteArray largest = hex("01 10");
    for (int k = 0; k < 16; ++k)
        largest += hex("00 81 FF");
    KTEncodedRangeCommand command;
    ASSERT_EQ(command.decodeData(largest), Status::complete);
    ASSERT_EQ(command.rangeValues().size(), 16);
    // Keeps the storage address to check that a smaller decode, and then an equal one, reuse it.
    const KTEncodedRangeValue* storage = command.rangeValues().constData();

    ASSERT_EQ(command.decodeData(hex("01 01 00 01 00")), Status::complete);
    ASSERT_EQ(command.rangeValues().size(), 1);
    EXPECT_EQ(command.rangeValues().constData(), storage);
    ASSERT_EQ(command.decodeData(largest), Status::complete);
    EXPECT_EQ(command.rangeValues().constData(), storage) << "a reused command must not allocate again";
}

struct EncodeCase {
    const char* name;
    QList<KTEncodedRangeValue> values;
    const char* packet;
    bool readsBackTheSame;
};

TEST(RangePacket, EncodesGoldenPacketsAndReadsThemBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.5 × 511 = 255.5 is written as 255. Axis, ID and state are cut to 3, 10 and 2 bits, so 1024
    // becomes 0 and state 7 becomes 3. A position of 1.5 clamps to 511, while -0.2 and NaN become
    // 0. These cases do not read back the same, so they skip the decode check.
    const EncodeCase cases[] = {
        {"full position", {value(1, 0, 1.0)}, "01 01 00 81 FF", true},
        {"two values in order", {value(74, 3, 308 / 511.0, 1), value(1023, 4, 128 / 511.0, 2)},
         "01 02 12 B6 34 FF 4B 80", true},
        {"half is position 255", {value(0, 0, 0.5)}, "01 01 00 00 FF", false},
        {"axis 9 is written as 7", {value(0, 9, 0.0)}, "01 01 00 70 00", false},
        {"ID 1023 keeps all ten bits", {value(1023, 0, 0.0)}, "01 01 FF 03 00", true},
        {"ID 1024 loses bit 10", {value(1024, 0, 0.0)}, "01 01 00 00 00", false},
        {"state keeps two bits", {value(0, 0, 0.0, 7)}, "01 01 00 0C 00", false},
        {"positions beyond the ends", {value(0, 0, 1.5), value(0, 0, -0.2), value(0, 0, nan)},
         "01 03 00 80 FF 00 00 00 00 00 00", false},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = KTEncodedRangeCommand::rangeCommandWithRangeValues(c.values);
        command.setCommandType(5);  // the encoder writes type 1 whatever the record holds
        const std::optional<QByteArray> packet = command.data();
        ASSERT_TRUE(packet.has_value());
        // Both sides go through spaced, upper-case hex so that a mismatch prints readable bytes.
        EXPECT_EQ(packet->toHex(' ').toUpper(), hex(c.packet).toHex(' ').toUpper());
        if (c.readsBackTheSame) {
            const KTEncodedRangeCommand decoded(*packet);
            EXPECT_EQ(decoded.commandType(), 1);
            expectSameValues(decoded.rangeValues(), c.values);
        }
    }
}

TEST(RangePacket, EveryWirePositionSurvivesARoundTrip)
{
    // Each of the 512 wire positions, given as p / 511.0, must decode back to exactly the same
    // double, which the exact ASSERT_EQ requires.
    for (unsigned p = 0; p <= 511; ++p) {
        const auto packet = KTEncodedRangeCommand::rangeCommandWithRangeValues({value(5, 2, p / 511.0)}).data();
        ASSERT_TRUE(packet.has_value());
        const KTEncodedRangeCommand decoded(*packet);
        ASSERT_EQ(decoded.rangeValues().size(), 1);
        ASSERT_EQ(decoded.rangeValues()[0].rangeValue, p / 511.0) << "position " << p;
    }
}

TEST(RangePacket, EncoderRefusesEmptyAndOversizedCommands)
{
    QList<KTEncodedRangeValue> sixteen(16, value(1, 1, 0.25));
    const auto full = KTEncodedRangeCommand::rangeCommandWithRangeValues(sixteen).data();
    ASSERT_TRUE(full.has_value());
    // Two header bytes plus 16 × 3 value bytes make 50.
    EXPECT_EQ(full->size(), 50);

    KTLogCapture capture;
    sixteen.append(value(1, 1, 0.25));
    // A seventeenth value makes data() give no packet and log the limit.
    EXPECT_FALSE(KTEncodedRangeCommand::rangeCommandWithRangeValues(sixteen).data().has_value());
    EXPECT_TRUE(capture.systemContains("error, a MIDI command can't contain more than 16 values"));
    // A default command holds no values and is refused as well.
    EXPECT_FALSE(KTEncodedRangeCommand().data().has_value());
    EXPECT_TRUE(capture.systemContains("error, a MIDI command can't be empty"));
}

TEST(RangePacket, DescriptionsNameEveryField)
{
    EXPECT_EQ(value(1, 2, 1.0, 3).description(),
              "KTEncodedRangeValue: datawrapperID 1 and axisNumber 2 with range 1.000000 andState 3");
    const KTEncodedRangeCommand command(hex("01 01 00 81 FF"));
    EXPECT_TRUE(command.description().endsWith(
        "\nKTEncodedRangeValue:\ncommandType:1"
        "KTEncodedRangeValue: datawrapperID 1 and axisNumber 0 with range 1.000000 andState 0\n"));
}

}  // namespace
