// One output, several readers: each is served on its own. A reader that stalls, filters a kind of
// message or reads slowly never holds up, repeats or drops what another gets. The sequencer here
// behaves toward the output as the kernel's does (the ALSA tests and the real-stack checks use the
// real one); MidiRepairTests has the readers whose queue was thrown away.

#include "FakeSequencer.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "SynthesizerState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora::test;

namespace {

constexpr int kReader = 20;

// The issue a user reported, as a test: two readers, one stopped after 400 controller values filled
// its queue; the other gets the 40 notes that follow and the last value, each once, at once.
TEST(ReadersOfOnePort, AStoppedReaderHoldsUpNoOtherAndRepeatsNothingToIt)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2);
    for (int i = 0; i < 400; ++i)
        output.play(controlChange(16, i % 128), {2});
    for (int i = 0; i < 20; ++i) {
        output.play(noteOn(60 + i), {2});
        output.play(noteOff(60 + i), {2});
    }
    output.play(controlChange(16, 127), {2});

    EXPECT_EQ(output.received(2), output.sent) << "every message once, in order, as it was sent";
    EXPECT_EQ(output.clients[1].queue.size(), 200) << "filled, never overflowed";
    EXPECT_FALSE(output.clients[1].overflowMark);
    EXPECT_GT(output.waitingCount(), 0u) << "the stopped reader's messages wait for it alone";
}

// A reader that reads, but slower than a burst of notes, pedal and faders: its queue never overflows;
// it gets every note and every pedal move once and in order, and ends as a reader that kept up.
TEST(ReadersOfOnePort, AReaderSlowerThanABurstWaitsInsteadOfLosingItsQueue)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 40);
    for (int i = 0; i < 200; ++i) {
        output.play(controlChange(16, i % 128), {1});
        output.play(noteOn(40 + i % 50), {1});
        output.play(controlChange(64, i % 2 == 0 ? 127 : 0), {1});
        output.play(controlChange(17, (i * 7) % 128), {1});
        output.play(noteOff(40 + i % 50), {1});
        if (i % 10 == 9)
            output.read(2);
    }
    output.readAll(2);

    const QList<QByteArray>& slow = output.received(2);
    EXPECT_EQ(output.clients[2].overruns, 0);
    EXPECT_EQ(noteEvents(slow), noteEvents(output.sent));
    const auto pedal = [](const QList<QByteArray>& messages) {
        QList<QByteArray> moves;
        for (const QByteArray& message : messages)
            if (message.startsWith(controlChange(64, 0).left(2)))
                moves.append(message);
        return moves;
    };
    EXPECT_EQ(pedal(slow), pedal(output.sent));
    EXPECT_EQ(SynthesizerState::of(slow), SynthesizerState::of(output.received(1))) << SynthesizerState::of(slow).differences(SynthesizerState::of(output.received(1))).toStdString();
}

// A kernel client between the output and two readers, one of which stalls and overflows: the client
// is handed each message once; the healthy reader behind it gets each once, at once, and nothing
// more; the stalled one, once it reads again, is caught up directly and keeps no note sounding.
TEST(ReadersOfOnePort, AForwardingReaderIsHandedEachMessageOnceAndTheOneBehindItThatLostIsCaughtUp)
{
    FakeSequencer output;
    output.clients[20].queueSize = 200;
    output.clients[21].queueSize = 30;
    output.forwardTo(14, {20, 21});
    for (int i = 0; i < 40; ++i) {
        output.play(noteOn(40 + i));
        output.play(controlChange(7, i));
        output.play(noteOff(40 + i));
        output.read(20);
    }
    EXPECT_EQ(output.clients[14].handed, output.sent.size());
    EXPECT_EQ(output.received(20), output.sent) << "each message once, at once";

    output.readAll(21);
    output.readAll(20);
    EXPECT_EQ(output.clients[21].overruns, 1);
    EXPECT_EQ(output.received(20), output.sent) << "nothing went through to the healthy reader again";
    EXPECT_EQ(output.clients[14].handed, output.sent.size());
    EXPECT_TRUE(SynthesizerState::of(output.received(21)).soundingNotes(0).isEmpty());
    EXPECT_EQ(SynthesizerState::of(output.received(21)), SynthesizerState::of(output.received(20)))
        << SynthesizerState::of(output.received(21)).differences(SynthesizerState::of(output.received(20))).toStdString();
    EXPECT_EQ(output.waitingCount(), 0u);
}

