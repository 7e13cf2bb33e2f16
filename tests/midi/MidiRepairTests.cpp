// Readers whose queue the MIDI system threw away, or may have: once they read again, each ends
// where a reader that lost nothing is, whoever caused the overflow and whatever order the lost
// messages came in; and the repair itself (KTMIDICatchUp), message by message.

#include "FakeSequencer.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMIDICatchUp.h"
#include "SynthesizerState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace velmora::test;

namespace {

using Behaviour = SynthesizerState::Behaviour;

// Before the loss, read by both: bank 1 program 5, keys 60 and 62, the pedal down, RPN 0/0 set to
// 2/0, a fader.
void playBefore(FakeSequencer& output, std::initializer_list<int> reading)
{
    output.playHex({"B0 00 01", "B0 20 00", "C0 05", "90 3C 64", "90 3E 64", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 02",
                     "B0 26 00", "B0 07 0A"},
            reading);
}

struct RepairCase {
    const char* name;
    // Plays the case: the steady reader reads all along, the other loses part of what it was sent.
    std::function<void(FakeSequencer&)> play;
    int steady = 1;
    int repaired = 2;
    // What else is to hold once both read everything.
    std::function<void(FakeSequencer&)> check = nullptr;
    // Its queue was thrown away (not only a message missed, as past kMaxWaitingReaders).
    bool thrownAway = true;
    // The synthesizers both readers are compared as.
    std::vector<Behaviour> behaviours = {Behaviour::pianoLike};
};

// Each case played, then both readers read all there is: the repaired reader's queue was thrown
// away, the output said so, and it ends in the steady reader's state.
void expectRepaired(const std::vector<RepairCase>& cases)
{
    for (const RepairCase& each : cases) {
        SCOPED_TRACE(each.name);
        KTLogRateLimiter::resetAllForTesting();
        KTLogCapture capture;
        FakeSequencer output;
        each.play(output);
        output.readAll(each.repaired);
        output.readAll(each.steady);
        if (each.thrownAway) {
            EXPECT_GE(output.clients[each.repaired].overruns, 1) << "its queue was never thrown away";
            EXPECT_TRUE(capture.systemContains(QStringLiteral("overflowed"))) << "the output never learned of the overflow";
        }
        for (const Behaviour behaviour : each.behaviours) {
            const SynthesizerState steady = SynthesizerState::of(output.received(each.steady), behaviour);
            const SynthesizerState repaired = SynthesizerState::of(output.received(each.repaired), behaviour);
            EXPECT_EQ(repaired, steady) << (behaviour == Behaviour::pianoLike ? "piano-like" : "FluidSynth-like")
                                        << ", repaired / steady: " << repaired.differences(steady).toStdString();
        }
        EXPECT_EQ(output.waitingCount(), 0u);
        if (each.check)
            each.check(output);
    }
}

void subscribeBoth(FakeSequencer& output, std::size_t queue)
{
    output.subscribe(1);
    output.subscribe(2, 0, queue);
}

// Another program fills the reader's queue; the output learns it when its next message is refused.
void overflowByAnotherProgram(FakeSequencer& output, const char* next)
{
    output.fill(2);
    output.play(hex(next), {1});
}

// Midi Through (14) passes each message on to a healthy reader (20) and to one with a small queue.
void behindMidiThrough(FakeSequencer& output, std::size_t queue)
{
    output.clients[20].queueSize = 2000;
    output.clients[21].queueSize = queue;
    output.forwardTo(14, {20, 21});
}

// The reader sleeps in a read while it loses a note off and six controllers and another program
// overflows its queue; it copies out three, and has no CPU while the output looks again: the probe
// goes in behind the rest.
void asleepAndPausedOverAProbe(FakeSequencer& output)
{
    subscribeBoth(output, 20);
    output.playHex({"90 3C 64"}, {1, 2});
    output.sleepInRead(2);
    for (int controller = 70; controller < 76; ++controller)
        output.play(controlChange(controller, 1), {1});
    overflowByAnotherProgram(output, "80 3C 00");
    output.copyOut(2, 3);
    output.retry();
}

// Each case: a reader whose queue was thrown away, or may have been, once it reads again, is in the
// state of a reader that lost nothing: notes, pedals, parameters, bank and program, values. Whether it
// had read none, some or all of what the output handed it, and whatever reached it another way.
TEST(ReadersOfOnePort, ARepairLeavesTheReaderWhereOneThatLostNothingIs)
{
    const std::vector<RepairCase> cases = {
        {"it had read all of it: a chord rings on under the pedal, a note held through all notes off, a "
         "parameter stepped once",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 40);
             output.playHex({"B0 40 7F", "90 3C 64", "90 40 64", "90 43 64", "80 3C 00", "80 40 00", "80 43 00", "B0 40 00",
                              "B0 40 7F", "90 3E 64", "90 41 64", "90 45 64", "80 3E 00", "80 41 00", "80 45 00", "90 48 64",
                              "B0 7B 00", "90 4A 64", "B0 65 00", "B0 64 00", "B0 06 02", "B0 26 00", "B0 60 00", "B0 00 01",
                              "B0 20 00", "C0 05"},
                     {1, 2});
             overflowByAnotherProgram(output, "B0 0B 32");
         }},
        {"it had read all of it, then took part of its repair before another program overflowed it again",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 8);
             output.playHex({"B0 40 7F", "90 3C 64", "90 40 64", "80 3C 00", "80 40 00", "90 48 64", "B0 65 00", "B0 64 00",
                              "B0 06 02", "B0 26 00"},
                     {1, 2});
             for (int controller = 16; controller < 26; ++controller)
                 output.play(controlChange(controller, controller), {1, 2});
             output.playHex({"B0 60 00", "B0 00 01", "B0 20 00", "C0 05", "B0 07 10"}, {1, 2});
             overflowByAnotherProgram(output, "B0 0B 32");
             // The probe; the first part of the repair; then, as the output hands the second, another
             // program fills the queue again.
             output.read(2);
             output.read(2);
             output.beforeNextHand = [&output] { output.fill(2); };
             output.read(2);
         }},
        {"asleep in a read: it took increments and a decrement, and gets the value once",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playBefore(output, {1, 2});
             output.playHex({"B0 65 00", "B0 64 00", "B0 06 05", "B0 26 00", "B0 10 01", "B0 10 02"}, {1, 2});
             output.sleepInRead(2);
             for (int value = 3; value < 16; ++value)
                 output.play(controlChange(16, value), {1});
             output.playHex({"B0 60 00", "B0 60 00", "B0 60 00", "B0 60 00", "B0 61 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
             output.wake(2);
         }},
        {"stopped after it read increments", [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playBefore(output, {1, 2});
             output.playHex({"B0 06 05", "B0 26 00"}, {1, 2});
             for (int value = 0; value < 15; ++value)
                 output.play(controlChange(16, value), {1, 2});
             output.playHex({"B0 60 00", "B0 60 00", "B0 60 00", "B0 60 00", "B0 61 00"}, {1, 2});
             output.playHex({"B0 07 0C", "B0 0A 30", "B0 10 7F"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
         }},
        {"stopped: the first message of the repair ends no note the pedal is to hold", [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64"}, {1, 2});
             output.playHex({"B0 40 7F", "80 3C 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
         }},
        {"asleep, with nothing lost but note ons and controllers whose order matters: the probe goes first all the same",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"B0 00 00"}, {1, 2});
             output.sleepInRead(2);
             output.playHex({"B0 00 01", "B0 65 00", "B0 64 00", "90 3C 64", "B0 40 7F"}, {1});
             overflowByAnotherProgram(output, "80 3C 00");
             output.wake(2);
         }},
        {"woke from its read and then had no CPU for a while: nothing goes into the queue the kernel is yet to throw "
         "away",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64"}, {1, 2});
             output.sleepInRead(2);
             output.playHex({"B0 07 0C", "90 3E 64"}, {1});
             overflowByAnotherProgram(output, "80 3C 00");
             output.wake(2);
             output.playHex({"80 3E 00", "B0 07 0D"}, {1});
             for (int look = 0; look < 100; ++look)
                 output.retry();
         }},
        {"its poly pressure on a key it holds", [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64", "A0 3C 10"}, {1, 2});
             output.playHex({"A0 3C 30", "D0 20"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
         }},
        {"a note off it took just before it was given a line, unread when its queue overflowed",
         [&](FakeSequencer& output) {
             const int last = int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 1;
             for (int client = 1; client <= last; ++client)
                 output.subscribe(client, 0, 8);
             output.playHex({"90 46 64"}, {2, last});
             output.playHex({"80 46 00"}, {2});
             output.unsubscribe(1);
             output.fill(last);
             output.playHex({"B0 07 0B"}, {2});
         },
         2, int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 1},
        {"behind Midi Through: the first message of what it lost was a note off", [&](FakeSequencer& output) {
             output.clients[20].queueSize = 2000;
             output.clients[21].queueSize = 50;
             output.forwardTo(14, {20, 21});
             output.playHex({"90 24 64"}, {20, 21});
             output.play(hex("80 24 00"), {20});
             for (int i = 0; i < 720; ++i)
                 output.play(controlChange(16 + i % 4, i % 128), {20});
         },
         20, 21},
        {"behind Midi Through: its repair needs more than its room while messages keep passing through",
         [&](FakeSequencer& output) {
             output.clients[20].queueSize = 2000;
             output.clients[21].queueSize = 20;
             output.forwardTo(14, {20, 21});
             output.playHex({"90 28 64"}, {20, 21});
             for (int key = 41; key <= 80; ++key) {
                 output.play(noteOn(key), {20});
                 output.play(controlChange(16 + key % 16, key), {20});
                 output.play(noteOff(key), {20});
             }
             output.play(noteOff(40), {20});
             for (int i = 0; i < 40; ++i)
                 output.play(controlChange(7, i), {20, 21});
         },
         20, 21},
        {"behind Midi Through: a pedal, a parameter number and a bank that pass through while its repair is half "
         "read are not undone",
         [&](FakeSequencer& output) {
             output.clients[20].queueSize = 2000;
             output.clients[21].queueSize = 12;
             output.forwardTo(14, {20, 21});
             output.playHex({"90 3C 64"}, {20, 21});
             output.playHex({"B0 40 7F", "80 3C 00", "B0 00 02", "C0 03", "B0 65 00", "B0 64 02", "B0 06 0A"}, {20});
             for (int i = 0; i < 30; ++i)
                 output.play(controlChange(16 + i % 8, i), {20});
             output.read(21);
             output.read(21);
             output.playHex({"B0 40 00", "B0 65 00", "B0 64 05", "B0 00 07"}, {20, 21});
         },
         20, 21},
        {"stopped, with a note released before the pedal went up and down, and nothing ringing under it now",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 40);
             playBefore(output, {1, 2});
             output.playHex({"80 3C 00", "B0 40 00", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 0C", "B0 63 01", "B0 62 02",
                              "B0 06 40", "B0 26 05", "B0 00 02", "B0 20 03", "C0 09", "B0 07 1E", "E0 00 50"},
                     {1});
             overflowByAnotherProgram(output, "B0 07 64");
         }},
        {"the same, asleep in a read", [&](FakeSequencer& output) {
             subscribeBoth(output, 40);
             playBefore(output, {1, 2});
             output.sleepInRead(2);
             output.playHex({"80 3C 00", "B0 40 00", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 0C", "B0 63 01", "B0 62 02",
                              "B0 06 40", "B0 26 05", "B0 00 02", "B0 20 03", "C0 09", "B0 07 1E", "E0 00 50"},
                     {1});
             overflowByAnotherProgram(output, "80 3E 00");
             output.wake(2);
         }},
    };
    expectRepaired(cases);
}

