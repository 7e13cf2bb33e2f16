/*
 * Checks the lookups that turn raw bytes into MIDI vocabulary: channel status bytes, system
 * command bytes, controller numbers, variable-length quantities and system-exclusive messages.
 * Byte and text conversion helpers are checked as well. Each lookup gives an empty optional for a
 * value it does not name. Several tests walk all 256 byte values to pin the exact count of named
 * ones.
 */
#include "MIDIByte.h"
#include "MIDIControl.h"
#include "MIDIHelper.h"
#include "MIDIStatus.h"
#include "MIDISysExMessage.h"
#include "MIDIVariableLengthQuantity.h"
#include "MiditoolkitTestSupport.h"

#include <gtest/gtest.h>

using velmora::test::bytes;

namespace {

TEST(MIDIVocabulary, StatusBytesGiveKindChannelLengthAndText)
{
    // MIDIStatus::fromByte takes channel messages only: a data byte under 0x80 and system bytes
    // from 0xF0 up give none.
    EXPECT_FALSE(MIDIStatus::fromByte(0x7F));
    EXPECT_FALSE(MIDIStatus::fromByte(0xF0));
    EXPECT_FALSE(MIDIStatus::fromByte(0xF8));

    struct Case {
        std::uint8_t byte;
        MIDIStatusType type;
        std::uint8_t channel;
        int length;
        const char* text;
    };
    // The high four bits pick the kind and the low four the channel. Program change and channel
    // aftertouch take one data byte, so their length is 2.
    for (const Case& c : {Case{0x80, MIDIStatusType::noteOff, 0, 3, "Note Off channel 0"},
                          Case{0x9F, MIDIStatusType::noteOn, 15, 3, "Note On channel 15"},
                          Case{0xA2, MIDIStatusType::polyphonicAftertouch, 2, 3, "Polyphonic Aftertouch / Pressure channel 2"},
                          Case{0xB3, MIDIStatusType::controllerChange, 3, 3, "Control Change channel 3"},
                          Case{0xC4, MIDIStatusType::programChange, 4, 2, "Program Change channel 4"},
                          Case{0xD5, MIDIStatusType::channelAftertouch, 5, 2, "Channel Aftertouch / Pressure channel 5"},
                          Case{0xEF, MIDIStatusType::pitchWheel, 15, 3, "Pitch Wheel channel 15"}}) {
        SCOPED_TRACE(c.text);
        const std::optional<MIDIStatus> status = MIDIStatus::fromByte(c.byte);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->type(), c.type);
        EXPECT_EQ(status->channel(), c.channel);
        EXPECT_EQ(status->length(), c.length);
        EXPECT_EQ(status->description(), QLatin1String(c.text));
        EXPECT_EQ(MIDIStatus(c.type, c.channel), *status);
        EXPECT_EQ(status->data().size(), 1u);
        EXPECT_EQ(status->data()[0], c.byte);
    }

    // A system command has no kind and no data length; its channel is the byte's low four bits,
    // 0xF8 & 0x0F = 8.
    const MIDIStatus clock(MIDISystemCommand::clock);
    EXPECT_FALSE(clock.type());
    EXPECT_EQ(clock.length(), 0);
    EXPECT_EQ(clock.channel(), 8);
    EXPECT_EQ(clock.description(), QStringLiteral("Command: Timing Clock"));

    MIDIStatus changed(MIDIStatusType::programChange, 3);
    EXPECT_EQ(changed.byte(), 0xC3);
    // 0x42 is a data byte and 0xF4 is not a named command, so both describe as invalid.
    changed.setByte(0x42);
    EXPECT_EQ(changed.description(), QStringLiteral("Invalid message"));
    changed.setByte(0xF4);
    EXPECT_EQ(changed.description(), QStringLiteral("Invalid message"));

    // A channel past 15 keeps its lower four bits instead of turning into another kind.
    EXPECT_EQ(MIDIStatus(MIDIStatusType::noteOn, 17).byte(), 0x91);
    EXPECT_EQ(MIDIStatus(MIDIStatusType::pitchWheel, 16).byte(), 0xE0);

    // fromValue takes the high-nibble value: 7 is below the status range and 15 is system. from
    // takes a whole byte instead: 0x95 gives note on, 0x15 nothing.
    EXPECT_FALSE(MIDIStatusType::fromValue(7));
    EXPECT_FALSE(MIDIStatusType::fromValue(15));
    EXPECT_EQ(MIDIStatusType::from(0x95), MIDIStatusType::noteOn);
    EXPECT_FALSE(MIDIStatusType::from(0x15));
}

