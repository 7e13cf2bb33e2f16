// A hardware MIDI port: a wire that drains at 31,250 baud behind a buffer that drops, without a word,
// what does not fit. The output hands it only what its wire sends within about 10 ms; the rest waits,
// a fader's older values giving way to its newest, so that nothing is dropped unseen and nothing plays
// seconds late. The fake's wire sends a byte every 320 µs as its clock runs.

#include "FakeSequencer.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace velmora::test;

namespace {

constexpr int kWire = 20;
// What may sit in the buffer when the output has just handed a message: 10 ms of wire, the byte on
// the wire included.
constexpr std::size_t kMostAhead = std::size_t(KTMIDIBufferedOutput::kWireAheadMicros / KTMIDIBufferedOutput::kWireMicrosPerByte) + 1;

struct Timed {
    std::int64_t at;  // µs
    QByteArray message;
};

bool isControlChange(const QByteArray& message)
{
    return message.size() == 3 && (std::uint8_t(message[0]) & 0xF0) == 0xB0;
}

// Each controller's values, in order, by channel and number.
std::map<int, QList<int>> faderValues(const QList<QByteArray>& messages)
{
    std::map<int, QList<int>> values;
    for (const QByteArray& message : messages)
        if (isControlChange(message))
            values[(std::uint8_t(message[0]) & 0x0F) << 8 | message[1]].append(message[2]);
    return values;
}

bool isSubsequence(const QList<int>& part, const QList<int>& of)
{
    qsizetype at = 0;
    for (const int value : of)
        if (at < part.size() && part[at] == value)
            ++at;
    return at == part.size();
}

// Plays the stream as timed; then the clock runs until the wire is quiet. When the last byte left the
// wire, in µs after the last message was sent.
std::int64_t playTimed(FakeSequencer& output, const std::vector<Timed>& stream, const std::function<void(std::int64_t)>& meanwhile = nullptr)
{
    for (const Timed& each : stream) {
        output.runUntil(each.at);
        if (meanwhile)
            meanwhile(each.at);
        output.play(each.message);
    }
    const std::int64_t last = stream.back().at;
    const FakeSequencer::Client& wire = output.clients[kWire];
    std::int64_t end = last;
    while ((wire.buffered > 0 || output.waitingCount() > 0) && end < last + 60'000'000) {
        end += 1000;
        output.runUntil(end);
    }
    return end - last;
}

// Four faders, one value every valueMicros in turn, and a note every 100 ms held for 40 ms; at a
// value every ms, about all the wire carries.
std::vector<Timed> fadersWithNotes(std::int64_t micros, std::int64_t valueMicros)
{
    std::vector<Timed> stream;
    int value = 0;
    for (std::int64_t at = 0; at < micros; at += valueMicros, ++value) {
        if (at % 100'000 < valueMicros)
            stream.push_back({at, noteOn(48 + int(at / 100'000) % 24)});
        if (at % 100'000 >= 40'000 && at % 100'000 < 40'000 + valueMicros)
            stream.push_back({at, noteOff(48 + int(at / 100'000) % 24)});
        stream.push_back({at, controlChange(40 + value % 4, value / 4 % 128)});
    }
    return stream;
}

// What came out of the wire is what was sent, but for fader values that a newer one replaced: every
// note and its order, each fader's values in order and its last one.
void expectAllButOlderFaderValues(const QList<QByteArray>& out, const QList<QByteArray>& sent)
{
    EXPECT_EQ(noteEvents(out), noteEvents(sent)) << "note events lost or out of order";
    const std::map<int, QList<int>> got = faderValues(out);
    for (const auto& [fader, values] : faderValues(sent)) {
        SCOPED_TRACE(fader);
        const auto found = got.find(fader);
        ASSERT_NE(found, got.end()) << "no value of the fader came out";
        EXPECT_TRUE(isSubsequence(found->second, values)) << "values out of the order sent";
        EXPECT_EQ(found->second.last(), values.last()) << "the fader's last value never came out";
    }
    for (const QByteArray& message : out)
        EXPECT_TRUE(sent.contains(message));
}

// A preset recall: 600 values on 16 controllers in 0.3 s, about twice what the wire carries, then
// notes. Everything the output hands goes out within 10 ms; the rest waits, thinned.
TEST(HardwarePort, APresetRecallFasterThanTheWireLosesNoNoteAndEndsEachFaderOnItsLastValue)
{
    FakeSequencer output;
    FakeSequencer::Client& wire = output.connectWire(kWire);
    std::vector<Timed> stream;
    for (int i = 0; i < 600; ++i)
        stream.push_back({i * 500, controlChange(40 + i % 16, (i * 7) % 128)});
    for (int k = 0; k < 8; ++k) {
        stream.push_back({300'000 + k * 20'000, noteOn(60 + k)});
        stream.push_back({310'000 + k * 20'000, noteOff(60 + k)});
    }
    const std::int64_t lag = playTimed(output, stream);

    EXPECT_EQ(wire.wireDropped, 0u) << "the buffer dropped messages of the output";
    EXPECT_LE(wire.mostBuffered, kMostAhead) << "more was handed than the wire sends within 10 ms";
    expectAllButOlderFaderValues(wire.wireOut, output.sent);
    EXPECT_LT(wire.wireOut.size(), output.sent.size()) << "the recall was not faster than the wire";
    EXPECT_LE(lag, 100'000) << "the wire ran behind the last message by " << lag << " µs";
}

// Ten seconds of four faders at 500 values a second each and a note every 100 ms: about twice what
// the wire carries. Nothing is dropped but older fader values, and nothing falls behind.
TEST(HardwarePort, FadersFasterThanTheWireWithNotesLoseNothingButOlderValuesAndDoNotFallBehind)
{
    FakeSequencer output;
    FakeSequencer::Client& wire = output.connectWire(kWire);
    const std::int64_t lag = playTimed(output, fadersWithNotes(10'000'000, 500));

    EXPECT_EQ(wire.wireDropped, 0u);
    EXPECT_LE(wire.mostBuffered, kMostAhead);
    expectAllButOlderFaderValues(wire.wireOut, output.sent);
    EXPECT_LE(lag, 100'000) << "the wire ran behind the last message by " << lag << " µs";
}

// Another program writes to the same port, half as fast as the wire sends: the model alone would hand
// the wire all it carries, and the buffer would overflow. The room the system shows holds the output
// back to what is left.
TEST(HardwarePort, AnotherProgramWritingToThePortHoldsTheOutputBackByTheRoomItShows)
{
    for (const bool showsRoom : {true, false}) {
        SCOPED_TRACE(showsRoom ? "the room is shown" : "the room is not shown");
        FakeSequencer output;
        FakeSequencer::Client& wire = output.connectWire(kWire);
        wire.showsRoom = showsRoom;
        std::int64_t othersAt = 0;
        playTimed(output, fadersWithNotes(5'000'000, 1000), [&](std::int64_t now) {
            for (; othersAt <= now; othersAt += 2000)
                output.writeToWire(kWire, hex("B5 07 40"));
        });
        if (!showsRoom) {
            EXPECT_GT(wire.wireDropped, 0u) << "the other program never made the model too hopeful";
            continue;
        }
        EXPECT_EQ(wire.wireDropped, 0u) << "the buffer dropped messages of the output";
        expectAllButOlderFaderValues(wire.wireOut, output.sent);
    }
}

// A port whose buffer is smaller than what the wire sends in 10 ms, and which says when it is full:
// what it refused waits and goes again, in order.
TEST(HardwarePort, AMessageThePortRefusesWaitsAndGoesAgain)
{
    FakeSequencer output;
    FakeSequencer::Client& wire = output.connectWire(kWire, 8);
    wire.refusesWhenFull = true;
    for (int key = 60; key < 70; ++key) {
        output.play(noteOn(key));
        output.play(noteOff(key));
    }
    output.runUntil(1'000'000);

    EXPECT_EQ(wire.wireOut, output.sent);
}

// A system exclusive longer than the port's whole buffer would be cut by it however long it waited:
// it never goes to that port, said once, while other readers get it.
TEST(HardwarePort, ASystemExclusiveLargerThanTheBufferIsDroppedForThatPortAndSaidOnce)
{
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture capture;
    FakeSequencer output;
    FakeSequencer::Client& wire = output.connectWire(kWire);
    QByteArray large(5000, '\x10');
    large.front() = char(0xF0);
    large.back() = char(0xF7);

    EXPECT_FALSE(output.send(view(large)));
    EXPECT_FALSE(output.send(view(large)));
    output.subscribe(1, 0, 200);
    EXPECT_TRUE(output.send(view(large))) << "a program's queue takes it";
    output.play(noteOn(60));
    output.runUntil(1'000'000);

    EXPECT_EQ(wire.wireOut, QList<QByteArray>{noteOn(60)});
    EXPECT_EQ(wire.wireDropped, 0u);
    EXPECT_EQ(capture.systemLines().filter(QStringLiteral("larger than the whole buffer")).size(), 1);
}

}  // namespace