// An overflow the output did not cause and could not see coming: the system's count of what it
// refused to the reader tells it, whenever the output looks and whoever filled the queue. And the
// repair's order: what a lossless reader ends with, whatever order the lost messages came in, also
// behind a kernel client that passes live messages on meanwhile.
TEST(ReadersOfOnePort, AnOverflowTheOutputDidNotCauseIsSeenAndItsRepairKeepsTheOrder)
{
    constexpr int last = int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 1;
    const std::vector<RepairCase> cases = {
        {"its queue was full of the output's own messages, a chord's note offs and the pedal up among them, when "
         "another program overflowed it",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 30 64", "90 34 64", "90 37 64", "90 3C 64", "90 40 64", "B0 40 7F"}, {1, 2});
             output.playHex({"80 30 00", "80 34 00", "80 37 00", "80 3C 00", "80 40 00", "B0 40 00"}, {1});
             for (int value = 0; value < 40; ++value)
                 output.play(controlChange(16, value), {1});
             output.fill(2);
         }},
        {"asleep in a read while its queue, full of the output's messages, overflowed: that read takes them, and the "
         "note off that comes next does not go into the queue the kernel is yet to throw away",
         [](FakeSequencer& output) {
             subscribeBoth(output, 10);
             output.playHex({"90 3C 64"}, {1, 2});
             output.sleepInRead(2);
             for (int value = 0; value < 10; ++value)
                 output.play(controlChange(16, value), {1});
             output.fill(2);
             output.wake(2);
             output.playHex({"80 3C 00"}, {1});
         }},
        {"another program overflowed its queue, and it read the overflow away before the output's next message",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64", "B0 40 7F"}, {1, 2});
             output.playHex({"B0 40 00", "80 3C 00", "B0 07 10"}, {1});
             output.fill(2);
             output.read(2);
         }},
        {"asleep in a read that still copies its queue out as the output looks: the repair goes after that read",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64", "90 3E 64"}, {1, 2});
             output.sleepInRead(2);
             output.playHex({"80 3C 00"}, {1});
             for (int controller = 70; controller < 82; ++controller)
                 output.play(controlChange(controller, 1), {1});
             overflowByAnotherProgram(output, "80 3E 00");
             output.copyOut(2, 4);
             output.copyOut(2, 4);
             output.copyOut(2, 100);
         }},
        {"asleep in a read that pauses as it copies its queue out: that read takes the probe, and the repair goes only "
         "after a read that began once it ended",
         [](FakeSequencer& output) {
             asleepAndPausedOverAProbe(output);
             output.copyOut(2, 100);
         }},
        {"asleep in a read that takes the probe and then pauses just as it took it, over the look that finds the probe "
         "taken: that read ends before the second probe goes",
         [](FakeSequencer& output) {
             // It takes the rest and the probe, and pauses again while the output finds the queue
             // empty; then it finds nothing more and ends.
             asleepAndPausedOverAProbe(output);
             output.copyOutAndPause(2, 100);
             output.copyOut(2, 100);
         }},
        {"asleep in a read that paused over looks, and ended as the output read the counts after the look that sent "
         "the second probe: that probe went into the empty queue, unread, and the repair waits for a read of it",
         [](FakeSequencer& output) {
             // It copies out five more and pauses over two looks; as the output reads the counts
             // after the second, it copies out the rest, the probe with it, and ends. Then it
             // renders while the output looks again, and its next read throws away what came
             // meanwhile.
             asleepAndPausedOverAProbe(output);
             output.copyOut(2, 5);
             output.retry();
             output.beforeNextCounts = [&output] { output.finishRead(2); };
             output.retry();
             output.retry();
         }},
        {"it made its queue anew with another size, which threw away what it held and began its count again",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64"}, {1, 2});
             output.playHex({"80 3C 00", "B0 07 10"}, {1});
             output.remake(2, 40);
         }},
        {"its queue was full of the output's messages when another program overflowed it, and the next read of the "
         "counts did not list it (another program's name can make it so)",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 30 64", "90 34 64", "B0 40 7F"}, {1, 2});
             output.playHex({"80 30 00", "80 34 00", "B0 40 00"}, {1});
             for (int value = 0; value < 40; ++value)
                 output.play(controlChange(16, value), {1});
             output.fill(2);
             output.clients[2].listed = false;
             output.retry();
             output.clients[2].listed = true;
         }},
        {"another program overflowed its queue while the counts did not list it, and it read the overflow away then: "
         "once the counts list it again, the repair covers what it lost",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 30 64", "90 34 64", "90 37 64", "B0 40 7F"}, {1, 2});
             output.clients[2].listed = false;
             output.playHex({"B0 07 10"}, {1, 2});
             output.playHex({"80 30 00", "80 34 00", "80 37 00", "B0 40 00"}, {1});
             output.fill(2);
             output.read(2);
             output.playHex({"B0 07 11"}, {1, 2});
             output.clients[2].listed = true;
             output.playHex({"B0 07 12"}, {1, 2});
         }},
        {"behind Midi Through: a note struck again that passes on while its repair is under way lets a lost reset go "
         "after all, and what changed before the reset still goes before it",
         [](FakeSequencer& output) {
             behindMidiThrough(output, 12);
             output.playHex({"90 3C 64"}, {20, 21});
             output.fill(21);
             for (int controller = 16; controller < 32; ++controller)
                 output.play(controlChange(controller, 1), {20});
             output.playHex({"B0 4A 07", "B0 07 20", "B0 44 7F", "B0 79 00", "B0 40 7F", "80 3C 00"}, {20});
             // The queue thrown away and the probe; the probe taken and the repair's first part; then the
             // note struck again passes on, and the rest of the repair follows.
             output.read(21);
             output.read(21);
             output.playHex({"90 3C 65"}, {20});
         },
         20, 21, nullptr, true, {Behaviour::pianoLike, Behaviour::fluidSynthLike}},
        {"a note let go before the pedal went down, both lost, does not ring", [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 5A", "90 3E 5A"}, {1, 2});
             output.playHex({"80 3C 00", "B0 40 7F", "80 3E 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 5A");
         }},
        {"nor one let go before sostenuto went down", [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 5A", "90 3E 5A"}, {1, 2});
             output.playHex({"80 3C 00", "B0 42 7F", "80 3E 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 5A");
         }},
        {"a mode message it lost after the pedal went down leaves the note it ends to the pedal", [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64"}, {1, 2});
             output.playHex({"B0 40 7F", "B0 7C 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 5A");
         }},
        {"the repair lifted the pedal, and a later pass puts it down again though a note rings under it by then",
         [](FakeSequencer& output) {
             subscribeBoth(output, 4);
             output.playHex({"B0 40 7F", "90 3C 64", "B0 07 00", "B0 0A 00"}, {1, 2});
             output.playHex({"80 3E 00", "80 3F 00", "80 40 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 01");
             // The probe; the lift and the three note offs; the pedal down again, which the next
             // overflow throws away with the note off that follows it.
             output.read(2);
             output.read(2);
             output.read(2);
             output.playHex({"80 3C 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 02");
         }},
        {"past the 16th reader: a pedal down it missed while its repair was under way holds the note released after it",
         [](FakeSequencer& output) {
             for (int client = 1; client <= last; ++client)
                 output.subscribe(client, 0, 2);
             const auto toTheFirst = [&](const char* message, bool lastReads) {
                 output.play(hex(message));
                 for (int client = 1; client < last; ++client)
                     output.read(client);
                 if (lastReads)
                     output.read(last);
             };
             for (const char* message : {"90 32 64", "90 3E 64", "90 40 64"})
                 toTheFirst(message, true);
             for (const char* message : {"80 32 00", "80 40 00", "B0 07 01"})
                 toTheFirst(message, false);
             // Its repair: the value, the first note off; then the pedal goes down and 62 is let go.
             output.read(last);
             for (const char* message : {"B0 40 7F", "80 3E 00"})
                 toTheFirst(message, false);
         },
         1, last, nullptr, false},
        {"behind Midi Through: a note off that passes while its loss is pending is thrown away with the probe",
         [](FakeSequencer& output) {
             behindMidiThrough(output, 20);
             output.playHex({"90 3C 64"}, {20, 21});
             output.sleepInRead(21);
             output.fill(21);
             output.playHex({"B1 07 01"}, {20});
             output.wake(21);
             output.playHex({"80 3C 00"}, {20});
         },
         20, 21},
        {"behind Midi Through: the probe is a program, and a bank passes after it: the program goes again in the bank "
         "it was chosen in",
         [](FakeSequencer& output) {
             behindMidiThrough(output, 20);
             output.playHex({"90 3C 64"}, {20, 21});
             output.fill(21);
             output.playHex({"C0 04"}, {20});
             output.read(21);
             output.playHex({"B0 20 01"}, {20});
         },
         20, 21},
        {"behind Midi Through: a data entry passes while the repair has not brought the parameter's number back",
         [](FakeSequencer& output) {
             behindMidiThrough(output, 8);
             output.playHex({"B0 65 00", "B0 64 01", "B0 06 07", "B0 64 00", "B0 06 05"}, {20, 21});
             output.fill(21);
             output.playHex({"B0 64 01"}, {20});
             output.read(21);
             output.read(21);
             output.playHex({"B0 06 10"}, {20});
         },
         20, 21},
        {"behind Midi Through: what it had before is not sent again", [](FakeSequencer& output) {
             behindMidiThrough(output, 20);
             for (int controller = 16; controller < 80; ++controller)
                 output.play(controlChange(controller, 1), {20, 21});
             output.fill(21);
             output.playHex({"B0 07 10"}, {20});
         },
         20, 21,
         [](FakeSequencer& output) {
             EXPECT_LE(output.received(21).size(), 64 + 3) << "the repair sent again what it had before its queue overflowed";
         }},
        {"a coarse value and its fine one, both lost: the fine one is 0 after the coarse one", [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.playHex({"90 3C 64"}, {1, 2});
             output.playHex({"B0 27 3C", "B0 07 5A"}, {1});
             overflowByAnotherProgram(output, "B0 0A 40");
         }},
    };
    expectRepaired(cases);
}

// Behind Midi Through (a queue of 20), the reader loses a value, a reset all controllers, a parameter set
// after it and 36 values after that; its queue is thrown away, it takes the probe, then the repair's first
// part, the reset among it, while the values after the reset are still to go.
void aRepairsResetWentBehindMidiThrough(FakeSequencer& output)
{
    behindMidiThrough(output, 20);
    // Read by both: a key; RPN 0/5 entered by its MSB alone; a fine tune (RPN 0/1). The lost reset comes
    // after their MSBs.
    output.playHex({"90 3E 64", "B0 65 00", "B0 64 05", "B0 06 40", "B0 64 01", "B0 06 48", "B0 26 00"}, {20, 21});
    output.fill(21);
    output.playHex({"B0 07 20", "B0 79 00", "B0 65 00", "B0 64 00", "B0 06 05"}, {20});
    for (int controller = 16; controller < 32; ++controller)
        output.play(controlChange(controller, 1), {20});
    for (int controller = 70; controller < 90; ++controller)
        output.play(controlChange(controller, 1), {20});
    output.read(21);
    output.read(21);
    output.read(21);
    EXPECT_EQ(output.received(21).count(hex("B0 79 00")), 1) << "the repair's reset had not gone yet";
}

// Behind Midi Through, once a repair's reset all controllers went, the reader takes from what passes on a
// pedal that holds a key (the sustain pedal down and a key struck and let go under it, or sostenuto down and
// keys struck after it), then a data entry on that channel, which sends the pass back to the parameters,
// before the reset's stage. The reset goes at most once a pass, and what it chose holds: sent again, it
// would end the key the pedal holds (or have sostenuto catch keys it does not hold). Each kind of data
// entry, under both kinds of synthesizer. A reset of the stream's that passes on is another matter: the
// repair's is chosen anew then, and does not go while a pedal holds a key.
TEST(ReadersOfOnePort, BehindMidiThroughARepairsResetGoesOnceAPassThoughADataEntrySendsThePassBackBeforeIt)
{
    struct Pedal {
        const char* name;
        // What passes on once the reset went, before the data entry; what both read once the repair went.
        std::vector<const char*> holds;
        std::vector<const char*> then;
    };
    const std::vector<Pedal> pedals = {
        {"the sustain pedal down, and a key struck and let go under it", {"B0 40 7F", "90 3C 64", "80 3C 00"}, {}},
        {"sostenuto down, and keys struck after it, let go once the repair went",
         {"B0 42 7F", "90 3C 64", "90 40 64"},
         {"80 3C 00", "80 40 00"}},
    };
    const std::vector<std::pair<const char*, const char*>> entries = {{"a data entry MSB", "B0 06 10"},
                                                                      {"a data entry LSB", "B0 26 10"},
                                                                      {"an increment", "B0 60 00"},
                                                                      {"a decrement", "B0 61 00"}};
    const auto resetsTaken = [](qsizetype count) {
        return [count](FakeSequencer& output) {
            EXPECT_EQ(output.received(21).count(hex("B0 79 00")), count) << "resets all controllers the reader took";
        };
    };
    const std::vector<Behaviour> both = {Behaviour::pianoLike, Behaviour::fluidSynthLike};
    std::vector<std::string> names;
    names.reserve(pedals.size() * entries.size());
    std::vector<RepairCase> cases;
    for (const Pedal& pedal : pedals) {
        for (const auto& each : entries) {
            names.push_back(std::string(pedal.name) + ", then " + each.first);
            const auto play = [pedal, entry = each.second](FakeSequencer& output) {
                aRepairsResetWentBehindMidiThrough(output);
                for (const char* each : pedal.holds)
                    output.play(hex(each), {20});
                output.play(hex(entry), {20});
                output.readAll(21);
                for (const char* each : pedal.then)
                    output.play(hex(each), {20, 21});
            };
            cases.push_back({names.back().c_str(), play, 20, 21, resetsTaken(1), true, both});
        }
    }
    // The repair's reset does not go then, so what a FluidSynth-like reset zeroes is as MIDI has it
    // (KTMIDICatchUp.h); the notes are as in a reader that lost nothing under either kind.
    cases.push_back({"a reset of the stream's, then the sustain pedal down, and a key struck and let go under it",
                     [](FakeSequencer& output) {
                         aRepairsResetWentBehindMidiThrough(output);
                         output.playHex({"B0 79 00", "B0 40 7F", "90 3C 64", "80 3C 00"}, {20});
                     },
                     20, 21,
                     [resetsTaken](FakeSequencer& output) {
                         resetsTaken(2)(output);
                         const auto sounding = [&output](int client) {
                             return SynthesizerState::of(output.received(client), Behaviour::fluidSynthLike).soundingNotes(0);
                         };
                         EXPECT_EQ(sounding(21), sounding(20)) << "FluidSynth-like";
                     }});
    expectRepaired(cases);
}

// Synthesizers differ where MIDI leaves room: whether the notes sostenuto held pass to the sustain
// pedal as it goes up (piano-like) or end (FluidSynth-like); and FluidSynth's own rules for reset all
// controllers, data entry and the NRPN number. A repair leaves a reader of either kind where one of the
// same kind that lost nothing is.
TEST(ReadersOfOnePort, ARepairLeavesPianoLikeAndFluidSynthLikeReadersWhereALosslessOneIs)
{
    const std::vector<Behaviour> both = {Behaviour::pianoLike, Behaviour::fluidSynthLike};
    // Read by both, then lost by the reader that another program overflows.
    const auto lost = [](std::vector<const char*> read, std::vector<const char*> lost) {
        return [read, lost](FakeSequencer& output) {
            subscribeBoth(output, 20);
            for (const char* each : read)
                output.play(hex(each), {1, 2});
            for (const char* each : lost)
                output.play(hex(each), {1});
            overflowByAnotherProgram(output, "B0 07 5A");
        };
    };
    // Portamento control (CC 84) is a one-shot that the next note on takes: a repair never sends one a
    // note took, so the reader has no more of them than it took.
    const auto portamentoControlsTaken = [](int taken) {
        return [taken](FakeSequencer& output) {
            const QList<QByteArray>& got = output.received(2);
            const auto isPortamentoControl = [](const QByteArray& each) {
                return each.size() == 3 && (std::uint8_t(each[0]) & 0xF0) == 0xB0 && each[1] == 84;
            };
            EXPECT_EQ(std::count_if(got.begin(), got.end(), isPortamentoControl), taken) << shown(got);
        };
    };
    const std::vector<RepairCase> cases = {
        {"asleep in a read, it took a portamento control and the note that took it: the repair arms no glide",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.sleepInRead(2);
             output.playHex({"B0 54 3C", "90 40 64", "80 40 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 5A");
             output.wake(2);
         },
         1, 2, portamentoControlsTaken(1), true, both},
        {"a portamento control lost with the note that took it", lost({}, {"B0 54 3C", "90 40 64", "80 40 00"}), 1, 2,
         portamentoControlsTaken(0), true, both},
        {"a portamento control lost while no note has taken it: the glide armed is the one the stream left, not one "
         "the reader took before",
         lost({"B0 54 3C"}, {"B0 54 30"}), 1, 2, nullptr, true, both},
        {"a key the sustain pedal holds and sostenuto went down after it was let go: sostenuto does not catch it",
         lost({"90 3C 64"}, {"B0 40 7F", "80 3C 00", "B0 42 7F"}), 1, 2, nullptr, true, both},
        {"a reset all controllers after sostenuto held a note, then the sustain pedal down: the note is not handed on",
         lost({"90 3C 64", "B0 42 7F", "80 3C 00"}, {"B0 79 00", "B0 40 7F"})},
        {"sostenuto to be up goes up before the sustain pedal goes down, so the note it held is not handed on",
         lost({"90 3C 64", "B0 42 7F", "80 3C 00"}, {"B0 42 00", "B0 40 7F"}), 1, 2, nullptr, true, both},
        {"a reset all controllers after a coarse tune: the tune as each synthesizer's own reset leaves it",
         lost({"B0 65 00", "B0 64 02", "B0 06 46", "B0 10 05"}, {"B0 64 01", "B0 06 50", "B0 26 05", "B0 10 07", "B0 79 00"}), 1,
         2, nullptr, true, both},
        {"a reset all controllers, then a tune and values set after it",
         lost({"B0 65 00", "B0 64 02", "B0 06 46", "B0 26 03", "B0 10 05"},
              {"B0 79 00", "B0 65 00", "B0 64 02", "B0 06 3C", "B0 11 02", "B0 45 7F"}),
         1, 2, nullptr, true, both},
        {"a data entry MSB then LSB: the value a synthesizer that takes it at the MSB set, with the LSB it held then",
         lost({"B0 65 00", "B0 64 01", "B0 06 40", "B0 26 05"}, {"B0 06 50", "B0 26 00", "B0 06 51"}), 1, 2, nullptr, true, both},
        {"a parameter whose MSB alone was entered, with another data entry LSB held then",
         lost({"B0 65 00", "B0 64 05", "B0 26 09", "B0 65 00", "B0 64 00"},
              {"B0 06 0C", "B0 65 00", "B0 64 05", "B0 26 01", "B0 65 00", "B0 64 00"}),
         1, 2, nullptr, true, both},
        {"a parameter whose LSB alone was entered and then stepped: no MSB the stream never sent",
         lost({"B0 65 00", "B0 64 00"}, {"B0 26 05", "B0 60 00"}), 1, 2, nullptr, true, both},
        {"a data entry LSB while no parameter is selected",
         lost({"B0 65 00", "B0 64 00", "B0 06 02"}, {"B0 65 7F", "B0 64 7F", "B0 26 07"}), 1, 2, nullptr, true, both},
        {"an NRPN selected by its MSB alone", lost({"B0 63 01", "B0 62 02"}, {"B0 63 03"}), 1, 2, nullptr, true, both},
        {"all notes off under both pedals: sostenuto keeps the key it holds, the sustain pedal the other",
         lost({"90 3C 64", "B0 42 7F", "B0 40 7F", "90 3E 64"}, {"B0 7B 00"}), 1, 2, nullptr, true, both},
        {"asleep in a read, it took a parameter's LSB entry and steps that carried its MSB: the repair leaves the MSB "
         "where the steps left it",
         [](FakeSequencer& output) {
             subscribeBoth(output, 20);
             output.sleepInRead(2);
             output.playHex({"B1 63 01", "B1 62 02", "B1 26 7F", "B1 61 01", "B1 60 01", "B1 60 0D"}, {1});
             output.fill(2);
             output.play(hex("B0 07 5A"), {1});
             output.wake(2);
         },
         1, 2, nullptr, true, both},
    };
    expectRepaired(cases);
}

// The output looks at a queue again, and reads the counts, only while the queue holds messages not yet
// known to be read: once they are, and nothing waits, nothing is planned.
TEST(ReadersOfOnePort, TheOutputLooksAgainOnlyWhileAQueueHoldsWhatIsNotKnownToBeRead)
{
    FakeSequencer output;
    output.subscribe(1);
    output.play(noteOn(60), {1});
    EXPECT_FALSE(output.retryAsked) << "read and counted, and still a look planned";
    output.play(noteOff(60));
    EXPECT_TRUE(output.retryAsked) << "not known to be read, and no look planned";
    output.retry();
    EXPECT_TRUE(output.retryAsked) << "still not read, and no further look planned";
    output.read(1);
    EXPECT_FALSE(output.retryAsked);
}

// While a read of the counts misses a queue's count, its queue seen empty is not known to have had
// everything: the output looks again until a read lists the count, and no longer once one did.
TEST(ReadersOfOnePort, WhileAQueuesCountIsMissingTheOutputLooksUntilAReadListsItAgain)
{
    FakeSequencer output;
    output.subscribe(1);
    output.clients[1].listed = false;
    output.play(noteOn(60), {1});
    for (int look = 0; look < 10; ++look) {
        EXPECT_TRUE(output.retryAsked) << "look " << look << ": missing, and no look planned";
        output.retry();
    }
    output.clients[1].listed = true;
    output.retry();
    EXPECT_FALSE(output.retryAsked) << "listed again and read, and still a look planned";
}

// Where the system keeps no count of what it refused to a reader, the output plans no look while
// nothing waits. An overflow another program caused and the reader read away before the output's
// next message goes unseen: a note whose note off was in the lost queue rings on. The output learns
// of an overflow when its own message is refused, and then repairs all it has not known read since.
TEST(ReadersOfOnePort, WithoutTheSystemsCountAnOverflowIsSeenOnlyByTheOutputsOwnRefusal)
{
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture capture;
    FakeSequencer output;
    output.showsRefusals = false;
    subscribeBoth(output, 20);
    output.playHex({"90 3C 64", "90 3E 64"}, {1, 2});
    EXPECT_FALSE(output.retryAsked);
    output.playHex({"80 3C 00"}, {1});
    output.fill(2);
    output.readAll(2);
    EXPECT_EQ(SynthesizerState::of(output.received(2)).soundingNotes(0), (QSet<int>{60, 62}));
    EXPECT_FALSE(capture.systemContains(QStringLiteral("overflowed")));

    output.playHex({"80 3E 00"}, {1});
    overflowByAnotherProgram(output, "B0 07 01");
    output.readAll(2);
    EXPECT_TRUE(capture.systemContains(QStringLiteral("overflowed")));
    EXPECT_EQ(SynthesizerState::of(output.received(2)), SynthesizerState::of(output.received(1)));
}

// Counts that cannot be read any more, after they were read: every queue is watched as where the
// system keeps none, so that one seen empty had everything again, and a repair after a later
// overflow sends only what changed since, not all that came since the counts were last read.
TEST(ReadersOfOnePort, CountsThatCannotBeReadAnyMoreLeaveTheOutputAsWhereThereAreNone)
{
    FakeSequencer output;
    subscribeBoth(output, 20);
    output.play(noteOn(60), {1, 2});
    output.showsRefusals = false;
    output.play(noteOff(60));
    output.retry();
    for (int controller = 16; controller < 56; ++controller)
        output.play(controlChange(controller, 1), {1, 2});
    const qsizetype before = output.received(2).size();
    overflowByAnotherProgram(output, "B0 07 01");
    output.readAll(2);
    EXPECT_EQ(SynthesizerState::of(output.received(2)), SynthesizerState::of(output.received(1)));
    EXPECT_LE(output.received(2).size() - before, 4) << "the repair: " << shown(output.received(2).mid(before));
}

// What a repair cannot mend: a note released before a pedal lift the reader missed rings on while
// another rings under the pedal now, as lifting the pedal would cut that one. It ends with the
// pedal's next lift, and nothing else differs meanwhile.
TEST(ReadersOfOnePort, ANoteReleasedBeforeALiftItMissedRingsUntilThePedalNextGoesUp)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 40);
    output.playHex({"90 3C 64", "90 3E 64", "B0 40 7F"}, {1, 2});
    output.playHex({"80 3C 00", "B0 40 00", "B0 40 7F", "80 3E 00"}, {1});
    output.fill(2);
    output.play(controlChange(7, 1), {1});
    output.readAll(2);
    EXPECT_EQ(SynthesizerState::of(output.received(2)).soundingNotes(0), (QSet<int>{60, 62}));
    EXPECT_EQ(SynthesizerState::of(output.received(1)).soundingNotes(0), (QSet<int>{62}));
    output.play(controlChange(64, 0), {1, 2});
    EXPECT_EQ(SynthesizerState::of(output.received(2)), SynthesizerState::of(output.received(1)));
}

// A reader that also reads a busy program is seldom seen with an empty queue: it gets its catch-up
// all the same, once it is plain that it reads.
TEST(ReadersOfOnePort, AReaderThatAnotherProgramKeepsBusyIsCaughtUpAllTheSame)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 20);
    output.play(noteOn(60), {1, 2});
    output.play(noteOff(60), {1});
    output.fill(2);
    output.play(controlChange(7, 5), {1});
    for (int turn = 0; turn < 100 && !output.received(2).contains(noteOff(60)); ++turn)
        output.readBeforeAnotherProgram(2);
    EXPECT_TRUE(output.received(2).contains(noteOff(60))) << "not caught up while the other program kept it busy";
    output.readAll(2);
    EXPECT_EQ(SynthesizerState::of(output.received(2)), SynthesizerState::of(output.received(1)));
}

