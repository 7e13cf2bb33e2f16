// One output, several readers: each is served on its own. A reader that stalls, filters a kind of
// message or overflows never holds up, repeats or drops what another gets, and one that overflowed
// gets back what its lost queue held. The sequencer here behaves toward the output as the kernel's
// does (the ALSA tests check the real one, in the VM of tests/realstack).

#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIBufferedOutput.h"
#include "KTMIDICatchUp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

using velmora::test::bytes;
using velmora::test::hex;
using velmora::test::view;

namespace {

QByteArray message3(int status, int first, int second)
{
    return QByteArray{1, char(status)} + char(first) + char(second);
}

QByteArray controlChange(int controller, int value, int channel = 0)
{
    return message3(0xB0 | channel, controller, value);
}

bool isNote(const QByteArray& message)
{
    return (std::uint8_t(message[0]) & 0xE0) == 0x80;
}

// A sequencer toward one sender, as the kernel's is: each reader has an input queue of its own size;
// a message it filters is declined; a full queue refuses the message and is thrown away whole at the
// reader's next read. A reader reads only when the test says so: in between it stalls.
class FakeSequencerOutput : public KTMIDIBufferedOutput {
public:
    struct Reader {
        std::size_t queueSize = 200;
        // Empty: it takes every kind of message.
        std::function<bool(const QByteArray&)> takes;
        QList<QByteArray> queue;
        bool overflowed = false;
        int overruns = 0;
        // After this many more messages taken, another program's messages fill the queue between
        // the output's look at its room and its next message. -1: never.
        int filledAfter = -1;
        QList<QByteArray> received;
    };

    QString name() const override { return QStringLiteral("fake"); }
    std::int32_t uniqueID() const override { return 0; }

    Reader& subscribe(ReaderID id, std::size_t queueSize = 200)
    {
        readers[id] = Reader{};
        readers[id].queueSize = queueSize;
        addReader(id, true);
        return readers[id];
    }
    void unsubscribe(ReaderID id)
    {
        readers.erase(id);
        removeReader(id);
    }
    // The reader reads what its queue holds; then the output tries again if it asked to (as its
    // timer does).
    void read(ReaderID id)
    {
        Reader& reader = readers[id];
        if (reader.overflowed) {
            reader.queue.clear();
            reader.overflowed = false;
            ++reader.overruns;
        }
        reader.received += reader.queue;
        reader.queue.clear();
        if (std::exchange(retryAsked, false))
            drainWaiting();
    }
    // The reader reads on until the output hands it nothing more.
    void readAll(ReaderID id)
    {
        do
            read(id);
        while (!readers[id].queue.isEmpty());
    }
    using KTMIDIBufferedOutput::drainWaiting;
    // Readers that read all the time, while others stall.
    void play(const QByteArray& message, std::initializer_list<ReaderID> reading = {})
    {
        const KTMIDIResult result = send(view(message));
        EXPECT_TRUE(result) << result.errorDescription().toStdString();
        for (const ReaderID id : reading)
            read(id);
    }

