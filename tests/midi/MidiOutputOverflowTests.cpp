// What a MIDI output does with messages the MIDI system cannot take now: they wait in order, a
// control's newer value replaces its waiting one, and only what no place holds is dropped.

#include "KTCentralThroughputMeter.h"
#include "KTCentralTransmissionManager.h"
#include "KTLogCapture.h"
#include "KTMIDIBufferedOutput.h"
#include "KTMIDIManager.h"
#include "KTMIDIWaitingMessages.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using velmora::test::bytes;
using velmora::test::hex;
using velmora::test::view;
using velmora::test::controlChange;
using velmora::test::message3;

namespace {

using Taken = KTMIDIWaitingMessages::Taken;

QList<QByteArray> takeAll(KTMIDIWaitingMessages& waiting)
{
    QList<QByteArray> out;
    while (!waiting.empty()) {
        out.append(bytes(waiting.front()));
        waiting.pop();
    }
    return out;
}

struct OrderCase {
    const char* name;
    QList<QByteArray> sent;
    QList<QByteArray> out;
};

TEST(WaitingMidiMessages, KeepOrderAndLetTheNewestValueOfAFaderWin)
{
    // In place of a message sent: the MIDI system takes the oldest waiting one.
    const QByteArray goesOut;
    const std::vector<OrderCase> cases = {
        {"a note's on and off keep their order around other messages",
         {hex("90 3C 64"), hex("C0 05"), hex("80 3C 00")},
         {hex("90 3C 64"), hex("C0 05"), hex("80 3C 00")}},
        {"a newer value replaces the waiting one and goes behind what other channels sent between them",
         {hex("B0 07 01"), hex("91 3C 64"), hex("B0 07 02"), hex("81 3C 00"), hex("B0 07 03")},
         {hex("91 3C 64"), hex("81 3C 00"), hex("B0 07 03")}},
        {"controls are told apart by channel and controller",
         {hex("B0 07 01"), hex("B1 07 02"), hex("B0 08 03"), hex("B0 07 04")},
         {hex("B1 07 02"), hex("B0 08 03"), hex("B0 07 04")}},
        {"a pitch bend gives way per channel",
         {hex("E0 00 10"), hex("E1 00 20"), hex("E0 7F 7F")},
         {hex("E1 00 20"), hex("E0 7F 7F")}},
        {"notes and program changes never give way",
         {hex("C0 01"), hex("C0 02"), hex("90 3C 64"), hex("90 3C 64")},
         {hex("C0 01"), hex("C0 02"), hex("90 3C 64"), hex("90 3C 64")}},
        {"each program is chosen in the bank selected before it",
         {hex("B0 00 01"), hex("C0 05"), hex("B0 00 02"), hex("C0 07")},
         {hex("B0 00 01"), hex("C0 05"), hex("B0 00 02"), hex("C0 07")}},
        {"the pedal holds the note played while it is down",
         {hex("B0 40 7F"), hex("90 3C 64"), hex("80 3C 00"), hex("B0 40 00")},
         {hex("B0 40 7F"), hex("90 3C 64"), hex("80 3C 00"), hex("B0 40 00")}},
        {"each data entry sets the registered parameter numbered before it",
         {hex("B0 65 00"), hex("B0 64 00"), hex("B0 06 0C"), hex("B0 26 00"), hex("B0 65 00"), hex("B0 64 02"), hex("B0 06 40"),
          hex("B0 26 00")},
         {hex("B0 65 00"), hex("B0 64 00"), hex("B0 06 0C"), hex("B0 26 00"), hex("B0 65 00"), hex("B0 64 02"), hex("B0 06 40"),
          hex("B0 26 00")}},
        {"each increment moves the non-registered parameter numbered before it",
         {hex("B0 63 01"), hex("B0 62 08"), hex("B0 60 00"), hex("B0 63 01"), hex("B0 62 09"), hex("B0 61 00")},
         {hex("B0 63 01"), hex("B0 62 08"), hex("B0 60 00"), hex("B0 63 01"), hex("B0 62 09"), hex("B0 61 00")}},
        {"a fader neither passes nor falls behind a note of its channel, and thins out on each side",
         {hex("B0 01 10"), hex("B0 01 18"), hex("90 3C 64"), hex("B0 01 20"), hex("B0 01 30"), hex("80 3C 00"), hex("B0 01 40")},
         {hex("B0 01 18"), hex("90 3C 64"), hex("B0 01 30"), hex("80 3C 00"), hex("B0 01 40")}},
        {"a pitch bend neither passes nor falls behind a program change of its channel",
         {hex("E0 00 10"), hex("C0 05"), hex("E0 00 20"), hex("E1 00 01"), hex("E0 00 30")},
         {hex("E0 00 10"), hex("C0 05"), hex("E1 00 01"), hex("E0 00 30")}},
        {"a fader keeps its place around a switch of its channel",
         {hex("B0 07 10"), hex("B0 40 7F"), hex("B0 07 20"), hex("B0 40 00"), hex("B0 07 30")},
         {hex("B0 07 10"), hex("B0 40 7F"), hex("B0 07 20"), hex("B0 40 00"), hex("B0 07 30")}},
        {"channel mode messages keep their order",
         {hex("B0 79 00"), hex("B0 07 10"), hex("B0 7B 00"), hex("B0 07 20")},
         {hex("B0 79 00"), hex("B0 07 10"), hex("B0 7B 00"), hex("B0 07 20")}},
        {"a fader's value that went out leaves nothing for the next one to replace",
         {hex("B0 07 10"), goesOut, hex("B0 08 01"), hex("B0 07 20"), hex("B0 07 30")},
         {hex("B0 07 10"), hex("B0 08 01"), hex("B0 07 30")}},
        {"a fader whose older value went out keeps its newer one and then thins out again",
         {hex("B0 07 10"), hex("90 3C 64"), hex("B0 07 20"), goesOut, goesOut, hex("80 3C 00"), hex("B0 07 30"), hex("B0 07 40"),
          hex("B0 07 50")},
         {hex("B0 07 10"), hex("90 3C 64"), hex("B0 07 20"), hex("80 3C 00"), hex("B0 07 50")}},
    };
    for (const OrderCase& c : cases) {
        KTMIDIWaitingMessages waiting;
        QList<QByteArray> out;
        for (const QByteArray& message : c.sent) {
            if (message.isEmpty()) {
                out.append(bytes(waiting.front()));
                waiting.pop();
            } else {
                EXPECT_NE(waiting.push(view(message)), Taken::dropped) << c.name;
            }
        }
        EXPECT_EQ(out + takeAll(waiting), c.out) << c.name;
        EXPECT_EQ(waiting.dropped(), 0u) << c.name;
    }
}

TEST(WaitingMidiMessages, AFloodOfOtherMessagesNeverCostsANoteItsEndOrAControlItsLastValue)
{
    KTMIDIWaitingMessages waiting;
    EXPECT_EQ(waiting.push(view(hex("90 3C 64"))), Taken::waiting);
    // Program changes fill every place but those kept for note-offs.
    std::size_t taken = 1;
    while (waiting.push(view(hex("C0 05"))) != Taken::dropped)
        ++taken;
    EXPECT_EQ(taken, KTMIDIWaitingMessages::kOrderedPlaces - KTMIDIWaitingMessages::kNoteOffPlaces);
    const std::uint64_t droppedBefore = waiting.dropped();

    // A note that could not start is not ended either; one that waits is.
    EXPECT_EQ(waiting.push(view(hex("91 40 64"))), Taken::dropped);
    EXPECT_EQ(waiting.push(view(hex("81 40 00"))), Taken::dropped);
    EXPECT_EQ(waiting.push(view(hex("90 3C 00"))), Taken::waiting) << "velocity 0 ends the note";
    EXPECT_EQ(waiting.push(view(hex("B0 40 7F"))), Taken::dropped) << "a switch waits in order, as a note does";
    EXPECT_EQ(waiting.dropped(), droppedBefore + 3);
    // Every fader still has its place, and its value its way out.
    for (int value = 0; value < 128; ++value) {
        for (std::uint8_t controller = 16; controller < 32; ++controller)
            EXPECT_NE(waiting.push(view(controlChange(controller, static_cast<std::uint8_t>(value)))), Taken::dropped);
    }
    EXPECT_EQ(waiting.push(view(hex("F0 7E 7F 06 01 F7"))), Taken::dropped) << "longer messages cannot wait";

    const QList<QByteArray> out = takeAll(waiting);
    EXPECT_EQ(out.first(), hex("90 3C 64"));
    EXPECT_EQ(out.count(hex("90 3C 00")), 1);
    EXPECT_EQ(out.count(hex("91 40 64")) + out.count(hex("81 40 00")), 0);
    for (std::uint8_t controller = 16; controller < 32; ++controller)
        EXPECT_EQ(out.count(controlChange(controller, 127)), 1);
    EXPECT_EQ(out.size(), qsizetype(taken + 1 + 16));
}

// A long backlog of one channel's notes with faders moving between them, past what the places
// hold: straight, and drained halfway or wholly in the middle (the system catches up for a moment).
// What goes out is a part of what was sent, in order; each fader ends on its last value and never
// loses a value for lack of a place; every note that started is ended; the places stay within
// their bounds.
TEST(WaitingMidiMessages, UnderALongBacklogFadersThinOutToTheirLastValuesAndTheBoundsHold)
{
    const QList<QByteArray> faders = {hex("B0 01"), hex("B0 07"), hex("E0 00")};
    for (const int drainedEighths : {0, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "drained " << drainedEighths << "/8 in the middle");
        KTMIDIWaitingMessages waiting;
        QList<QByteArray> sent;
        QList<QByteArray> out;
        const auto flood = [&](int rounds) {
            for (int round = 0; round < rounds; ++round) {
                sent.append(hex("90 3C 64"));
                waiting.push(view(sent.last()));
                for (int step = 0; step < 2; ++step) {
                    for (const QByteArray& fader : faders) {
                        sent.append(fader + char((round * 2 + step) % 128));
                        ASSERT_NE(waiting.push(view(sent.last())), Taken::dropped);
                    }
                }
                sent.append(hex("80 3C 00"));
                waiting.push(view(sent.last()));
                ASSERT_LE(waiting.size(), KTMIDIWaitingMessages::kOrderedPlaces + faders.size());
            }
        };
        flood(3000);
        if (drainedEighths > 0) {
            for (std::size_t drained = waiting.size() * drainedEighths / 8; drained > 0; --drained) {
                out.append(bytes(waiting.front()));
                waiting.pop();
            }
            flood(3000);
        }
        out += takeAll(waiting);
        EXPECT_GT(waiting.dropped(), 0u) << "the backlog never outgrew the places";

        qsizetype next = 0;
        for (const QByteArray& message : out) {
            while (next < sent.size() && sent[next] != message)
                ++next;
            ASSERT_LT(next++, sent.size()) << "out of order or never sent: " << message.toHex(' ').toStdString();
        }
        bool sounding = false;
        QList<QByteArray> sinceLastNote;
        for (const QByteArray& message : out) {
            if (std::uint8_t(message[0]) == 0x90 || std::uint8_t(message[0]) == 0x80) {
                EXPECT_EQ(std::uint8_t(message[0]) == 0x90, !sounding) << "a note started twice or ended twice";
                sounding = !sounding;
                sinceLastNote.clear();
                continue;
            }
            if (drainedEighths == 0) {
                EXPECT_FALSE(sinceLastNote.contains(message.left(2))) << "one value of a fader between two notes";
            }
            sinceLastNote.append(message.left(2));
        }
        EXPECT_FALSE(sounding) << "the last note was not ended";
        for (const QByteArray& fader : faders) {
            const auto isFader = [&](const QByteArray& message) { return message.startsWith(fader); };
            EXPECT_EQ(*std::find_if(out.rbegin(), out.rend(), isFader), *std::find_if(sent.rbegin(), sent.rend(), isFader));
        }
    }
}

// Notes fill every place but the note-offs' reserve, then each is ended right after a fader of its
// channel moves: every fader value needs a place of its own behind the channel's last note-off,
// and must not take it from the reserve.
TEST(WaitingMidiMessages, FadersBetweenNoteOffsCannotTakeThePlacesKeptForNoteOffs)
{
    KTMIDIWaitingMessages waiting;
    // Note n is note n % 128 of channel n / 128.
    const auto noteMessage = [](std::uint8_t status, int note) {
        return message3(status | note / 128, note % 128, status == 0x90 ? 100 : 0);
    };
    const int notes = int(KTMIDIWaitingMessages::kOrderedPlaces - KTMIDIWaitingMessages::kNoteOffPlaces);
    for (int note = 0; note < notes; ++note)
        ASSERT_EQ(waiting.push(view(noteMessage(0x90, note))), Taken::waiting);
    for (int note = 0; note < notes; ++note) {
        ASSERT_NE(waiting.push(view(message3(0xB0 | note / 128, 1, note % 128))), Taken::dropped);
        ASSERT_EQ(waiting.push(view(noteMessage(0x80, note))), Taken::waiting) << "note " << note;
    }
    const QList<QByteArray> out = takeAll(waiting);
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(out.count(message3(0xB0 | channel, 1, 127)), 1) << "channel " << channel;
}

// An output the test opens and closes: closed, the MIDI system takes nothing.
class GatedOutput : public KTMIDIBufferedOutput {
public:
    GatedOutput() { addReader(0, 0, Kind::plain); }
    QString name() const override { return QStringLiteral("gated"); }
    std::int32_t uniqueID() const override { return 1; }