// The ports of one client share its queue: an overflow that one port's message meets throws away
// the other's messages too, and both are caught up.
TEST(ReadersOfOnePort, BothPortsOfAClientAreCaughtUpAfterItsQueueOverflowed)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 30);
    output.subscribe(2, 1, 30);
    output.play(noteOn(60), {1, 2});
    output.play(noteOn(61), {1, 2});
    for (int i = 0; i < 4; ++i)
        output.play(controlChange(7, i), {1});
    output.play(noteOff(60), {1});
    output.fill(2);
    output.play(noteOff(61), {1});
    output.readAll(2);

    EXPECT_EQ(output.clients[2].overruns, 1);
    const SynthesizerState steady = SynthesizerState::of(output.received(1));
    for (const int port : {0, 1}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(SynthesizerState::of(output.received(2, port)), steady) << SynthesizerState::of(output.received(2, port)).differences(steady).toStdString();
    }
}

// The reader past the cap is the only one that falls behind: what it missed is repaired once it
// reads, without another's wait to wake the output.
TEST(ReadersOfOnePort, AReaderPastTheCapAloneBehindIsRepairedOnceItReads)
{
    FakeSequencer output;
    const int last = int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 1;
    for (int client = 1; client <= last; ++client)
        output.subscribe(client, 0, 2);
    const auto playToTheFirst = [&](const QByteArray& message) {
        output.play(message);
        for (int client = 1; client < last; ++client)
            output.read(client);
    };
    playToTheFirst(noteOn(60));
    output.read(last);
    for (const QByteArray& message : {controlChange(7, 1), controlChange(7, 2), noteOff(60), controlChange(7, 3)})
        playToTheFirst(message);
    output.readAll(last);
    EXPECT_EQ(SynthesizerState::of(output.received(last)), SynthesizerState::of(output.received(1)))
        << SynthesizerState::of(output.received(last)).differences(SynthesizerState::of(output.received(1))).toStdString();
}

