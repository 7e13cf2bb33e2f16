// A hardware MIDI port: a wire that drains at 31,250 baud behind a buffer that drops, without a word,
// what does not fit, directly or behind Midi Through. The output hands it only what its wire sends
// within about 10 ms (more when its drains come late); the rest waits, a fader's older values giving
// way to its newest, so that nothing is dropped unseen, nothing plays seconds late, and the wire is
// busy while anything waits. The fake's wire sends a byte every 320 µs as its clock runs, each
// message in the bytes the kernel's encoder writes (running status).

#include "ChannelMessages.h"
#include "FakeSequencer.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIWirePacer.h"
#include "SynthesizerState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <vector>

using namespace velmora::test;

namespace {

constexpr int kWire = 20;
constexpr int kThrough = 14;
// A second Midi Through port.
constexpr int kThrough2 = 15;
// A soft synthesizer that reads beside the port, with a queue no play here fills.
constexpr int kSynthesizer = 30;
constexpr std::size_t kSynthesizerQueue = 100'000;
// What may sit in the buffer when the output has just handed a message, while its drains come on
// time: 10 ms of wire, the byte on the wire included.
constexpr std::size_t kMostAhead = std::size_t(KTMIDIWirePacer::kBaseAheadMicros / KTMIDIWirePacer::kMicrosPerByte) + 1;

struct Timed {
    std::int64_t at;  // µs
    QByteArray message;
};

bool isControlChange(const QByteArray& message)
{
    return message.size() == 3 && (std::uint8_t(message[0]) & 0xF0) == 0xB0;
}

// A system exclusive message of this many bytes, its start and end included.
QByteArray systemExclusive(int bytes)
{
    QByteArray message(bytes, '\x10');
    message.front() = char(0xF0);
    message.back() = char(0xF7);
    return message;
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

// Plays the stream as timed; then the clock runs until the wire is quiet. When the last byte left the
// wire, in µs after the last message was sent. mayDrop: a send may say that the message was dropped.
std::int64_t playTimed(FakeSequencer& output, const std::vector<Timed>& stream, const std::function<void(std::int64_t)>& meanwhile = nullptr,
                       bool mayDrop = false)
{
    for (const Timed& each : stream) {
        output.runUntil(each.at);
        if (meanwhile)
            meanwhile(each.at);
        if (mayDrop) {
            output.send(view(each.message));
            output.sent.append(each.message);
        } else {
            output.play(each.message);
        }
    }
    const std::int64_t last = stream.back().at;
    std::int64_t end = last;
    while ((output.wiresBusy() || output.waitingCount() > 0) && end < last + 60'000'000) {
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

// Chords of 8 notes on two channels in turn, each let go as the next is struck, for micros at
// fasterThanTheWire times what the wire carries with running status (34 bytes a chord).
std::vector<Timed> chords(std::int64_t micros, double fasterThanTheWire)
{
    constexpr std::array<int, 8> kShape{0, 3, 7, 10, 12, 15, 19, 22};
    const auto beat = std::int64_t(34 * KTMIDIWirePacer::kMicrosPerByte / fasterThanTheWire);
    const auto root = [](std::int64_t chord) { return 36 + int(chord * 5 % 48); };
    std::vector<Timed> stream;
    const std::int64_t count = micros / beat;
    for (std::int64_t chord = 0; chord <= count; ++chord) {
        if (chord > 0)
            for (const int step : kShape)
                stream.push_back({chord * beat, message3(0x80 | int((chord - 1) % 2), root(chord - 1) + step, 0)});
        if (chord < count)
            for (const int step : kShape)
                stream.push_back({chord * beat, message3(0x90 | int(chord % 2), root(chord) + step, 100)});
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
    const QByteArray large = systemExclusive(5000);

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

std::vector<Timed> sceneRecall();

// A system exclusive message reaches a port once a path to it, and behind Midi Through ports that read
// each other as often as they pass it round (four times in the fake): it goes only when every copy
// fits what the port's buffer has free, else the buffer would drop a copy unseen. Copies more than the
// whole buffer ever holds never go, said once; those that fit go when there is room for them all, and
// are dropped for the port (they cannot wait) when there is not. A burst of 100 notes, then a system
// exclusive message every 100 ms, while the wire sends about 310 bytes.
TEST(HardwarePort, ASystemExclusiveGoesOnlyWhenEveryCopyFitsTheBuffer)
{
    const auto fork = [](FakeSequencer& output) {
        output.passesOnTo(kThrough2, {kWire});
        output.forwardTo(kThrough, {kThrough2, kWire});
    };
    const auto loop = [](FakeSequencer& output) {
        output.passesOnTo(kThrough2, {kThrough, kWire});
        output.forwardTo(kThrough, {kThrough2});
    };
    const struct {
        const char* name;
        std::function<void(FakeSequencer&)> route;
        int bytes;
        int copies;
        bool neverFits;
    } cases[] = {
        {"2,500 bytes through a fork of Midi Through ports: 5,000 bytes in a 4 KB buffer", fork, 2500, 2, true},
        {"1,100 bytes behind a loop: 4,400 bytes", loop, 1100, 4, true},
        {"600 bytes behind a loop: 2,400 bytes, which fit only while the buffer holds less than 1,696", loop, 600, 4, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        KTLogRateLimiter::resetAllForTesting();
        KTLogCapture capture;
        FakeSequencer output;
        FakeSequencer::Client& wire = output.makeWire(kWire);
        each.route(output);
        const QByteArray sysex = systemExclusive(each.bytes);
        int went = 0;
        for (int key = 0; key < 100; ++key) {
            output.play(noteOn(key));
            output.play(noteOff(key));
        }
        for (int i = 0; i < 10; ++i) {
            output.runUntil(300'000 + i * 100'000);
            went += output.send(view(sysex)) ? 1 : 0;
        }
        output.runUntil(output.clockUs + 10'000'000);

        EXPECT_EQ(wire.wireDropped, 0u) << "the port's buffer dropped a copy";
        EXPECT_EQ(wire.wireOut.count(sysex), each.copies * went) << "a system exclusive message went out but for some copies";
        EXPECT_EQ(noteEvents(wire.wireOut).size(), each.copies * noteEvents(output.sent).size());
        const QStringList tooLarge = capture.systemLines().filter(QStringLiteral("larger than the whole buffer"));
        if (each.neverFits) {
            EXPECT_EQ(went, 0);
            EXPECT_EQ(tooLarge.size(), 1) << tooLarge.join('\n').toStdString();
            EXPECT_TRUE(tooLarge.join('\n').contains(QStringLiteral("%1 times").arg(each.copies)))
                << tooLarge.join('\n').toStdString();
        } else {
            EXPECT_GT(went, 1) << "the copies never found room again";
            EXPECT_LT(went, 10) << "copies went that the buffer had no room for";
            EXPECT_TRUE(tooLarge.isEmpty());
        }
    }
}

// Behind two Midi Through ports that read each other the port gets each message four times, and its
// driver takes what comes into a buffer of its own ahead of the wire (as a serial port's does), so
// that the port's room shows almost nothing of what the wire has yet to send. The output's drains all
// come 3 ms late, as on a starved machine. A scene recall of about ten times what the wire carries
// (forty with the copies): the wire sends the whole time that messages wait for it, and it is handed
// no more than it sends within 10 ms and that lateness.
TEST(HardwarePort, BehindALoopTheWireIsKeptBusyWhileMessagesWait)
{
    FakeSequencer output;
    FakeSequencer::Client& wire = output.makeWire(kWire);
    wire.driverBytes = 32768;
    output.passesOnTo(kThrough2, {kThrough, kWire});
    output.forwardTo(kThrough, {kThrough2});
    output.lateEvery = 1;
    output.lateUs = 3000;
    const std::int64_t lag = playTimed(output, sceneRecall());

    EXPECT_EQ(wire.wireDropped, 0u);
    EXPECT_EQ(wire.idlesWhileWaiting, 0) << "the wire sat idle " << wire.idleWhileWaitingUs << " µs while messages waited, "
                                         << "and sent its last byte " << lag << " µs after the recall's last message";
    const auto mostAhead =
        std::size_t((KTMIDIWirePacer::kBaseAheadMicros + output.lateUs + 1000) / KTMIDIWirePacer::kMicrosPerByte) + 1;
    EXPECT_LE(wire.mostBuffered, mostAhead);
    const SynthesizerState got = SynthesizerState::of(wire.wireOut);
    const SynthesizerState lossless = SynthesizerState::of(output.sent);
    EXPECT_EQ(got, lossless) << got.differences(lossless).toStdString();
}

// The main loop delays the output's timer now and then (a desktop repainting, a loaded machine):
// every 20th drain comes 30 ms late. The first leaves the wire idle for a moment; from then on the
// output keeps that much more ahead, and the wire sends the whole time that messages wait for it.
TEST(HardwarePort, DrainsThatComeLateLeaveTheWireIdleOnceAtMost)
{
    FakeSequencer output;
    FakeSequencer::Client& wire = output.connectWire(kWire);
    output.lateEvery = 20;
    output.lateUs = 30'000;
    const std::int64_t lag = playTimed(output, fadersWithNotes(5'000'000, 500));

    EXPECT_LE(wire.idlesWhileWaiting, 1) << "the wire sat idle " << wire.idleWhileWaitingUs << " µs while messages waited";
    EXPECT_LE(wire.idleWhileWaitingUs, output.lateUs);
    EXPECT_EQ(wire.wireDropped, 0u);
    expectAllButOlderFaderValues(wire.wireOut, output.sent);
    // What is ahead grows by the lateness, no more: a message handed plays within that.
    const auto mostAhead = std::size_t((KTMIDIWirePacer::kBaseAheadMicros + output.lateUs + 1000) / KTMIDIWirePacer::kMicrosPerByte) + 1;
    EXPECT_LE(wire.mostBuffered, mostAhead);
    EXPECT_GT(wire.mostBuffered, kMostAhead) << "the output never kept more ahead";
    EXPECT_LE(lag, 100'000);
}

// The bytes a message takes on the wire, as the kernel's encoder writes it after the one before.
TEST(WirePacer, CountsTheBytesTheKernelsEncoderPutsOnTheWire)
{
    const struct {
        const char* name;
        std::initializer_list<const char*> messages;
        std::vector<std::size_t> bytes;
    } cases[] = {
        {"controllers of one channel share the status", {"B0 07 10", "B0 0A 20", "B0 07 11"}, {3, 2, 2}},
        {"another channel's status is written", {"B0 07 10", "B1 07 10", "B0 07 10"}, {3, 3, 3}},
        {"a note between controllers", {"B0 07 10", "90 3C 64", "B0 07 11"}, {3, 3, 3}},
        {"a note off by velocity 0 shares the note on's", {"90 3C 64", "90 3C 00"}, {3, 2}},
        {"a program change shares its status too", {"C0 05", "C0 06"}, {2, 1}},
        {"a real-time byte ends it", {"B0 07 10", "F8", "B0 07 11"}, {3, 1, 3}},
        {"a system exclusive ends it", {"B0 07 10", "F0 7E 7F 09 01 F7", "B0 07 11"}, {3, 6, 3}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        KTMIDIWirePacer pacer;
        const KTMIDIWirePacer::Feeder own{kWire, 1};
        pacer.feed(kWire, {&own, 1});
        std::vector<std::size_t> counted;
        for (const char* message : each.messages) {
            const QByteArray bytes = hex(message);
            counted.push_back(pacer.bytesOf(kWire, view(bytes)));
            pacer.handed(kWire, view(bytes), 0);
        }
        EXPECT_EQ(counted, each.bytes);
    }
}

// Four faders on one channel at 0.9 times what the wire carries with running status (two bytes a
// value; at three bytes a value it would be 1.4 times): the wire carries it all, and nothing is
// thinned.
TEST(HardwarePort, ControllersOfOneChannelAreCountedWithRunningStatusAndNoneIsThinned)
{
    FakeSequencer output;
    FakeSequencer::Client& wire = output.connectWire(kWire);
    std::vector<Timed> stream;
    for (int i = 0; i < 7000; ++i)
        stream.push_back({i * 700, controlChange(40 + i % 4, i / 4 % 128)});
    const std::int64_t lag = playTimed(output, stream);

    EXPECT_EQ(wire.wireOut, output.sent) << "values were thinned, or lost";
    EXPECT_EQ(wire.wireDropped, 0u);
    EXPECT_LE(wire.mostBuffered, kMostAhead);
    EXPECT_LE(lag, 20'000);
    // An idle wire costs nothing: once its room was looked at after it went quiet, no timer runs.
    output.runUntil(output.clockUs + KTMIDIWirePacer::kRoomEveryMicros * 2);
    EXPECT_FALSE(output.retryAsked) << "an idle wire keeps the output's timer running";
}

// Midi Through passes what the output hands it on to everything behind it at once, a hardware port
// among them, and says nothing of what the port's buffer dropped: the port is found behind it (or
// behind a chain of such clients) and paced, and a program that reads behind the same Midi Through
// gets that paced stream.
TEST(HardwarePort, BehindMidiThroughThePortIsPacedAndAReaderBesideItGetsThePacedStream)
{
    constexpr int kBeside = 30;
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "behind a chain of two" : "behind Midi Through");
        FakeSequencer output;
        FakeSequencer::Client& wire = output.makeWire(kWire);
        output.clients[kBeside].queueSize = 100'000;
        if (chain) {
            output.passesOnTo(15, {kWire, kBeside});
            output.forwardTo(kThrough, {15});
        } else {
            output.forwardTo(kThrough, {kWire, kBeside});
        }
        const std::int64_t lag = playTimed(output, fadersWithNotes(5'000'000, 500));

        EXPECT_EQ(wire.wireDropped, 0u) << "the port's buffer dropped messages";
        EXPECT_LE(wire.mostBuffered, kMostAhead);
        expectAllButOlderFaderValues(wire.wireOut, output.sent);
        EXPECT_LT(wire.wireOut.size(), output.sent.size()) << "the play was not faster than the wire";
        QList<QByteArray> beside;
        for (const auto& [port, message] : output.clients[kBeside].queue)
            beside.append(message);
        EXPECT_EQ(beside, wire.wireOut) << "the reader beside the port did not get the paced stream";
        EXPECT_LE(lag, 100'000);
    }
}

// The port leaves Midi Through while messages wait for it, and comes back: what waited then goes to
// the reader beside it at once, and from its return on the port is paced again.
TEST(HardwarePort, APortThatLeavesOrJoinsMidiThroughWhileMessagesWaitIsFollowed)
{
    constexpr int kBeside = 30;
    FakeSequencer output;
    FakeSequencer::Client& wire = output.makeWire(kWire);
    output.clients[kBeside].queueSize = 100'000;
    output.forwardTo(kThrough, {kWire, kBeside});
    bool waitedWhenItLeft = false;
    bool heldBackWhileAway = false;
    playTimed(output, fadersWithNotes(3'000'000, 500), [&](std::int64_t now) {
        if (now == 1'000'000) {
            waitedWhenItLeft = output.waitingCount() > 0;
            output.changeBehind(kThrough, {kBeside});
        } else if (now == 2'000'000) {
            output.changeBehind(kThrough, {kWire, kBeside});
        } else if (now > 1'010'000 && now < 2'000'000) {
            heldBackWhileAway = heldBackWhileAway || output.waitingCount() > 0;
        }
    });

    EXPECT_TRUE(waitedWhenItLeft) << "nothing waited for the port as it left";
    EXPECT_FALSE(heldBackWhileAway) << "messages waited with no port behind Midi Through";
    EXPECT_EQ(wire.wireDropped, 0u) << "the port was not paced once back";
    EXPECT_LE(wire.mostBuffered, kMostAhead);
    QList<QByteArray> beside;
    for (const auto& [port, message] : output.clients[kBeside].queue)
        beside.append(message);
    expectAllButOlderFaderValues(beside, output.sent);
}

// Chords faster than the wire: every note goes while the line holds what waits (1.2 times the wire
// for 10 s leaves 2 s of wire waiting); beyond what it holds (1.5 times for 20 s), whole notes are
// dropped, a note on with its note off, and said once.
TEST(HardwarePort, NotesBeyondTheWireWaitWhileTheLineHoldsThemAndAreDroppedWholeBeyondIt)
{
    const struct {
        const char* name;
        std::int64_t micros;
        double faster;
        bool drops;
    } cases[] = {
        {"1.2 times the wire for 10 s", 10'000'000, 1.2, false},
        {"1.5 times the wire for 20 s", 20'000'000, 1.5, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        KTLogRateLimiter::resetAllForTesting();
        KTLogCapture capture;
        FakeSequencer output;
        FakeSequencer::Client& wire = output.connectWire(kWire);
        playTimed(output, chords(each.micros, each.faster), nullptr, each.drops);

        EXPECT_EQ(wire.wireDropped, 0u);
        EXPECT_EQ(wire.idlesWhileWaiting, 0);
        const QStringList lines = capture.systemLines().filter(QStringLiteral("fell behind"));
        if (!each.drops) {
            EXPECT_EQ(wire.wireOut, output.sent) << "a note was dropped while the line could hold it";
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        EXPECT_LT(wire.wireOut.size(), output.sent.size());
        EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        // Whole notes: each note on that went out is let go, and each note off that went out ends one.
        std::map<int, int> down;
        for (const QByteArray& message : wire.wireOut) {
            const int note = (std::uint8_t(message[0]) & 0x0F) << 8 | message[1];
            if ((std::uint8_t(message[0]) & 0xF0) == 0x90)
                EXPECT_EQ(down[note]++, 0) << "struck twice";
            else
                EXPECT_EQ(down[note]--, 1) << "a note off without its note on";
        }
        for (const auto& [note, count] : down)
            EXPECT_EQ(count, 0) << "note " << (note & 0xFF) << " left sounding";
    }
}

// A scene recall: note 60 struck, 2,000 values on 25 controllers of all 16 channels in turn in 0.2 s
// (three bytes each on the wire), about ten times what the wire carries, and note 60 let go near the
// end.
std::vector<Timed> sceneRecall()
{
    std::vector<Timed> stream{{0, noteOn(60)}};
    for (int i = 0; i < 2000; ++i)
        stream.push_back({100 + i * 100, controlChange(70 + i / 16 % 25, i * 7 % 128, i % 16)});
    stream.push_back({180'000, noteOff(60)});
    std::sort(stream.begin(), stream.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    return stream;
}

// However the port is reached, and whatever the routing does while messages wait for it, its buffer
// never drops what the output hands it, and it ends where one that lost nothing ends: no note
// sounding, every controller on its last value. A port reached by two paths gets every message
// twice, each path paced by what both hand it.
TEST(HardwarePort, IsNeverOverrunAndLeavesNoNoteSoundingHoweverItIsRouted)
{
    // Both Midi Through ports read the output, the one the port moves to first; the other feeds the port.
    const auto throughFirst = [](FakeSequencer& output) {
        output.forwardTo(kThrough2, {});
        output.forwardTo(kThrough, {kWire});
    };
    const auto behindThrough = [](FakeSequencer& output) { output.forwardTo(kThrough, {kWire}); };
    const auto direct = [](FakeSequencer& output) {
        output.forwardTo(kThrough, {});
        output.connectWire(kWire);
    };
    // What a patchbay does, each one read of the announcements. passesOnTo() changes what a Midi Through
    // port lists without a read, so that what follows it in a change is read with it.
    const auto leaveThrough = [](FakeSequencer& output) { output.changeBehind(kThrough, {}); };
    const auto joinThrough = [](FakeSequencer& output) { output.changeBehind(kThrough, {kWire}); };
    const auto connect = [](FakeSequencer& output) { output.connectWire(kWire); };
    const auto disconnect = [](FakeSequencer& output) { output.unsubscribe(kWire); };
    const struct {
        const char* name;
        std::function<void(FakeSequencer&)> route;
        // What the routing does at these times, in µs after the recall began.
        std::vector<std::pair<std::int64_t, std::function<void(FakeSequencer&)>>> changes;
        // Each note event comes out this many times; 0: not known (two paths for a while).
        int copies;
        // A soft synthesizer beside the port, ending where one that lost nothing ends too.
        bool synthesizer = false;
    } cases[] = {
        {"moved from Midi Through 14:0 to a direct connection in one read",
         behindThrough,
         {{190'000,
           [](FakeSequencer& output) {
               output.passesOnTo(kThrough, {});
               output.connectWire(kWire);
           }}},
         1},
        {"moved from 14:0 to a direct connection, the new one made first",
         behindThrough,
         {{185'000, connect}, {190'000, leaveThrough}},
         0},
        {"moved from 14:0 to a direct connection, the old one removed first",
         behindThrough,
         {{185'000, leaveThrough}, {190'000, connect}},
         1},
        {"moved from a direct connection to 14:0 in one read",
         direct,
         {{190'000,
           [](FakeSequencer& output) {
               output.passesOnTo(kThrough, {kWire});
               output.unsubscribe(kWire);
           }}},
         1},
        {"moved from a direct connection to 14:0, the new one made first",
         direct,
         {{185'000, joinThrough}, {190'000, disconnect}},
         0},
        {"moved from a direct connection to 14:0, the old one removed first",
         direct,
         {{185'000, disconnect}, {190'000, joinThrough}},
         1},
        {"its connection behind 14:0 removed and made again",
         behindThrough,
         {{185'000, leaveThrough}, {190'000, joinThrough}},
         1},
        {"its direct connection removed and made again", direct, {{185'000, disconnect}, {190'000, connect}}, 1},
        // The kernel closes a port's device as its last connection goes, and refuses what comes for it
        // until the connection is gone and announced: a patchbay that removes the old path first.
        {"its connection behind 14:0 removed and made again, refused while its device closes",
         behindThrough,
         {{182'000, [](FakeSequencer& output) { output.clients[kWire].closing = true; }},
          {188'000,
           [](FakeSequencer& output) {
               output.clients[kWire].closing = false;
               output.changeBehind(kThrough, {});
           }},
          {190'000, joinThrough}},
         1},
        {"its direct connection removed and made again, refused while its device closes",
         direct,
         {{182'000, [](FakeSequencer& output) { output.clients[kWire].closing = true; }},
          {188'000,
           [](FakeSequencer& output) {
               output.clients[kWire].closing = false;
               output.unsubscribe(kWire);
           }},
          {190'000, connect}},
         1},
        {"moved from 14:0 to 14:1 as 14:1 starts reading the output, in one read",
         behindThrough,
         {{190'000,
           [](FakeSequencer& output) {
               output.passesOnTo(kThrough, {});
               output.forwardTo(kThrough2, {kWire});
           }}},
         1},
        {"moved from 14:0 to 14:1, the old one removed first",
         throughFirst,
         {{185'000, leaveThrough}, {190'000, [](FakeSequencer& output) { output.changeBehind(kThrough2, {kWire}); }}},
         1},
        {"a soft synthesizer beside it moved from 14:0 to a direct connection in one read",
         [](FakeSequencer& output) {
             output.forwardTo(kThrough, {kWire, kSynthesizer});
         },
         {{190'000,
           [](FakeSequencer& output) {
               output.passesOnTo(kThrough, {kWire});
               output.subscribe(kSynthesizer, 0, kSynthesizerQueue);
           }}},
         1,
         true},
        {"moved from Midi Through 14:0 to 14:1 in one read of the announcements, while the note off waits",
         throughFirst,
         {{190'000,
           [](FakeSequencer& output) {
               output.changeBehind({{kThrough, {}}, {kThrough2, {kWire}}});
           }}},
         1},
        {"moved as a patchbay does that connects the new path first",
         throughFirst,
         {{185'000, [](FakeSequencer& output) { output.changeBehind(kThrough2, {kWire}); }},
          {190'000, [](FakeSequencer& output) { output.changeBehind(kThrough, {}); }}},
         0},
        // Both paths deliver side by side for a while; as the old one goes the port is brought to the
        // state of all that was sent, and a note struck just before, which the new path still held
        // back for it, is struck once all the same.
        {"the new path connected first and delivering beside the old, a note struck just before the old one goes",
         throughFirst,
         {{100'000, [](FakeSequencer& output) { output.changeBehind(kThrough2, {kWire}); }},
          {185'000, [](FakeSequencer& output) { output.play(noteOn(64)); }},
          {190'000, [](FakeSequencer& output) { output.changeBehind(kThrough, {}); }}},
         0},
        {"the same, with the old path's Midi Through port reading the output first",
         [](FakeSequencer& output) {
             output.forwardTo(kThrough, {kWire});
             output.forwardTo(kThrough2, {});
         },
         {{100'000, [](FakeSequencer& output) { output.changeBehind(kThrough2, {kWire}); }},
          {185'000, [](FakeSequencer& output) { output.play(noteOn(64)); }},
          {190'000, [](FakeSequencer& output) { output.changeBehind(kThrough, {}); }}},
         0},
        {"moved when the Midi Through port it was behind stops reading the output",
         throughFirst,
         {{185'000, [](FakeSequencer& output) { output.changeBehind(kThrough2, {kWire}); }},
          {190'000, [](FakeSequencer& output) { output.unsubscribe(kThrough); }}},
         0},
        {"connected directly and through Midi Through",
         [](FakeSequencer& output) {
             output.connectWire(kWire);
             output.forwardTo(kThrough, {kWire});
         },
         {},
         2},
        {"behind two Midi Through ports",
         [](FakeSequencer& output) {
             output.forwardTo(kThrough, {kWire});
             output.forwardTo(kThrough2, {kWire});
         },
         {},
         2},
        {"behind a chain of Midi Through ports that forks and joins again",
         [](FakeSequencer& output) {
             output.passesOnTo(kThrough2, {kWire});
             output.forwardTo(kThrough, {kThrough2, kWire});
         },
         {},
         2},
        {"behind two Midi Through ports that read each other (round to the port as often as the fake's hop limit lets it)",
         [](FakeSequencer& output) {
             output.passesOnTo(kThrough2, {kThrough, kWire});
             output.forwardTo(kThrough, {kThrough2});
         },
         {},
         4},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        KTLogRateLimiter::resetAllForTesting();
        KTLogCapture capture;
        FakeSequencer output;
        FakeSequencer::Client& wire = output.makeWire(kWire);
        output.clients[kSynthesizer].queueSize = kSynthesizerQueue;
        each.route(output);
        std::size_t change = 0;
        bool waitedAtChange = true;
        playTimed(output, sceneRecall(), [&](std::int64_t now) {
            for (; change < each.changes.size() && each.changes[change].first <= now; ++change) {
                waitedAtChange = waitedAtChange && (change > 0 || output.waitingCount() > 0);
                each.changes[change].second(output);
            }
        });

        EXPECT_EQ(wire.wireDropped, 0u) << "the port's buffer dropped messages the output handed it";
        EXPECT_TRUE(waitedAtChange) << "nothing waited for the port as the routing changed";
        const SynthesizerState got = SynthesizerState::of(wire.wireOut);
        const SynthesizerState lossless = SynthesizerState::of(output.sent);
        EXPECT_EQ(got, lossless) << got.differences(lossless).toStdString();
        EXPECT_TRUE(isSubsequence(noteEvents(output.sent), noteEvents(wire.wireOut))) << "note events lost or out of order";
        if (each.copies > 0) {
            EXPECT_EQ(noteEvents(wire.wireOut).size(), each.copies * noteEvents(output.sent).size());
        }
        if (each.synthesizer) {
            output.readAll(kSynthesizer);
            const SynthesizerState heard = SynthesizerState::of(output.received(kSynthesizer));
            EXPECT_EQ(heard, lossless) << "the synthesizer: " << heard.differences(lossless).toStdString();
        }
        const QStringList loops = capture.systemLines().filter(QStringLiteral("in a loop"));
        EXPECT_EQ(loops.size(), std::string(each.name).find("each other") != std::string::npos ? 1 : 0) << loops.join('\n').toStdString();
    }
}

// A person removes the port's connection and makes it again 0.35 s later. What the kernel refused
// while it closed the port's device, before the removal was announced, was sent while a path
// reached the port: it comes out, late. A note struck in the gap is not struck late; the port ends
// where one that lost nothing ends.
TEST(HardwarePort, WhatWasRefusedAsItsDeviceClosedComesOutAfterAPersonsGapAndTheGapByState)
{
    const struct {
        const char* name;
        std::function<void(FakeSequencer&)> route;
        std::function<void(FakeSequencer&)> remove;
        std::function<void(FakeSequencer&)> restore;
    } cases[] = {
        {"directly", [](FakeSequencer& output) { output.connectWire(kWire); },
         [](FakeSequencer& output) { output.unsubscribe(kWire); }, [](FakeSequencer& output) { output.connectWire(kWire); }},
        {"behind Midi Through", [](FakeSequencer& output) { output.forwardTo(kThrough, {kWire}); },
         [](FakeSequencer& output) { output.changeBehind(kThrough, {}); },
         [](FakeSequencer& output) { output.changeBehind(kThrough, {kWire}); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        FakeSequencer output;
        FakeSequencer::Client& wire = output.makeWire(kWire);
        each.route(output);
        // A note every 100 ms: the one at 400 ms comes as the device closes, those at 500, 600 and
        // 700 ms in the gap.
        playTimed(output, fadersWithNotes(1'500'000, 1000), [&](std::int64_t now) {
            if (now == 395'000) {
                wire.closing = true;
            } else if (now == 450'000) {
                wire.closing = false;
                each.remove(output);
            } else if (now == 800'000) {
                each.restore(output);
            }
        });

        EXPECT_EQ(wire.wireDropped, 0u);
        const auto struck = [&](int note) { return wire.wireOut.count(noteOn(note)); };
        EXPECT_EQ(struck(52), 1) << "the note refused as the device closed";
        for (const int note : {53, 54, 55})
            EXPECT_EQ(struck(note), 0) << "note " << note << ", struck in the gap, came out late";
        EXPECT_EQ(struck(56), 1);
        const SynthesizerState got = SynthesizerState::of(wire.wireOut);
        const SynthesizerState lossless = SynthesizerState::of(output.sent);
        EXPECT_EQ(got, lossless) << got.differences(lossless).toStdString();
    }
}

// A patchbay rewires a hardware port and a soft synthesizer beside it at random while a scene plays,
// faster than the wire now and then: directly, behind one Midi Through port or the other (the second
// of which may start reading the output only when first used), by two paths at once, moved in one
// read or in two in either order, removed and made again a few ms or a person's while later; and
// another program overflows the synthesizer's queue now and then. However it went, the port's buffer
// drops nothing the output hands it, and both end where readers that lost nothing end.
// VELMORA_ROUTING_SEEDS=N runs N seeds (from VELMORA_ROUTING_SEED, or 1); a failure names its seed.
TEST(HardwarePort, AndASynthesizerBesideItEndWhereOnesThatLostNothingEndHoweverTheyAreRewired)
{
    constexpr int kPort = 0;
    constexpr int kReaders = 2;
    const int clientOf[kReaders] = {kWire, kSynthesizer};
    // A reader's paths: directly, behind 14:0, behind 14:1.
    struct Paths {
        bool direct = false;
        bool through[2] = {false, false};
        bool operator==(const Paths&) const = default;
    };
    using Routing = std::array<Paths, kReaders>;
    const std::array<Paths, 6> choices = {{{true, {false, false}},
                                           {false, {true, false}},
                                           {false, {false, true}},
                                           {true, {true, false}},
                                           {false, {true, true}},
                                           {true, {false, true}}}};
    const int seeds =
        qEnvironmentVariableIsSet("VELMORA_ROUTING_SEEDS") ? qEnvironmentVariableIntValue("VELMORA_ROUTING_SEEDS") : 12;
    const int first =
        qEnvironmentVariableIsSet("VELMORA_ROUTING_SEED") ? qEnvironmentVariableIntValue("VELMORA_ROUTING_SEED") : 1;
    std::vector<int> run;
    for (int seed = first; seed < first + seeds; ++seed)
        run.push_back(seed);
    // Seeds that found a fault once, run by default too: 326, a synthesizer reached side by side whose
    // queue another program overflowed, left with notes sounding.
    if (!qEnvironmentVariableIsSet("VELMORA_ROUTING_SEED") && !qEnvironmentVariableIsSet("VELMORA_ROUTING_SEEDS"))
        run.push_back(326);
    for (const int seed : run) {
        SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
        std::mt19937 random{std::uint32_t(seed)};
        const auto pick = [&](int count) { return int(random() % std::uint32_t(count)); };
        KTLogRateLimiter::resetAllForTesting();
        KTLogCapture capture;
        FakeSequencer output;
        FakeSequencer::Client& wire = output.makeWire(kWire);
        output.clients[kSynthesizer].queueSize = 200;
        bool secondListens = pick(2) == 0;
        Routing now{};
        // A reader two paths reach gets every message once a path, not always side by side: a note let go
        // by one copy after the other copy of a pedal went down rings on under it until it next goes up.
        bool twoPaths[kReaders] = {false, false};
        // Takes the routing to `to` in one read of the announcements: what the Midi Through ports list
        // first, then the subscriptions (the first of which reads it all).
        const auto route = [&](const Routing& to) {
            for (int reader = 0; reader < kReaders; ++reader)
                twoPaths[reader] =
                    twoPaths[reader] || int(to[reader].direct) + int(to[reader].through[0]) + int(to[reader].through[1]) > 1;
            for (int port = 0; port < 2; ++port) {
                QList<int> behind;
                for (int reader = 0; reader < kReaders; ++reader)
                    if (to[reader].through[port])
                        behind.append(clientOf[reader]);
                output.passesOnTo(port == 0 ? kThrough : kThrough2, behind);
            }
            bool read = false;
            if (!secondListens && (to[0].through[1] || to[1].through[1])) {
                secondListens = true;
                output.subscribe(kThrough2);
                read = true;
            }
            for (int reader = 0; reader < kReaders; ++reader) {
                if (to[reader].direct == now[reader].direct)
                    continue;
                read = true;
                if (!to[reader].direct)
                    output.unsubscribe(clientOf[reader]);
                else if (reader == 0)
                    output.connectWire(kWire);
                else
                    output.subscribe(kSynthesizer, 0, 200);
            }
            if (!read)
                output.changeBehind(kThrough, output.clients[kThrough].behind);
            now = to;
        };
        output.forwardTo(kThrough, {});
        if (secondListens)
            output.forwardTo(kThrough2, {});
        route(Routing{choices[pick(6)], choices[pick(6)]});

        // The scene: notes struck and let go, the sustain pedal, bends, and now and then a recall of
        // 300 values in 30 ms, faster than the wire; 1.5 s of it.
        std::vector<Timed> stream;
        std::map<int, int> strikes;
        for (std::int64_t at = 0; at < 1'500'000; at += 1000 + pick(4000)) {
            const int channel = pick(3);
            switch (pick(10)) {
            case 0: {
                const std::int64_t recall = at;
                for (int i = 0; i < 300; ++i)
                    stream.push_back(Timed{recall + i * 100, controlChange(70 + pick(20), pick(128), pick(16))});
                at += 30'000;
                break;
            }
            case 1:
                stream.push_back(Timed{at, controlChange(64, pick(2) * 127, channel)});
                break;
            case 2:
                stream.push_back(Timed{at, message3(0xE0 | channel, pick(128), pick(128))});
                break;
            default: {
                // Each strike of a key with a velocity of its own, so that a reader's own can be told.
                const int key = 48 + pick(24);
                stream.push_back(Timed{at, message3(0x90 | channel, key, 1 + strikes[channel * 128 + key]++ % 127)});
                stream.push_back(Timed{at + 20'000 + pick(200'000), message3(0x80 | channel, key, 0)});
                break;
            }
            }
        }
        std::stable_sort(stream.begin(), stream.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });

        // The patchbay's changes, each one or two reads, at random times. A reader brought back by state
        // (reached again after a person's while, or its queue overflowed) may have lost a note's release
        // under a pedal, which rings on until the pedal next goes up.
        std::vector<std::pair<std::int64_t, Routing>> changes;
        bool byState[kReaders] = {false, false};
        Routing planned = now;
        for (std::int64_t at = 20'000 + pick(100'000); at < 1'400'000; at += 30'000 + pick(150'000)) {
            const int reader = pick(kReaders);
            Routing to = planned;
            const int kind = pick(6);
            if (kind == 0) {
                // Removed, and made again a few ms or a person's while later.
                changes.push_back({at, to});
                changes.back().second[reader] = Paths{};
                const bool soon = pick(2) == 0;
                byState[reader] = byState[reader] || !soon;
                at += soon ? 1000 + pick(10'000) : 250'000 + pick(500'000);
                changes.push_back({at, to});
                continue;
            }
            to[reader] = choices[pick(6)];
            if (to == planned)
                continue;
            if (kind == 1) {
                changes.push_back({at, to});
            } else {
                // Two reads: the new paths first, or the old ones removed first.
                Routing between = planned;
                const bool newFirst = kind % 2 == 0;
                between[reader].direct =
                    newFirst ? planned[reader].direct || to[reader].direct : planned[reader].direct && to[reader].direct;
                for (int port = 0; port < 2; ++port)
                    between[reader].through[port] = newFirst ? planned[reader].through[port] || to[reader].through[port]
                                                             : planned[reader].through[port] && to[reader].through[port];
                changes.push_back({at, between});
                changes.push_back({at + 1000 + pick(8000), to});
                at += 10'000;
            }
            planned = to;
        }

        std::size_t change = 0;
        int overflows = 0;
        for (const Timed& each : stream) {
            output.runUntil(each.at);
            for (; change < changes.size() && changes[change].first <= each.at; ++change)
                route(changes[change].second);
            if (pick(3000) == 0) {
                output.fill(kSynthesizer);
                ++overflows;
                byState[1] = true;
            }
            output.readNow(kSynthesizer);
            output.play(each.message);
        }
        // The changes due after the last message, then until all is quiet.
        for (; change < changes.size(); ++change) {
            output.runUntil(std::max(output.clockUs, changes[change].first));
            route(changes[change].second);
        }
        for (int turn = 0;
             turn < 60'000 && (!output.clients[kSynthesizer].queue.isEmpty() || output.waitingCount() > 0 || output.wiresBusy());
             ++turn) {
            output.readNow(kSynthesizer);
            output.runUntil(output.clockUs + 1000);
        }

        const auto described = [&] {
            QStringList lines;
            for (const auto& [at, routing] : changes) {
                QStringList readers;
                for (int reader = 0; reader < kReaders; ++reader)
                    readers.append(QStringLiteral("%1%2%3").arg(routing[reader].direct ? "d" : "-",
                                                                routing[reader].through[0] ? "0" : "-",
                                                                routing[reader].through[1] ? "1" : "-"));
                lines.append(QStringLiteral("%1 ms: %2").arg(at / 1000).arg(readers.join(' ')));
            }
            return QStringLiteral("%1 overflows; port and synthesizer direct/14:0/14:1 at each change:\n%2")
                .arg(overflows)
                .arg(lines.join('\n'))
                .toStdString();
        };
        // Where that may be, both are compared once the pedals went up; so too once a note took a portamento
        // control, which a copy by another path, or a repair, may have armed again. And a note struck
        // while a reader was repaired by state is not struck late: such a key is left out.
        QList<QByteArray> pedalsUp;
        for (int channel = 0; channel < 16; ++channel)
            pedalsUp << controlChange(64, 0, channel) << controlChange(66, 0, channel) << message3(0x90 | channel, 0, 1)
                     << message3(0x80 | channel, 0, 0);
        const SynthesizerState lossless = SynthesizerState::of(output.sent);
        const auto compare = [&](const char* who, const QList<QByteArray>& got, bool mayRingUnderAPedal) {
            SynthesizerState mine = SynthesizerState::of(mayRingUnderAPedal ? got + pedalsUp : got);
            SynthesizerState theirs = SynthesizerState::of(mayRingUnderAPedal ? output.sent + pedalsUp : output.sent);
            for (int channel = 0; channel < 16; ++channel) {
                for (const int key : lossless.soundingNotes(channel)) {
                    const auto last = std::find_if(output.sent.rbegin(), output.sent.rend(), [&](const QByteArray& each) {
                        return std::uint8_t(each[0]) == (0x90 | channel) && each[1] == key && each[2] != 0;
                    });
                    if (last != output.sent.rend() && !got.contains(*last)) {
                        mine.forget(channel, key);
                        theirs.forget(channel, key);
                    }
                }
            }
            EXPECT_TRUE(mine == theirs) << who << ": " << mine.differences(theirs).toStdString() << "\n" << described();
        };
        EXPECT_EQ(wire.wireDropped, 0u) << "the port's buffer dropped messages the output handed it\n" << described();
        compare("the port", wire.wireOut, byState[0] || twoPaths[0]);
        // The synthesizer's queue may also overflow as a Midi Through port hands on at once what it held
        // for the port, once the port left it, or as another program fills it.
        compare("the synthesizer", output.received(kSynthesizer, kPort),
                byState[1] || twoPaths[1] || output.clients[kSynthesizer].overruns > 0);
        if (::testing::Test::HasFailure())
            return;
    }
}

}  // namespace