// A reader whose queue two paths reach (subscribed directly and through Midi Through, or through two
// Midi Through ports: a routing made by mistake) gets every message once a path. Its queue overflows
// whichever path fills it, and its queue is its queue: a refusal through either path is its overflow
// (where the system keeps no count of refused events, that is all that tells), and once it reads again
// it is repaired, and ends where a reader that lost nothing ends.
TEST(ReadersOfOnePort, AReaderWithAQueueReachedByTwoPathsGetsEachMessageOnceAPathAndIsRepairedAfterAnOverflow)
{
    const struct {
        const char* name;
        std::function<void(FakeSequencer&)> route;
    } cases[] = {
        {"directly and through Midi Through",
         [](FakeSequencer& output) {
             output.subscribe(kReader, 0, 30);
             output.forwardTo(14, {kReader});
         }},
        {"through two Midi Through ports",
         [](FakeSequencer& output) {
             output.clients[kReader].queueSize = 30;
             output.forwardTo(14, {kReader});
             output.forwardTo(15, {kReader});
         }},
    };
    for (const auto& [each, counted] : {std::pair{cases[0], true}, {cases[0], false}, {cases[1], true}, {cases[1], false}}) {
        SCOPED_TRACE(each.name);
        SCOPED_TRACE(counted ? "the system counts refused events" : "where it keeps no count");
        FakeSequencer output;
        output.showsRefusals = counted;
        each.route(output);
        for (int key = 60; key < 63; ++key) {
            output.play(noteOn(key), {kReader});
            output.play(noteOff(key), {kReader});
        }
        QList<QByteArray> twice;
        for (const QByteArray& message : output.sent)
            twice << message << message;
        EXPECT_EQ(output.received(kReader), twice);

        // Stalled with a note sounding and the pedal down; what overflows its queue ends the note and
        // lifts the pedal.
        output.play(noteOn(70), {kReader});
        output.play(controlChange(64, 127), {kReader});
        for (int value = 0; value < 40; ++value)
            output.play(controlChange(7, value));
        output.play(noteOff(70));
        output.play(controlChange(64, 0));
        output.readAll(kReader);

        EXPECT_GE(output.clients[kReader].overruns, 1) << "its queue never overflowed";
        const SynthesizerState got = SynthesizerState::of(output.received(kReader));
        const SynthesizerState lossless = SynthesizerState::of(output.sent);
        EXPECT_EQ(got, lossless) << got.differences(lossless).toStdString();
        EXPECT_EQ(output.waitingCount(), 0u);
    }
}

// Past kMaxWaitingReaders readers behind forwarding readers, a further one is not followed, and so
// never repaired: one line names it, once, however often its queue overflows.
TEST(ReadersOfOnePort, AReaderBehindAForwardingOnePastTheCapIsNamedOnce)
{
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture capture;
    FakeSequencer output;
    QList<int> behind;
    for (int client = 20; client <= 20 + int(KTMIDIBufferedOutput::kMaxWaitingReaders); ++client) {
        output.clients[client].queueSize = 4;
        behind.append(client);
    }
    output.forwardTo(14, behind);
    for (int value = 0; value < 12; ++value)
        output.play(controlChange(7, value));
    const QStringList lines = capture.systemLines().filter(QStringLiteral("is not followed"));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\"%1\"").arg(FakeSequencer::readerOf(behind.last()))))
        << lines.first().toStdString();
}