struct RepairMessagesCase {
    const char* name;
    // Handed before the reader was last known to have everything, and after.
    QList<QByteArray> before;
    QList<QByteArray> after;
    QList<QByteArray> repair;
};

QList<QByteArray> repairOf(KTMIDICatchUp& catchUp)
{
    QList<QByteArray> out;
    catchUp.lost();
    const std::size_t size = catchUp.size();
    while (!catchUp.empty()) {
        out.append(bytes(catchUp.front()));
        catchUp.pop();
    }
    EXPECT_EQ(size, std::size_t(out.size())) << "size() counts what the repair sends";
    return out;
}

TEST(RepairAfterALostQueue, SendsWhatChangedSinceTheReaderHadEverythingAsItIsNow)
{
    const std::vector<RepairMessagesCase> cases = {
        {"each value that changed, once, as it is now", hexList({"B0 07 01", "B0 0A 02"}),
         hexList({"B0 07 02", "B0 07 03", "E1 00 50", "D0 20", "D0 30", "B0 01 05"}),
         hexList({"B0 01 05", "B0 07 03", "D0 30", "E1 00 50"})},
        {"keys the pedal holds get their note offs after it; one down is not struck late", hexList({"90 3C 64", "90 3E 64"}),
         hexList({"B0 40 7F", "80 3C 00", "90 40 64", "80 3E 00"}), hexList({"B0 40 7F", "80 3C 00", "80 3E 00"})},
        {"a key released before the pedal went down gets its note off before it, so the pedal does not catch it",
         hexList({"90 3C 5A", "90 3E 5A"}), hexList({"80 3C 00", "B0 40 7F", "80 3E 00"}),
         hexList({"80 3C 00", "B0 40 7F", "80 3E 00"})},
        {"the same with sostenuto, which holds only what was down as it went down", hexList({"90 3C 5A", "90 3E 5A"}),
         hexList({"80 3C 00", "B0 42 7F", "80 3E 00", "90 40 64", "80 40 00"}),
         hexList({"80 3C 00", "80 40 00", "B0 42 7F", "80 3E 00"})},
        {"while nothing rings under the pedal it goes up before the note offs and down after them",
         hexList({"90 3C 64", "B0 40 7F", "80 3C 00"}), hexList({"B0 40 00", "90 3E 64", "80 3E 00", "B0 40 7F"}),
         hexList({"B0 40 00", "80 3E 00", "B0 40 7F"})},
        {"a parameter: its number, its last entry (the LSB the MSB found, the MSB, then the LSB where it differs), the "
         "net steps; then the selection as it is now",
         {},
         hexList({"B0 65 00", "B0 64 00", "B0 06 05", "B0 26 00", "B0 60 01", "B0 60 01", "B0 60 01", "B0 60 01", "B0 61 01",
                  "B0 63 01", "B0 62 02"}),
         hexList({"B0 65 00", "B0 64 00", "B0 26 00", "B0 06 05", "B0 60 01", "B0 60 01", "B0 60 01", "B0 65 00", "B0 64 00",
                  "B0 63 01", "B0 62 02"})},
        {"a parameter set before and only stepped since: its entry again, then the steps; one only ever stepped is "
         "left out",
         hexList({"B0 65 00", "B0 64 01", "B0 06 40"}),
         hexList({"B0 60 00", "B0 65 00", "B0 64 02", "B0 61 00", "B0 65 00", "B0 64 01"}),
         hexList({"B0 65 00", "B0 64 01", "B0 26 00", "B0 06 40", "B0 60 00", "B0 63 7F", "B0 62 7F", "B0 65 00", "B0 64 01"})},
        {"the program in the bank it was chosen in, then the bank selected since", hexList({"B0 00 01", "B0 20 00", "C0 05"}),
         hexList({"B0 00 02", "C0 09", "B0 00 03"}), hexList({"B0 00 02", "B0 20 00", "C0 09", "B0 00 03"})},
        {"reset all controllers goes itself, first, and then the values it reset as they are now; all notes off becomes the "
         "note offs",
         hexList({"B0 01 0A", "B0 07 64", "90 3C 64", "E0 00 50"}), hexList({"B0 79 00", "B0 7B 00"}),
         hexList({"B0 79 00", "B0 01 00", "B0 0B 7F", "E0 00 40", "D0 00", "B0 63 7F", "B0 62 7F", "B0 65 7F", "B0 64 7F",
                  "80 3C 00", "B0 42 00", "B0 40 00", "B0 41 00", "B0 43 00"})},
        {"what changed before a reset all controllers goes before it, what changed after it after it; while a pedal "
         "holds a note it would end, the values it reset go instead",
         hexList({"90 3C 64", "91 3C 64"}),
         hexList({"B0 10 05", "B0 44 7F", "B0 07 40", "B0 79 00", "B0 07 50", "B1 10 05", "B1 79 00", "B1 40 7F", "81 3C 00"}),
         hexList({"B0 10 05", "B0 44 7F", "B0 79 00", "B0 01 00", "B0 07 50", "B0 0B 7F", "E0 00 40", "D0 00",    "B0 63 7F",
                  "B0 62 7F", "B0 65 7F", "B0 64 7F", "B0 42 00", "B0 40 00", "B0 41 00", "B0 43 00", "A0 3C 00", "B1 01 00",
                  "B1 0B 7F", "B1 10 05", "E1 00 40", "D1 00",    "B1 65 7F", "B1 64 7F", "B1 26 00", "B1 63 7F", "B1 62 7F",
                  "B1 65 7F", "B1 64 7F", "B1 42 00", "B1 40 7F", "B1 41 00", "B1 43 00", "81 3C 00", "A1 3C 00"})},
        {"the poly pressure of a note that sounds, not of one that ended", hexList({"90 3C 64", "90 3E 64"}),
         hexList({"A0 3C 20", "A0 3E 10", "80 3E 00"}), hexList({"80 3E 00", "A0 3C 20"})},
        {"local control and a mode message after the note offs, only while no key on its channel is down", hexList({"90 3C 64"}),
         hexList({"B0 7E 01", "B0 7A 00", "B0 7C 00", "B1 7C 00", "91 3C 64"}),
         hexList({"80 3C 00", "B0 7A 00", "B0 7C 00", "B0 7E 01"})},
        {"a mode message after the pedal, so that what it ends the pedal holds", hexList({"90 3C 64"}),
         hexList({"B0 40 7F", "B0 7C 00"}), hexList({"B0 40 7F", "80 3C 00", "B0 7C 00"})},
        {"a coarse value sets its fine one to 0: that is not sent again", hexList({"B0 27 3C"}), hexList({"B0 07 5A"}),
         hexList({"B0 07 5A"})},
        {"a parameter whose LSB alone was entered, stepped so that its MSB moved: its LSB as it is now, no steps",
         {},
         hexList({"B1 63 01", "B1 62 02", "B1 26 7F", "B1 61 01", "B1 60 01", "B1 60 0D"}),
         hexList({"B1 63 01", "B1 62 02", "B1 26 00", "B1 65 7F", "B1 64 7F", "B1 26 7F", "B1 65 7F", "B1 64 7F", "B1 63 01",
                  "B1 62 02"})},
        {"portamento control, a one-shot, only while no note on has taken it (a note off or a velocity of 0 does not)",
         {},
         hexList({"B0 54 3C", "90 40 64", "80 40 00", "B1 54 30", "91 3E 00"}),
         hexList({"80 40 00", "B1 54 30", "81 3E 00"})},
        {"neither system messages nor what is not a whole message",
         {},
         hexList({"F8", "F0 7E 7F 06 01 F7", "B0 07", "90 3C"}),
         {}},
    };
    for (const RepairMessagesCase& each : cases) {
        SCOPED_TRACE(each.name);
        KTMIDICatchUp catchUp;
        for (const QByteArray& message : each.before)
            catchUp.handed(view(message));
        catchUp.hadEverything();
        for (const QByteArray& message : each.after)
            catchUp.handed(view(message));
        EXPECT_EQ(repairOf(catchUp), each.repair);
    }
}