    std::map<ReaderID, Reader> readers;
    bool retryAsked = false;

protected:
    Handed hand(ReaderID id, std::span<const std::uint8_t> message) override
    {
        Reader& reader = readers[id];
        const QByteArray handed = bytes(message);
        if (reader.takes && !reader.takes(handed))
            return Handed::declined;
        if (reader.filledAfter >= 0 && reader.filledAfter-- == 0)
            reader.queue.resize(qsizetype(reader.queueSize), hex("F8"));
        if (std::size_t(reader.queue.size()) >= reader.queueSize) {
            reader.overflowed = true;
            return Handed::overflowed;
        }
        reader.queue.append(handed);
        return Handed::taken;
    }
    QString refusal() const override { return QStringLiteral("the reader filters it"); }
    void waitForRoom(Progress) override { retryAsked = true; }
    std::optional<std::size_t> room(ReaderID id) override
    {
        const Reader& reader = readers[id];
        return reader.queueSize - std::min<std::size_t>(reader.queueSize, std::size_t(reader.queue.size()));
    }
    std::size_t lostAtMost(ReaderID id) override { return readers[id].queueSize; }
};

// The issue a user reported, as a test: two readers, one stopped after 400 controller values filled
// its queue; the other gets the 40 notes that follow and the last value, each once, at once.
TEST(ReadersOfOnePort, AStoppedReaderHoldsUpNoOtherAndRepeatsNothingToIt)
{
    FakeSequencerOutput output;
    output.subscribe(1);
    FakeSequencerOutput::Reader& healthy = output.subscribe(2);
    QList<QByteArray> sent;
    for (int i = 0; i < 400; ++i)
        sent.append(controlChange(16, i % 128));
    for (int i = 0; i < 20; ++i)
        sent += {message3(0x90, 60 + i, 100), message3(0x80, 60 + i, 0)};
    sent.append(controlChange(16, 127));
    for (const QByteArray& message : sent)
        output.play(message, {2});

    EXPECT_EQ(healthy.received, sent) << "every message once, in order, as it was sent";
    EXPECT_LE(output.readers[1].queue.size(), 200);
    EXPECT_GT(output.waitingCount(), 0u) << "the stopped reader's messages wait for it alone";
}

// Every note-on a reader got is ended after it, and none is played twice (each note of these tests
// sounds once).
void expectNotesWhole(const QList<QByteArray>& received)
{
    std::map<int, int> sounding;
    std::map<int, int> started;
    for (const QByteArray& message : received) {
        if (!isNote(message))
            continue;
        const int note = (std::uint8_t(message[0]) & 0x0F) * 128 + message[1];
        if ((std::uint8_t(message[0]) & 0xF0) == 0x90 && message[2] != 0) {
            EXPECT_EQ(++started[note], 1) << "note " << note << " played twice";
            ++sounding[note];
        } else {
            sounding[note] = 0;
        }
    }
    for (const auto& [note, count] : sounding)
        EXPECT_EQ(count, 0) << "note " << note << " never ended";
}

// A reader that takes only notes, beside one that stalls and overflows: it gets each note once. The
// staller, once it reads again, gets no note twice and every note it got ends.
TEST(ReadersOfOnePort, AReaderThatFiltersGetsEachNoteOnceBesideOneThatStalls)
{
    FakeSequencerOutput output;
    FakeSequencerOutput::Reader& notesOnly = output.subscribe(1);
    notesOnly.takes = isNote;
    FakeSequencerOutput::Reader& staller = output.subscribe(2, 8);
    QList<QByteArray> notes;
    for (int i = 0; i < 20; ++i) {
        output.play(controlChange(16, i), {1});
        notes.append(message3(0x90, 60 + i, 100));
        output.play(notes.last(), {1});
        output.play(controlChange(17, i), {1});
        notes.append(message3(0x80, 60 + i, 0));
        output.play(notes.last(), {1});
        if (i >= 10)
            output.read(2);
    }
    output.readAll(2);

    EXPECT_EQ(notesOnly.received, notes);
    EXPECT_EQ(staller.overruns, 1);
    EXPECT_EQ(output.waitingCount(), 0u);
    expectNotesWhole(staller.received);
    EXPECT_EQ(staller.received.last(), notes.last());
    EXPECT_TRUE(staller.received.contains(controlChange(16, 19)) && staller.received.contains(controlChange(17, 19)));
}

// While one reader stalls, the other starts to filter controllers: what waited for it and is now
// declined is dropped for it alone, message by message; its notes still come, and the other reader
// loses nothing. A message every reader declines is a failure, with why.
TEST(ReadersOfOnePort, ARefusalDropsOneMessageForOneReaderNeverItsLine)
{
    FakeSequencerOutput output;
    FakeSequencerOutput::Reader& changing = output.subscribe(1, 4);
    FakeSequencerOutput::Reader& other = output.subscribe(2);
    QList<QByteArray> sent{message3(0x90, 60, 100)};
    output.play(sent.last(), {1, 2});
    for (int value = 0; value < 10; ++value)
        sent.append(controlChange(16, value));
    sent += {message3(0x80, 60, 0), message3(0x90, 61, 100), message3(0x80, 61, 0), controlChange(16, 127)};
    for (qsizetype i = 1; i < sent.size(); ++i)
        output.play(sent[i], {2});

    changing.takes = isNote;
    output.readAll(1);
    EXPECT_EQ(
        changing.received,
        (QList<QByteArray>{message3(0x90, 60, 100), message3(0x80, 60, 0), message3(0x90, 61, 100), message3(0x80, 61, 0)}));
    EXPECT_EQ(other.received, sent);
    EXPECT_FALSE(output.waitingCount());

    other.takes = isNote;
    const KTMIDIResult declined = output.send(view(controlChange(16, 1)));
    EXPECT_EQ(declined.code(), KTMIDIResult::Code::sendFailed);
    EXPECT_EQ(declined.errorDescription(), QStringLiteral("the reader filters it"));
}

// A reader reads a note-on and bank 1 program 5, then stalls; the note-off, bank 2 program 9, a note
// that begins and 400 controller values follow and overflow its queue, which it loses whole. Once it
// reads again the note ends, the program is 9 in bank 2, the controller ends on its last value, the
// note that began in what it lost is not played late, and nothing goes back in time.
TEST(ReadersOfOnePort, AReaderThatOverflowedGetsBackWhatItsLostQueueHeld)
{
    FakeSequencerOutput output;
    FakeSequencerOutput::Reader& reader = output.subscribe(1);
    for (const QByteArray& message : {message3(0x90, 60, 100), controlChange(0, 1), hex("C0 05")})
        output.play(message, {1});
    const qsizetype before = reader.received.size();
    for (const QByteArray& message : {message3(0x80, 60, 0), controlChange(0, 2), hex("C0 09"), message3(0x90, 62, 100)})
        output.play(message);
    for (int i = 0; i < 400; ++i)
        output.play(controlChange(16, i * 127 / 399));
    output.readAll(1);

    EXPECT_EQ(reader.overruns, 1);
    const QList<QByteArray> after = reader.received.mid(before);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.first(), message3(0x80, 60, 0)) << "the note offs come first";
    EXPECT_FALSE(after.contains(message3(0x90, 62, 100)));
    const qsizetype program = after.lastIndexOf(hex("C0 09"));
    ASSERT_GE(program, 1);
    EXPECT_EQ(after[program - 1], controlChange(0, 2));
    EXPECT_EQ(after.last(), controlChange(16, 127));
    int previous = -1;
    for (const QByteArray& message : after) {
        if (message.startsWith(controlChange(16, 0).left(2))) {
            EXPECT_GT(int(message[2]), previous);
            previous = message[2];
        }
    }
}

