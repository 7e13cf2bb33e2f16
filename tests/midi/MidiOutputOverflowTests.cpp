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

using velmora::test::hex;

namespace {

using Taken = KTMIDIWaitingMessages::Taken;

QByteArray bytes(std::span<const std::uint8_t> message)
{
    return QByteArray(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()));
}

std::span<const std::uint8_t> view(const QByteArray& message)
{
    return {reinterpret_cast<const std::uint8_t*>(message.constData()), static_cast<std::size_t>(message.size())};
}

QByteArray controlChange(std::uint8_t controller, std::uint8_t value)
{
    QByteArray message(3, '\0');
    message[0] = char(0xB0);
    message[1] = char(controller);
    message[2] = char(value);
    return message;
}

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

TEST(WaitingMidiMessages, KeepOrderAndLetTheNewestValueOfAControlWin)
{
    const std::vector<OrderCase> cases = {
        {"a note's on and off keep their order around other messages",
         {hex("90 3C 64"), hex("C0 05"), hex("80 3C 00")}, {hex("90 3C 64"), hex("C0 05"), hex("80 3C 00")}},
        {"a newer value replaces the waiting one and goes behind what was sent between them",
         {hex("B0 07 01"), hex("90 3C 64"), hex("B0 07 02"), hex("80 3C 00"), hex("B0 07 03")},
         {hex("90 3C 64"), hex("80 3C 00"), hex("B0 07 03")}},
        {"controls are told apart by channel and controller",
         {hex("B0 07 01"), hex("B1 07 02"), hex("B0 08 03"), hex("B0 07 04")}, {hex("B1 07 02"), hex("B0 08 03"), hex("B0 07 04")}},
        {"a pitch bend gives way per channel",
         {hex("E0 00 10"), hex("E1 00 20"), hex("E0 7F 7F")}, {hex("E1 00 20"), hex("E0 7F 7F")}},
        {"notes and program changes never give way",
         {hex("C0 01"), hex("C0 02"), hex("90 3C 64"), hex("90 3C 64")}, {hex("C0 01"), hex("C0 02"), hex("90 3C 64"), hex("90 3C 64")}},
    };
    for (const OrderCase& c : cases) {
        KTMIDIWaitingMessages waiting;
        for (const QByteArray& message : c.sent)
            EXPECT_NE(waiting.push(view(message)), Taken::dropped) << c.name;
        EXPECT_EQ(takeAll(waiting), c.out) << c.name;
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
    EXPECT_EQ(waiting.dropped(), droppedBefore + 2);
    // Every control still has its place, and its value its way out.
    for (int value = 0; value < 128; ++value) {
        for (std::uint8_t controller = 0; controller < 16; ++controller)
            EXPECT_NE(waiting.push(view(controlChange(controller, static_cast<std::uint8_t>(value)))), Taken::dropped);
    }
    EXPECT_EQ(waiting.push(view(hex("F0 7E 7F 06 01 F7"))), Taken::dropped) << "longer messages cannot wait";

    const QList<QByteArray> out = takeAll(waiting);
    EXPECT_EQ(out.first(), hex("90 3C 64"));
    EXPECT_EQ(out.count(hex("90 3C 00")), 1);
    EXPECT_EQ(out.count(hex("91 40 64")) + out.count(hex("81 40 00")), 0);
    for (std::uint8_t controller = 0; controller < 16; ++controller)
        EXPECT_EQ(out.count(controlChange(controller, 127)), 1);
    EXPECT_EQ(out.size(), qsizetype(taken + 1 + 16));
}

// An output the test opens and closes: closed, the MIDI system takes nothing.
class GatedOutput : public KTMIDIBufferedOutput {
public:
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
    Handed hand(std::span<const std::uint8_t> message, QString*) override
    {
        if (!isOpen)
            return Handed::full;
        out.append(bytes(message));
        return Handed::taken;
    }
    void waitForRoom() override { ++waits; }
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
// printed as a failure nor counted until it goes out, and then only what went out is counted.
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
    transmission.sendPureCommand(0x90, 60, 100);
    transmission.broadcastController(7, 20, 0);
    transmission.sendPureCommand(0x80, 60, 0);
    transmission.broadcastController(7, 30, 0);
    EXPECT_EQ(meter.messagesPerSecond(), 0);
    EXPECT_EQ(output->waits, 1) << "one wake-up asked for, not one per message";
    KTLog::flushStandardOutput();
    EXPECT_TRUE(capture.standardOutputLines().filter(QStringLiteral("error")).isEmpty()) << capture.standardOutputLines().join('\n').toStdString();

    output->open();
    EXPECT_EQ(output->out, (QList<QByteArray>{hex("90 3C 64"), hex("80 3C 00"), hex("B0 07 1E")}));
    EXPECT_EQ(meter.messagesPerSecond(), 3);
    EXPECT_EQ(meter.lastMessageDescription(), QStringLiteral("CC 7 · 30"));

    // Nothing waits any more: the next message goes out at once.
    transmission.broadcastController(7, 40, 0);
    EXPECT_EQ(output->out.last(), hex("B0 07 28"));
    EXPECT_EQ(meter.messagesPerSecond(), 4);
    slot.reset(nullptr);
}

}  // namespace