// Random messages on two channels, keys 60 to 67, of every kind a repair deals with. Each note on of
// a key has a velocity of its own, so that a reader's stream tells which it got.
class RandomMessages {
public:
    explicit RandomMessages(std::uint32_t seed) : random_(seed) {}

    int pick(int count) { return int(random_() % unsigned(count)); }

    // One message, or a parameter's number (two); strikes: note ons too.
    QList<QByteArray> next(bool strikes)
    {
        const int channel = pick(2);
        const auto control = [&](int controller, int value) { return message3(0xB0 | channel, controller, value); };
        const int key = 60 + pick(8);
        switch (pick(strikes ? 24 : 21)) {
        case 0:
        case 1:
            return {message3(0x80 | channel, key, pick(128))};
        case 2:
            return {message3(0x90 | channel, key, 0)};
        case 3:
        case 4:
            return {control(64, pick(2) * 127)};
        case 5:
            return {control(66 + pick(4), pick(128))};
        case 6:
            return {control(QList<int>{1, 7, 10, 11, 33, 39}[pick(6)], pick(128))};
        case 7:
            return {control(pick(2) * 32, pick(3))};
        case 8:
            return {QByteArray{1, char(0xC0 | channel)} + char(pick(4))};
        case 9:
        case 10: {
            // A parameter's number whole, or the null one.
            const int kind = 101 - 2 * pick(2);
            const bool null = pick(4) == 0;
            return {control(kind, null ? 127 : pick(2)), control(kind - 1, null ? 127 : pick(2))};
        }
        case 11:
            return {control(pick(2) == 0 ? 6 : 38, pick(128))};
        case 12:
        case 13:
            return {control(96 + pick(2), pick(2))};
        case 14:
            return {message3(0xE0 | channel, pick(128), pick(128))};
        case 15:
            return {QByteArray{1, char(0xD0 | channel)} + char(pick(128))};
        case 16:
            return {message3(0xA0 | channel, key, pick(128))};
        case 17:
            return {control(120 + pick(8), pick(2) * 127)};
        case 18:
        case 19:
        case 20:
            return {control(7, pick(128))};
        default: {
            int& velocity = velocities_[std::size_t(channel * 128 + key)];
            velocity = velocity % 127 + 1;
            return {message3(0x90 | channel, key, velocity)};
        }
        }
    }