TEST(MIDIVocabulary, SystemCommandsAreTheTwelveNamedBytes)
{
    const std::vector<std::pair<std::uint8_t, const char*>> named = {
        {0xF0, "SysEx Begin"}, {0xF1, "Timecode Quarter Frame"}, {0xF2, "Song Position"}, {0xF3, "Song Selection"},
        {0xF6, "Tune Request"}, {0xF7, "SysEx End"}, {0xF8, "Timing Clock"}, {0xFA, "Start"},
        {0xFB, "Continue"}, {0xFC, "Stop"}, {0xFE, "Active Sensing"}, {0xFF, "System Reset"}};
    std::size_t found = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const auto command = MIDISystemCommand::fromByte(static_cast<std::uint8_t>(byte));
        if (!command)
            continue;
        ++found;
        const auto expected = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == byte; });
        ASSERT_NE(expected, named.end()) << byte;
        EXPECT_EQ(command->byte(), byte);
        EXPECT_EQ(command->description(), QLatin1String(expected->second));
        ASSERT_EQ(command->data().size(), 1u);
        EXPECT_EQ(command->data()[0], byte);
    }
    // Every named byte is in the table and the counts match, so no table entry goes unfound.
    EXPECT_EQ(found, named.size());
    EXPECT_EQ(MIDISystemCommand::fromByte(0xF2), MIDISystemCommand::songPosition);
}

TEST(MIDIVocabulary, ControllersWithANameHaveACaseAndTheirText)
{
    int cases = 0;
    for (int number = 0; number < 256; ++number)
        cases += MIDIControl::fromNumber(static_cast<std::uint8_t>(number)).has_value();
    // Exactly 81 of the 256 numbers have a case, with unnamed gaps between them.
    EXPECT_EQ(cases, 81);

    for (const std::uint8_t none : {35, 41, 46, 63, 68, 69, 84, 90, 102, 119, 128, 255})
        EXPECT_FALSE(MIDIControl::fromNumber(none)) << int(none);

    // Some numbers describe only as "CC #" followed by the number.
    const std::vector<std::pair<std::uint8_t, const char*>> texts = {
        {0, "CC #0"}, {1, "Modulation Wheel"}, {10, "Stereo Panning"}, {32, "CC #32"}, {36, "Foot LSB"},
        {66, "Sustenuto On/Off"}, {79, "Sound Control 10"}, {83, "GP Button 4"}, {94, "Celeste Level or Detune"},
        {98, "Non-registered Parameter Number LSB"}, {127, "Poly Operation"}};
    for (const auto& [number, text] : texts) {
        const auto control = MIDIControl::fromNumber(number);
        ASSERT_TRUE(control) << int(number);
        EXPECT_EQ(control->rawValue(), number);
        EXPECT_EQ(control->description(), QLatin1String(text));
    }
    EXPECT_EQ(MIDIControl::fromNumber(36), MIDIControl::footControlLsb);
}

TEST(MIDIVocabulary, VariableLengthQuantities)
{
    struct Case {
        const char* input;
        std::int64_t length;
        std::uint32_t quantity;
    };
    // Each byte gives seven bits, and a set high bit means another byte follows: 81 00 is 1 x 128
    // = 128, and 81 80 00 is 128 x 128 = 16384. Reading stops at the first byte without the high
    // bit, or at the input's end, as with the lone 81. Past four bytes only the low 32 bits
    // remain: FF FF FF FF 7F gives 0xFFFFFFFF, and the six-byte case is 2^35, which leaves 0.
    for (const Case& c : {Case{"7F", 1, 127}, Case{"81 00", 2, 128}, Case{"81 80 00", 3, 16384},
                          Case{"81", 1, 1}, Case{"00 7F", 1, 0}, Case{"FF FF FF 7F", 4, 0x0FFFFFFF},
                          Case{"FF FF FF FF 7F", 5, 0xFFFFFFFF}, Case{"81 80 80 80 80 00", 6, 0}}) {
        SCOPED_TRACE(c.input);
        const std::vector<std::uint8_t> input = bytes(c.input);
        const auto quantity = MIDIVariableLengthQuantity::fromBytes(input);
        ASSERT_TRUE(quantity);
        EXPECT_EQ(quantity->length(), c.length);
        EXPECT_EQ(quantity->quantity(), c.quantity);
        EXPECT_EQ(quantity->data(), std::vector<std::uint8_t>(input.begin(), input.begin() + c.length));
    }
    // Empty input gives no quantity, though read still returns a zero result.
    EXPECT_FALSE(MIDIVariableLengthQuantity::fromBytes({}));
    EXPECT_EQ(MIDIVariableLengthQuantity::read({}), (MIDIVariableLengthQuantity::Result{0, 0}));
}