// The catch-up of a reader whose queue holds 50 is five times that long: each try hands no more than
// the queue takes, so it never overflows again. Lost once more all the same (another program filled
// the queue), what it had handed is caught up on again in its first order.
TEST(ReadersOfOnePort, ACatchUpLongerThanTheQueueArrivesWholeAndInOrder)
{
    FakeSequencerOutput output;
    FakeSequencerOutput::Reader& reader = output.subscribe(1, 50);
    output.play(message3(0x90, 60, 100), {1});
    QList<QByteArray> newest;
    for (int round = 0; round < 2; ++round) {
        for (int channel = 0; channel < 2; ++channel) {
            for (int controller = 0; controller < 128; ++controller) {
                output.play(controlChange(controller, round * 64 + controller % 64, channel));
                if (round == 1)
                    newest.append(controlChange(controller, round * 64 + controller % 64, channel));
            }
        }
    }
    reader.filledAfter = 70;
    output.readAll(1);

    EXPECT_EQ(reader.overruns, 2);
    QList<QByteArray> last(256);
    for (const QByteArray& message : reader.received.mid(1)) {
        if ((std::uint8_t(message[0]) & 0xF0) != 0xB0)
            continue;
        const qsizetype control = (std::uint8_t(message[0]) & 0x0F) * 128 + message[1];
        if (!last[control].isEmpty()) {
            EXPECT_GE(message[2], last[control][2]) << "a value went back in time: " << message.toHex(' ').toStdString();
        }
        last[control] = message;
    }
    for (const QByteArray& message : newest)
        EXPECT_EQ(last[(std::uint8_t(message[0]) & 0x0F) * 128 + message[1]], message);
}

// What waits for several readers is counted once, when the first of them takes it; what one took at
// once is never counted again.
TEST(ReadersOfOnePort, AMessageThatWaitedIsReportedOnceWhenTheFirstReaderTakesIt)
{
    FakeSequencerOutput output;
    output.subscribe(1, 2);
    output.subscribe(2, 2);
    QList<QByteArray> reported;
    output.setSentLaterHandler([&](std::span<const std::uint8_t> message) { reported.append(bytes(message)); });
    const QList<QByteArray> sent{controlChange(16, 1), controlChange(17, 2), message3(0x90, 60, 100), message3(0x80, 60, 0)};
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const KTMIDIResult result = output.send(view(sent[i]));
        EXPECT_EQ(result.isWaiting(), i >= 2) << i;
    }
    output.readAll(1);
    output.readAll(2);
    EXPECT_EQ(reported, sent.mid(2));
}