    // Every parameter is set first: one only ever stepped cannot be repaired. With oneByItsLSB, RPN
    // 1/1 by its LSB alone, at the top of its range, so that a step carries its MSB, which no data
    // entry set.
    static QList<QByteArray> parametersSet(bool oneByItsLSB = false)
    {
        QList<QByteArray> set;
        for (int channel = 0; channel < 2; ++channel) {
            for (const int kind : {101, 99}) {
                for (int number = 0; number < 4; ++number) {
                    set += {message3(0xB0 | channel, kind, number / 2), message3(0xB0 | channel, kind - 1, number % 2)};
                    if (oneByItsLSB && kind == 101 && number == 3)
                        set += message3(0xB0 | channel, 38, 127);
                    else
                        set += {message3(0xB0 | channel, 6, 64), message3(0xB0 | channel, 38, 0)};
                }
            }
        }
        return set;
    }

private:
    std::mt19937 random_;
    std::array<int, 2 * 128> velocities_{};
};

// The tunes (RPN 0/1, 0/2, by channel and LSB) that a reset all controllers came after since their
// last MSB, or only those stepped since. A repair sends such a tune's LSB alone: its MSB would set it
// again in a synthesizer whose reset zeroed it. So by MIDI's rules its steps since are not repaired,
// nor a data entry that set it astray.
QSet<std::pair<int, int>> tunesZeroedByAReset(const QList<QByteArray>& stream, bool steppedOnly)
{
    struct Channel {
        int msb = 127;
        int lsb = 127;
        bool registered = false;
    };
    std::array<Channel, 16> channels;
    QSet<std::pair<int, int>> zeroed;
    QSet<std::pair<int, int>> stepped;
    for (const QByteArray& message : stream) {
        if (message.size() != 3 || (std::uint8_t(message[0]) & 0xF0) != 0xB0)
            continue;
        const int number = message[0] & 0x0F;
        Channel& channel = channels[std::size_t(number)];
        const int controller = message[1];
        const std::pair<int, int> tune{number, channel.registered && channel.msb == 0 ? channel.lsb : 0};
        const bool isTune = tune.second == 1 || tune.second == 2;
        if (controller == 121) {
            channel = Channel{};
            zeroed.insert({number, 1});
            zeroed.insert({number, 2});
        } else if (controller == 101 || controller == 100) {
            (controller == 101 ? channel.msb : channel.lsb) = message[2];
            channel.registered = true;
        } else if (controller == 99 || controller == 98) {
            channel.registered = false;
        } else if (isTune && controller == 6) {
            zeroed.remove(tune);
            stepped.remove(tune);
        } else if (isTune && (controller == 96 || controller == 97) && zeroed.contains(tune)) {
            stepped.insert(tune);
        }
    }
    return steppedOnly ? stepped : zeroed;
}