TEST(MIDIVocabulary, SysExMessagesAreCutToTheirLengthField)
{
    struct Case {
        const char* input;
        std::int64_t length;
        const char* data;
    };
    // A message is 0xF0, a variable-length count, then that many bytes. Count 03 covers 01 02 F7
    // and the trailing 90 3C is cut, while a count larger than the input keeps what there is.
    for (const Case& c : {Case{"F0 03 01 02 F7", 3, "F0 03 01 02 F7"}, Case{"F0 03 01 02 F7 90 3C", 3, "F0 03 01 02 F7"},
                          Case{"F0 05 01", 5, "F0 05 01"},
                          // A length near 4 GiB must not wrap around when the header is added.
                          Case{"F0 8F FF FF FF 7F 01", 0xFFFFFFFF, "F0 8F FF FF FF 7F 01"}}) {
        SCOPED_TRACE(c.input);
        const auto message = MIDISysExMessage::fromBytes(bytes(c.input));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->length(), c.length);
        EXPECT_EQ(std::vector<std::uint8_t>(message->data().begin(), message->data().end()), bytes(c.data));
    }
    // Refused: a count with nothing after it, a first byte other than 0xF0, and empty input.
    for (const char* refused : {"F0 01", "90 03 01", ""})
        EXPECT_FALSE(MIDISysExMessage::fromBytes(bytes(refused))) << refused;

    // 81 48 counts 200 bytes, and with the closing F7 the input is 204 bytes long. data stops at 1
    // + 2 + 200 = 203 bytes, which leaves the F7 out.
    std::vector<std::uint8_t> long_ = {0xF0, 0x81, 0x48};
    long_.resize(3 + 200, 0x41);
    long_.push_back(0xF7);
    const auto message = MIDISysExMessage::fromBytes(long_);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->length(), 200);
    EXPECT_EQ(message->data().size(), 203u);
    EXPECT_EQ(message->description(), QStringLiteral("MIDI SysEx message 200 bytes long"));
}

TEST(MIDIVocabulary, ByteHelpers)
{
    EXPECT_EQ((MIDIByte::Pair{0x12, 0x34}.uInt16Value()), 0x1234);
    EXPECT_EQ((MIDIByte::Pair{0x12, 0x34}), (MIDIByte::Pair{0x12, 0x34}));
    EXPECT_NE((MIDIByte::Pair{0x12, 0x34}), (MIDIByte::Pair{0x34, 0x12}));
    // For 0x9C, lowBit gives the low four bits, 0x0C, and highBit the high four, 9.
    EXPECT_EQ(MIDIByte::lowBit(0x9C), 0x0C);
    EXPECT_EQ(MIDIByte::highBit(0x9C), 9);
    EXPECT_EQ(MIDIByte::hex(255), QStringLiteral("0xFF"));
    EXPECT_EQ(MIDIByte::hex(10), QStringLiteral("0x0A"));

    // Bytes are joined with the first one highest: 0, 0, 1, 2 give 1 x 256 + 2 = 258.
    EXPECT_EQ(MIDIHelper::convertTo32Bit(0, 0, 1, 2), 258u);
    EXPECT_EQ(MIDIHelper::convertTo32Bit(0xFF, 0xFE, 0xFD, 0xFC), 0xFFFEFDFCu);
    EXPECT_EQ(MIDIHelper::convertTo16Bit(0xAB, 0xCD), 0xABCD);
    // convertToString joins the decimal texts with no separator, 1, 2 and 255 into "12255"; empty
    // input gives a null string.
    EXPECT_EQ(MIDIHelper::convertToString(bytes("01 02 FF")), QStringLiteral("12255"));
    EXPECT_EQ(MIDIHelper::convertToString({}), QString());
    // convertToASCII decodes UTF-8, so a valid two-byte sequence passes. It gives none for invalid
    // input: a lone FF, a cut-off C3, an encoded surrogate and an overlong zero.
    EXPECT_EQ(MIDIHelper::convertToASCII(bytes("41 42")), QStringLiteral("AB"));
    EXPECT_EQ(MIDIHelper::convertToASCII(bytes("C3 A9")), QString::fromUtf8("\xC3\xA9"));
    for (const char* invalid : {"FF", "C3", "ED A0 80", "C0 80"})
        EXPECT_FALSE(MIDIHelper::convertToASCII(bytes(invalid))) << invalid;
}

}  // namespace