// Past kMaxWaitingReaders a reader gets only what it takes at once; a reader that goes takes what
// waited for it along.
TEST(ReadersOfOnePort, ReadersPastTheCapGetWhatTheyTakeAtOnceAndAReaderThatGoesTakesItsLine)
{
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture capture;
    FakeSequencerOutput output;
    const std::uint32_t last = KTMIDIBufferedOutput::kMaxWaitingReaders + 1;
    for (std::uint32_t id = 1; id <= last; ++id)
        output.subscribe(id, 1);
    EXPECT_TRUE(capture.systemContains(QStringLiteral("gets only what it takes at once")));
    output.play(controlChange(16, 1), {last});
    output.play(controlChange(16, 2));
    output.play(controlChange(16, 3));
    EXPECT_TRUE(capture.systemContains(QStringLiteral("dropped 1 messages that could not wait (1 for \"%1\")").arg(last)));
    output.readAll(last);
    EXPECT_EQ(output.readers[last].received, QList<QByteArray>{controlChange(16, 1)}) << "its queue overflowed";
    // Each of the others catches up on the value it lost, and then gets the newest one.
    EXPECT_EQ(output.waitingCount(), 2 * (last - 1));

    output.unsubscribe(1);
    EXPECT_EQ(output.waitingCount(), 2 * (last - 2));
    output.readAll(2);
    EXPECT_EQ(output.readers[2].received, (QList<QByteArray>{controlChange(16, 1), controlChange(16, 3)}));
}

struct CatchUpCase {
    const char* name;
    QList<QByteArray> handed;
    std::size_t lost;
    QList<QByteArray> out;
};

TEST(CatchUpAfterALostQueue, NoteOffsThenTheNewestOfEveryValueInTheOrderSent)
{
    const std::vector<CatchUpCase> cases = {
        {"a note released is ended; one that began is not played late",
         {hex("90 3C 64"), hex("80 3C 00"), hex("90 3E 64"), hex("90 40 64"), hex("90 40 00")},
         4,
         {hex("80 3C 00"), hex("80 40 00")}},
        {"only what the lost queue held", {hex("B0 07 01"), hex("80 3C 00"), hex("B0 07 02")}, 1, {hex("B0 07 02")}},
        {"each parameter number keeps its place before its data entry",
         {hex("B0 65 00"), hex("B0 64 00"), hex("B0 06 0C"), hex("B0 65 00"), hex("B0 64 02"), hex("B0 06 40"), hex("B0 07 10"),
          hex("B0 07 20")},
         8,
         {hex("B0 65 00"), hex("B0 64 02"), hex("B0 06 40"), hex("B0 07 20")}},
        {"a program change comes with the bank select in effect for it",
         {hex("B0 00 01"), hex("C0 05"), hex("B0 00 02"), hex("C0 09"), hex("B0 00 03")},
         5,
         {hex("B0 00 02"), hex("C0 09"), hex("B0 00 03")}},
        {"both halves of the bank select",
         {hex("B1 00 01"), hex("B1 20 07"), hex("C1 05")},
         3,
         {hex("B1 00 01"), hex("B1 20 07"), hex("B1 00 01"), hex("B1 20 07"), hex("C1 05")}},
        {"a program change whose bank select reached the reader comes alone", {hex("B0 00 04"), hex("C0 05")}, 1, {hex("C0 05")}},
        {"the newest bend and pressure of each channel",
         {hex("E0 00 10"), hex("D0 20"), hex("E0 7F 7F"), hex("E1 00 01"), hex("D0 30")},
         5,
         {hex("E0 7F 7F"), hex("E1 00 01"), hex("D0 30")}},
        {"neither poly pressure nor system messages",
         {hex("A0 3C 10"), hex("F8"), hex("F0 7E 7F 06 01 F7"), hex("B0 07 05")},
         4,
         {hex("B0 07 05")}},
    };
    for (const CatchUpCase& c : cases) {
        KTMIDICatchUp catchUp;
        for (const QByteArray& message : c.handed)
            catchUp.handed(view(message));
        catchUp.lost(c.lost);
        QList<QByteArray> out;
        while (!catchUp.empty()) {
            out.append(bytes(catchUp.front()));
            catchUp.pop();
        }
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(CatchUpAfterALostQueue, WhatItHandedAndLostAgainKeepsItsFirstPlace)
{
    KTMIDICatchUp catchUp;
    for (const char* message : {"B0 65 00", "B0 64 02", "B0 06 40"})
        catchUp.handed(view(hex(message)));
    catchUp.lost(3);
    catchUp.pop();
    catchUp.pop();
    catchUp.lost(2);
    // Lost again with nothing handed since: nothing more is lost.
    catchUp.lost(2);
    QList<QByteArray> out;
    while (!catchUp.empty()) {
        out.append(bytes(catchUp.front()));
        catchUp.pop();
    }
    EXPECT_EQ(out, (QList<QByteArray>{hex("B0 65 00"), hex("B0 64 02"), hex("B0 06 40")}));
}

}  // namespace