// The registered parameters (channel, MSB, LSB) whose LSB data entry set before any MSB: a repair
// sends that LSB as it is now, as their MSB is what steps made of it, which a reader that had them has
// already. So a reader that missed steps that carried that MSB keeps it where its own steps left it,
// and steps from there (clamped at the ends) leave it apart until data entry sets both bytes.
std::set<std::array<int, 3>> parametersWithoutAnMSB(const QList<QByteArray>& stream)
{
    struct Channel {
        int msb = 127;
        int lsb = 127;
        bool registered = false;
    };
    std::array<Channel, 16> channels;
    std::set<std::array<int, 3>> lsbFirst;
    std::set<std::array<int, 3>> withMSB;
    for (const QByteArray& message : stream) {
        if (message.size() != 3 || (std::uint8_t(message[0]) & 0xF0) != 0xB0)
            continue;
        const int number = message[0] & 0x0F;
        Channel& channel = channels[std::size_t(number)];
        const int controller = message[1];
        const std::array<int, 3> selected{number, channel.msb, channel.lsb};
        const bool some = channel.registered && !(channel.msb == 127 && channel.lsb == 127);
        if (controller == 121) {
            channel = Channel{};
        } else if (controller == 101 || controller == 100) {
            (controller == 101 ? channel.msb : channel.lsb) = message[2];
            channel.registered = true;
        } else if (controller == 99 || controller == 98) {
            channel.registered = false;
        } else if (some && controller == 6) {
            withMSB.insert(selected);
        } else if (some && controller == 38 && withMSB.count(selected) == 0) {
            lsbFirst.insert(selected);
        }
    }
    return lsbFirst;
}

// The channels on which messages hold a reset all controllers.
QSet<int> channelsReset(const QList<QByteArray>& messages)
{
    QSet<int> channels;
    for (const QByteArray& each : messages)
        if (each.size() == 3 && (std::uint8_t(each[0]) & 0xF0) == 0xB0 && each[1] == 121)
            channels.insert(each[0] & 0x0F);
    return channels;
}

// What a note released before a lift a reader missed, or ended by an all sound off it lost, leaves
// ringing under a pedal ends here.
const QList<QByteArray> kPedalsUp{controlChange(64, 0, 0), controlChange(64, 0, 1), controlChange(66, 0, 0),
                                  controlChange(66, 0, 1)};

// Random streams over two channels: what a reader had when it last had everything, then what it may
// have lost (no note struck in it: a repair plays none late). A reader that read all of it is left
// exactly as it was by the repair; one that read any part of it ends, once the pedals next go up,
// where a reader that lost nothing is (until then a note released before a lift it missed, or ended
// by an all sound off it missed, may ring on under a pedal). So under both a piano-like and a
// FluidSynth-like synthesizer, but for what no order mends under both (KTMIDICatchUp.h): a reset the
// repair could not send, and a tune stepped after a reset; and for one that read part of it, an MSB
// that only steps set.
TEST(RepairAfterALostQueue, LeavesAReaderThatHadItAsItWasAndOneThatMissedPartWhereItIsToBe)
{
    RandomMessages random(20261215);
    const auto pick = [&](int count) { return random.pick(count); };
    const QList<QByteArray> parametersSet = RandomMessages::parametersSet(true);

    for (int round = 0; round < 2000; ++round) {
        QList<QByteArray> before = parametersSet;
        for (int i = pick(30); i > 0; --i)
            before += random.next(true);
        QList<QByteArray> lost;
        for (int i = 1 + pick(30); i > 0; --i)
            lost += random.next(false);
        KTMIDICatchUp catchUp;
        for (const QByteArray& each : before)
            catchUp.handed(view(each));
        catchUp.hadEverything();
        for (const QByteArray& each : lost)
            catchUp.handed(view(each));
        const QList<QByteArray> repair = repairOf(catchUp);

        const qsizetype read = pick(int(lost.size()) + 1);
        // A reset the repair could not send (a pedal held a note it would end) leaves what a
        // FluidSynth-like reset zeroes as MIDI's rules have it.
        const QSet<int> unsent = channelsReset(lost) - channelsReset(repair);
        const QSet<std::pair<int, int>> stepped = tunesZeroedByAReset(before + lost, true);
        for (const Behaviour behaviour : {Behaviour::pianoLike, Behaviour::fluidSynthLike}) {
            const char* kind = behaviour == Behaviour::pianoLike ? "piano-like" : "FluidSynth-like";
            const auto of = [&](const QList<QByteArray>& messages) {
                SynthesizerState state = SynthesizerState::of(messages, behaviour);
                for (const int channel : unsent)
                    if (behaviour == Behaviour::fluidSynthLike)
                        state.forgetWhatAResetZeroes(channel);
                for (const auto& [channel, tune] : stepped)
                    state.forgetRegisteredParameter(channel, 0, tune);
                return state;
            };
            const SynthesizerState steady = of(before + lost);
            const SynthesizerState hadAll = of(before + lost + repair);
            ASSERT_EQ(hadAll, steady) << "round " << round << ", " << kind << ", had all / steady: "
                                      << hadAll.differences(steady).toStdString() << "\nlost: " << shown(lost)
                                      << "\nrepair: " << shown(repair);
            SynthesizerState missedPart = of(before + lost.mid(0, read) + repair + kPedalsUp);
            SynthesizerState steadyAfter = of(before + lost + kPedalsUp);
            for (const auto& [channel, msb, lsb] : parametersWithoutAnMSB(before + lost)) {
                missedPart.forgetRegisteredParameter(channel, msb, lsb);
                steadyAfter.forgetRegisteredParameter(channel, msb, lsb);
            }
            ASSERT_EQ(missedPart, steadyAfter) << "round " << round << ", " << kind << ", read " << read
                                               << " of the lost part; repaired / steady: "
                                               << missedPart.differences(steadyAfter).toStdString() << "\nlost: "
                                               << shown(lost) << "\nrepair: " << shown(repair);
        }
    }
}