    void open()
    {
        isOpen = true;
        drainWaiting();
    }
    void close() { isOpen = false; }

    bool isOpen = false;
    int waits = 0;
    QList<QByteArray> out;

protected:
    Handed hand(ReaderID, std::span<const std::uint8_t> message) override
    {
        if (!isOpen)
            return Handed::full;
        out.append(bytes(message));
        return Handed::taken;
    }
    QString refusal() const override { return {}; }
    void waitForRoom(Progress progress) override { waits += progress == Progress::began; }
};

// A note-on that found no place takes its note-off with it. Once the line has drained, that
// note-off goes out at once; the note's next note-off, in a later backlog, is a real one.
TEST(WaitingMidiMessages, ANoteOffOnceItsDroppedNoteOnIsAnsweredIsNeverDropped)
{
    GatedOutput output;
    const std::size_t programs = KTMIDIWaitingMessages::kOrderedPlaces - KTMIDIWaitingMessages::kNoteOffPlaces;
    for (std::size_t i = 0; i < programs; ++i)
        ASSERT_TRUE(output.send(view(hex("C0 05"))).isWaiting());
    EXPECT_EQ(output.send(view(hex("90 3C 64"))).code(), KTMIDIResult::Code::sendDropped);
    output.open();
    ASSERT_EQ(output.waitingCount(), 0u);

    const KTMIDIResult answer = output.send(view(hex("80 3C 00")));
    EXPECT_TRUE(answer && !answer.isWaiting()) << "nothing waits: it goes out at once";
    EXPECT_TRUE(output.send(view(hex("90 3C 64"))));
    output.close();
    EXPECT_TRUE(output.send(view(hex("C0 07"))).isWaiting());
    EXPECT_TRUE(output.send(view(hex("80 3C 00"))).isWaiting()) << "the sounding note's note-off";
    output.open();
    EXPECT_EQ(output.out.mid(output.out.size() - 5),
              (QList<QByteArray>{hex("C0 05"), hex("80 3C 00"), hex("90 3C 64"), hex("C0 07"), hex("80 3C 00")}));
}

class GatedClient : public KTMIDIClient {
public:
    GatedClient() : KTMIDIClient(QStringLiteral("gated"), QString(), QString()) {}
    QString backendName() const override { return QStringLiteral("gated"); }
    std::shared_ptr<GatedOutput> output = std::make_shared<GatedOutput>();

protected:
    KTMIDIResult startClient() override { return {}; }
    KTMIDIResult createVirtualOutput(const QString&, std::optional<std::int32_t>, std::shared_ptr<KTMIDIOutput>& created) override
    {
        created = output;
        return {};
    }
};

// Through the engine and the transmission manager, as the program sends: what waits is neither
// printed as a failure nor counted until it goes out, and then only what went out is counted (a
// note of another channel lets the fader's newer values replace the older ones).
TEST(WaitingMidiMessages, TheMeterCountsWhatWentOutWhenItWentOut)
{
    velmora::test::MemoryMidiBackend midi;
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    std::unique_ptr<KTMIDIManager> manager = KTMIDIManager::initWithMinimalWithConnectionConfiguration(configuration);
    auto client = std::make_unique<GatedClient>();
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(client->addManagedVirtualOutput(QStringLiteral("gated"), QLatin1String(KTMIDIManager::kOutputTag), QString()));
    const std::shared_ptr<GatedOutput> output = client->output;
    manager->setMidiManager(std::move(client));
    KTSharedSlot<KTMIDIManager> slot;
    slot.reset(std::move(manager));
    double now = 100.0;
    KTCentralThroughputMeter meter([&] { return now; });
    KTCentralTransmissionManager transmission(slot, meter);

    KTLogCapture capture;
    transmission.broadcastController(7, 10, 0);
    transmission.sendPureCommand(0x91, 60, 100);
    transmission.broadcastController(7, 20, 0);
    transmission.sendPureCommand(0x81, 60, 0);
    transmission.broadcastController(7, 30, 0);
    EXPECT_EQ(meter.messagesPerSecond(), 0);
    EXPECT_EQ(output->waits, 1) << "one wake-up asked for, not one per message";
    KTLog::flushStandardOutput();
    EXPECT_TRUE(capture.standardOutputLines().filter(QStringLiteral("error")).isEmpty()) << capture.standardOutputLines().join('\n').toStdString();

    output->open();
    EXPECT_EQ(output->out, (QList<QByteArray>{hex("91 3C 64"), hex("81 3C 00"), hex("B0 07 1E")}));
    EXPECT_EQ(meter.messagesPerSecond(), 3);
    EXPECT_EQ(meter.lastMessageDescription(), QStringLiteral("CC 7 · 30"));

    // Nothing waits any more: the next message goes out at once.
    transmission.broadcastController(7, 40, 0);
    EXPECT_EQ(output->out.last(), hex("B0 07 28"));
    EXPECT_EQ(meter.messagesPerSecond(), 4);
    slot.reset(nullptr);
}

}  // namespace