// While one reader stalls, the other starts to filter controllers: what waited for it and is now
// declined is dropped for it alone, message by message; its notes still come, and the other reader
// loses nothing. A message every reader declines is a failure, with why.
TEST(ReadersOfOnePort, ARefusalDropsOneMessageForOneReaderNeverItsLine)
{
    FakeSequencer output;
    FakeSequencer::Client& changing = output.subscribe(1, 0, 4);
    output.subscribe(2);
    output.play(noteOn(60), {1, 2});
    for (int value = 0; value < 10; ++value)
        output.play(controlChange(16, value), {2});
    for (const QByteArray& message : {noteOff(60), noteOn(61), noteOff(61), controlChange(16, 127)})
        output.play(message, {2});

    changing.takes[0] = isNoteEvent;
    output.readAll(1);
    // What its queue held before it began to filter, it read; of what waited, only the notes.
    EXPECT_EQ(output.received(1), (QList<QByteArray>{noteOn(60), controlChange(16, 0), controlChange(16, 1), controlChange(16, 2),
                                                     controlChange(16, 3), noteOff(60), noteOn(61), noteOff(61)}));
    EXPECT_EQ(output.received(2), output.sent);
    EXPECT_FALSE(output.waitingCount());

    output.clients[2].takes[0] = isNoteEvent;
    const KTMIDIResult declined = output.send(view(controlChange(16, 1)));
    EXPECT_EQ(declined.code(), KTMIDIResult::Code::sendFailed);
    EXPECT_EQ(declined.errorDescription(), QStringLiteral("filtered"));
}

// What waits for several readers is counted once, when the first of them takes it; what one took at
// once is never counted again.
TEST(ReadersOfOnePort, AMessageThatWaitedIsReportedOnceWhenTheFirstReaderTakesIt)
{
    FakeSequencer output;
    output.subscribe(1, 0, 2);
    output.subscribe(2, 0, 2);
    QList<QByteArray> reported;
    output.setSentLaterHandler([&](std::span<const std::uint8_t> message) { reported.append(bytes(message)); });
    const QList<QByteArray> sent{controlChange(16, 1), controlChange(17, 2), noteOn(60), noteOff(60)};
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const KTMIDIResult result = output.send(view(sent[i]));
        EXPECT_EQ(result.isWaiting(), i >= 2) << i;
    }
    output.readAll(1);
    output.readAll(2);
    EXPECT_EQ(reported, sent.mid(2));
}

// Past kMaxWaitingReaders a reader gets only what it takes at once, but never keeps a note sounding:
// the note off it could not take goes once it reads again. When one of the first readers goes, the
// first reader without a line takes its line.
TEST(ReadersOfOnePort, AReaderPastTheCapKeepsNoNoteSoundingAndTakesTheLineOfOneThatGoes)
{
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture capture;
    FakeSequencer output;
    const int last = int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 2;
    for (int client = 1; client <= last; ++client)
        output.subscribe(client, 0, 4);
    EXPECT_TRUE(capture.systemContains(QStringLiteral("gets only what it takes at once")));

    // The last one stalls with a note sounding; its queue fills before the note off comes.
    output.play(noteOn(70), {last});
    for (int value = 0; value < 5; ++value)
        output.play(controlChange(16, value));
    output.play(noteOff(70));
    EXPECT_TRUE(capture.systemContains(QStringLiteral("\"%1\"").arg(FakeSequencer::readerOf(last))));
    output.readAll(last);
    EXPECT_TRUE(SynthesizerState::of(output.received(last)).soundingNotes(0).isEmpty()) << "the note never ends";

    // The one before it, without a line as well, takes the line of the first reader, which goes.
    output.unsubscribe(1);
    const int promoted = last - 1;
    output.readAll(promoted);
    const qsizetype before = output.received(promoted).size();
    for (int value = 0; value < 10; ++value)
        output.play(controlChange(17, value));
    output.readAll(promoted);
    EXPECT_EQ(output.received(promoted).mid(before).last(), controlChange(17, 9)) << "its last value waited for it";
}

// A connection whose destination went has no reader: a message reaches no one, and send() says so.
// A virtual source nobody reads takes it.
TEST(ReadersOfOnePort, WithoutAReaderAConnectionFailsAndASourceTakesTheMessage)
{
    FakeSequencer source;
    EXPECT_TRUE(source.send(view(noteOn(60))));
    FakeSequencer connection;
    connection.needsAReader = true;
    const KTMIDIResult result = connection.send(view(noteOn(60)));
    EXPECT_EQ(result.code(), KTMIDIResult::Code::sendFailed);
    EXPECT_EQ(result.errorDescription(), QStringLiteral("nobody reads it"));
}

}  // namespace