// Random streams through every way a reader is served: one with a line (2), two ports of one client
// (3), one past kMaxWaitingReaders (30) and one behind Midi Through (21, beside a healthy one, 20),
// with a steady reader (1) and others that read all along. Reads, sleeps in a read, reads that copy
// their queue out while the output looks (and pause meanwhile), overflows that another program causes and refusals of the
// output's own messages come at random between live messages, repairs under way included. At each
// quiet point (every reader read all there is and nothing waits) each ends where the steady one is,
// but for what no repair can mend: a key whose note on it lost is not struck late; and until the
// pedals next go up, a note a pedal holds (released before a lift it missed, ended by an all sound
// off it lost, or caught by a pedal that went down before its repair's note off). So under both a
// piano-like and a FluidSynth-like synthesizer, but for what no order mends under both
// (KTMIDICatchUp.h): a tune stepped after a reset, and under FluidSynth's rules what its reset zeroes
// on a channel that had one (a reset the repair could not send leaves it as MIDI's rules have it).
TEST(ReadersOfOnePort, RandomStreamsLeaveEveryReaderWhereOneThatLostNothingIs)
{
    constexpr int kRounds = 150;
    constexpr int kSteps = 240;
    constexpr int kQuietEvery = 60;
    constexpr int kSteady = 1;
    constexpr int kThrough = 50;
    const QList<int> readAlong = {kSteady, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 20};
    const QList<int> falter = {2, 3, 21, 30};
    const QList<std::pair<int, int>> watched = {{2, 0}, {3, 0}, {3, 1}, {21, 0}, {30, 0}};
    RandomMessages random(20261216);
    const auto pick = [&](int count) { return random.pick(count); };

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        FakeSequencer output;
        output.subscribe(kSteady, 0, 2000);
        output.subscribe(2, 0, 8);
        output.subscribe(3, 0, 8);
        output.subscribe(3, 1, 8);
        output.clients[20].queueSize = 2000;
        output.clients[21].queueSize = 50;
        output.forwardTo(kThrough, {20, 21});
        for (int client = 4; client <= 14; ++client)
            output.subscribe(client, 0, 2000);
        output.subscribe(30, 0, 8);
        std::map<int, bool> asleep;
        const auto quietAndCompare = [&](int step) {
            for (const int client : falter)
                if (std::exchange(asleep[client], false))
                    output.wake(client);
            for (int turn = 0; turn < 2000; ++turn) {
                bool busy = false;
                for (auto& [number, client] : output.clients) {
                    if (!client.queue.isEmpty()) {
                        output.read(number);
                        busy = true;
                    }
                }
                if (!busy && !output.retryAsked)
                    break;
                output.retry();
            }
            ASSERT_EQ(output.waitingCount(), 0u) << "step " << step;
            const QList<QByteArray>& steady = output.received(kSteady);
            for (const auto& [client, port] : watched) {
                const QList<QByteArray>& got = output.received(client, port);
                for (const Behaviour behaviour : {Behaviour::pianoLike, Behaviour::fluidSynthLike}) {
                    SynthesizerState mine = SynthesizerState::of(got + kPedalsUp, behaviour);
                    SynthesizerState theirs = SynthesizerState::of(steady + kPedalsUp, behaviour);
                    // A key down whose note on this reader never got.
                    for (int channel = 0; channel < 2; ++channel) {
                        for (int key = 60; key < 68; ++key) {
                            if (!theirs.isDown(channel, key))
                                continue;
                            const auto last = std::find_if(output.sent.rbegin(), output.sent.rend(), [&](const QByteArray& each) {
                                return std::uint8_t(each[0]) == (0x90 | channel) && each[1] == key && each[2] != 0;
                            });
                            if (last != output.sent.rend() && !got.contains(*last)) {
                                mine.forget(channel, key);
                                theirs.forget(channel, key);
                            }
                        }
                    }
                    // Behind Midi Through, a data entry that passed on before the repair brought back the
                    // parameter number it belongs to set the one this reader had selected, which is
                    // not set back where it is not known, nor where it is a tune a reset zeroed.
                    if (client == 21)
                        mine.forgetParametersNotSetIn(theirs);
                    for (const auto& [channel, tune] : tunesZeroedByAReset(steady, client != 21)) {
                        mine.forgetRegisteredParameter(channel, 0, tune);
                        theirs.forgetRegisteredParameter(channel, 0, tune);
                    }
                    // A reset all controllers that a repair could not send, as a pedal held a note it
                    // would end, leaves what a FluidSynth-like reset zeroes as MIDI's rules have it (the
                    // table cases above check a reset that goes).
                    for (const int channel : channelsReset(steady)) {
                        if (behaviour == Behaviour::fluidSynthLike) {
                            mine.forgetWhatAResetZeroes(channel);
                            theirs.forgetWhatAResetZeroes(channel);
                        }
                    }
                    ASSERT_EQ(mine, theirs) << "step " << step << ", reader " << client << ":" << port << ", "
                                            << (behaviour == Behaviour::pianoLike ? "piano-like" : "FluidSynth-like")
                                            << "; it / steady: " << mine.differences(theirs).toStdString()
                                            << "\nsent: " << shown(output.sent.mid(output.sent.size() - 80))
                                            << "\nit got: " << shown(got.mid(got.size() - 80));
                }
            }
        };
        for (const QByteArray& message : RandomMessages::parametersSet()) {
            output.play(message);
            for (const int client : readAlong + falter)
                output.read(client);
        }
        for (int step = 0; step < kSteps; ++step) {
            const int client = falter[pick(int(falter.size()))];
            switch (pick(12)) {
            case 0:
                output.fill(client);
                break;
            case 1:
                // A blocking read sleeps only while there is nothing to take.
                if (!asleep[client] && output.clients[client].queue.isEmpty()) {
                    output.sleepInRead(client);
                    asleep[client] = true;
                }
                break;
            case 2:
                // It wakes and copies its queue out, while the output looks now and then, and at
                // times pauses while the output looks again, until the queue is empty.
                if (std::exchange(asleep[client], false)) {
                    while (output.clients[client].reading) {
                        output.copyOut(client, 1 + pick(6));
                        if (pick(3) == 0)
                            output.retry();
                    }
                }
                break;
            case 3:
                if (!asleep[client])
                    output.readBeforeAnotherProgram(client);
                break;
            case 4:
                output.retry();
                break;
            default:
                for (const QByteArray& message : random.next(true)) {
                    output.play(message);
                    for (const int each : readAlong)
                        output.read(each);
                    for (const int each : falter)
                        if (!asleep[each] && pick(3) == 0)
                            output.read(each);
                }
                break;
            }
            if (step % kQuietEvery == kQuietEvery - 1)
                quietAndCompare(step);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// A repair goes as the state is when each message is handed: a newer value that reached the reader
// another way is not undone. What the reader never got repairs its channel again from the channel's
// start.
TEST(RepairAfterALostQueue, IsMadeAsItGoesAndGoesRoundAgainForWhatTheReaderMissedMeanwhile)
{
    KTMIDICatchUp catchUp;
    for (const char* message : {"B0 07 01", "B0 0A 02", "90 3C 64", "80 3C 00"})
        catchUp.handed(view(hex(message)));
    catchUp.lost();
    EXPECT_EQ(bytes(catchUp.front()), hex("B0 07 01"));
    catchUp.handed(view(hex("B0 07 05")));
    EXPECT_EQ(bytes(catchUp.front()), hex("B0 07 05"));
    catchUp.pop();
    catchUp.missed(view(hex("B0 07 06")));
    catchUp.handed(view(hex("90 3C 64")));
    QList<QByteArray> rest;
    while (!catchUp.empty()) {
        rest.append(bytes(catchUp.front()));
        catchUp.pop();
    }
    EXPECT_EQ(rest, hexList({"B0 07 06", "B0 0A 02"}));

    // Nothing to repair: the probe is a note off for a key that does not sound.
    catchUp.hadEverything();
    EXPECT_TRUE(catchUp.empty());
    EXPECT_EQ(bytes(catchUp.probe()), hex("80 00 00"));
    for (int key = 0; key < 3; ++key)
        catchUp.handed(view(QByteArray::fromHex(QByteArray("900") + char('0' + key) + "64")));
    EXPECT_EQ(bytes(catchUp.probe()), hex("80 03 00"));
}

struct TakenMeanwhileCase {
    const char* name;
    // Handed before the reader was last known to have everything, and what it lost since.
    QList<QByteArray> before;
    QList<QByteArray> lost;
    // Messages of the repair that went before the reader took one another way, and the rest.
    int went;
    QByteArray taken;
    QList<QByteArray> rest;
};

// A message the reader took while its repair was under way (it passed through a kernel client): where
// what it means depends on what the repair has not brought back yet, that part of the repair goes
// again after it.
TEST(RepairAfterALostQueue, WhatTheReaderTookMeanwhileHasWhatItDependsOnGoAgain)
{
    const std::vector<TakenMeanwhileCase> cases = {
        {"a data entry before the parameter's number came back: every parameter of the channel, as the reader may "
         "have set any",
         hexList({"B0 65 00", "B0 64 00", "B0 06 05", "B0 64 01", "B0 06 07", "B0 64 00"}), hexList({"B0 64 01"}), 1,
         hex("B0 06 10"),
         hexList({"B0 65 7F", "B0 64 7F", "B0 26 00", "B0 65 00", "B0 64 00", "B0 06 05", "B0 65 00", "B0 64 01", "B0 06 10",
                  "B0 63 7F", "B0 62 7F", "B0 65 00", "B0 64 01"})},
        {"a bank in the middle of the program's messages: the program goes in the bank it was chosen in", {},
         hexList({"C0 04"}), 0, hex("B0 20 01"), hexList({"B0 20 00", "C0 04", "B0 20 01"})},
        {"the sustain pedal before the channel's note offs: lifted while nothing rings under it",
         hexList({"90 3C 64", "90 3E 64"}), hexList({"80 3C 00"}), 0, hex("B0 40 7F"),
         hexList({"B0 40 00", "80 3C 00", "B0 40 7F"})},
        {"a note struck again lets a lost reset go after all: what was to go before it goes now",
         hexList({"90 3C 64"}), hexList({"B0 4A 07", "B0 79 00", "B0 40 7F", "80 3C 00"}), 1, hex("90 3C 65"),
         hexList({"B0 4A 07", "B0 79 00", "B0 01 00", "B0 0B 7F", "E0 00 40", "D0 00", "B0 63 7F", "B0 62 7F", "B0 65 7F",
                  "B0 64 7F", "B0 40 00", "B0 42 00", "B0 40 7F", "B0 41 00", "B0 43 00", "A0 3C 00"})},
        {"on a channel the repair brought back already, nothing", hexList({"90 3C 64"}), hexList({"80 3C 00", "B1 07 01"}), 1,
         hex("B0 06 10"), hexList({"B1 07 01"})},
    };
    for (const TakenMeanwhileCase& each : cases) {
        SCOPED_TRACE(each.name);
        KTMIDICatchUp catchUp;
        for (const QByteArray& message : each.before)
            catchUp.handed(view(message));
        catchUp.hadEverything();
        for (const QByteArray& message : each.lost)
            catchUp.handed(view(message));
        catchUp.lost();
        for (int went = 0; went < each.went; ++went) {
            catchUp.front();
            catchUp.pop();
        }
        catchUp.front();
        catchUp.handed(view(each.taken));
        QList<QByteArray> rest;
        while (!catchUp.empty()) {
            rest.append(bytes(catchUp.front()));
            catchUp.pop();
        }
        EXPECT_EQ(rest, each.rest);
    }
}

}  // namespace
