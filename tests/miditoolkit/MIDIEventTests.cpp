/*
 * Checks how MIDIEvent is built from raw bytes, factory methods, packets, Bluetooth packets and
 * file chunk events, and how it describes, splits and compares itself. The helpers `packet`,
 * `iterate` and `bytesOf` turn hex text into packets and reduce results to bytes, so expectations
 * stay short. A `MIDI::SysExState` belongs to one input and must be handed to every `fromPacket`
 * or `MIDIPacketIterator` call for that input, in arrival order. That state is how a
 * system-exclusive message split over several packets is joined, abandoned or dropped at the size
 * limit.
 */
#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "MIDICustomMetaEvent.h"
#include "MIDIEvent.h"
#include "MIDIFileChunkEvent.h"
#include "MIDIPacketIterator.h"
#include "MIDIPacketList.h"
#include "MIDITransformer.h"
#include "MemoryMidiBackend.h"
#include "MiditoolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The default time stamp of 7 is nonzero, so a test can tell an event that carries the packet's
// stamp from one that has none.
MIDIPacket packet(const char* hexBytes, std::uint64_t timeStamp = 7)
{
    return MIDIPacket::make(timeStamp, bytes(hexBytes));
}

// Every event the iterator yields for the packet: its bytes and whether it has a time stamp.
std::vector<std::pair<Bytes, bool>> iterate(const MIDIPacket& p, MIDI::SysExState& sysEx)
{
    std::vector<std::pair<Bytes, bool>> events;
    MIDIPacketIterator iterator(p, sysEx);
    // The cap of 300 events makes an iterator that never returns an empty result fail the
    // expectation instead of hanging the test.
    while (std::optional<MIDIEvent> event = iterator.next()) {
        events.emplace_back(event->bytes(), event->timeStamp().has_value());
        if (events.size() > 300)
            break;
    }
    return events;
}

// Drops time stamps and positions, so two event lists compare by their bytes alone.
std::vector<Bytes> bytesOf(const std::vector<MIDIEvent>& events)
{
    std::vector<Bytes> all;
    for (const MIDIEvent& event : events)
        all.push_back(event.bytes());
    return all;
}

TEST(MIDIEvent, MainConstructorKeepsWhatAMessageCanBe)
{
    // Data bytes keep their lower seven bits: 0xBC & 0x7F = 0x3C and 0xE4 & 0x7F = 0x64.
    const MIDIEvent noteOn(bytes("90 BC E4"));
    EXPECT_EQ(noteOn.bytes(), bytes("90 3C 64"));
    EXPECT_EQ(noteOn.status()->type(), MIDIStatusType::noteOn);
    EXPECT_EQ(noteOn.channel(), 0);
    EXPECT_EQ(noteOn.noteNumber(), 60);
    EXPECT_EQ(noteOn.length(), 3);
    // A channel message has no system command, and the one-argument constructor attaches no time
    // stamp.
    EXPECT_FALSE(noteOn.command());
    EXPECT_FALSE(noteOn.timeStamp());

    // 0x45 lacks the status bit, so no message can start there; 0xF4 is an undefined system status
    // in the MIDI standard. Both give an empty event.
    EXPECT_TRUE(MIDIEvent(bytes("45 01")).bytes().empty());
    EXPECT_TRUE(MIDIEvent(bytes("F4 01")).bytes().empty());
    // A one-byte real-time message has a command but no status, channel or note, and keeps the
    // stamp passed in.
    const MIDIEvent clock(bytes("F8"), 99);
    EXPECT_EQ(clock.bytes(), bytes("F8"));
    EXPECT_EQ(clock.command(), MIDISystemCommand::clock);
    EXPECT_FALSE(clock.status());
    EXPECT_FALSE(clock.channel());
    EXPECT_FALSE(clock.noteNumber());
    EXPECT_EQ(clock.timeStamp(), 99u);
    EXPECT_FALSE(MIDIEvent(bytes("FF 2F 00")).command());
    // Inside a system-exclusive message the data byte 0x82 is kept whole, not cut to seven bits.
    EXPECT_EQ(MIDIEvent(bytes("F0 01 82 F7")).bytes(), bytes("F0 01 82 F7"));

    // The arguments are note, velocity, channel: 200 & 0x7F = 72 = 0x48, and channel 1 gives
    // status 0x90 | 1 = 0x91.
    EXPECT_EQ(MIDIEvent::noteOn(200, 100, 1).bytes(), bytes("91 48 64"));
    EXPECT_EQ(MIDIEvent::noteOff(60, 0, 15).bytes(), bytes("8F 3C 00"));
    EXPECT_EQ(MIDIEvent::programChange(5, 3).bytes(), bytes("C3 05"));
    // The value 200 is cut to 0x48 in the same way as a note number.
    EXPECT_EQ(MIDIEvent::controllerChange(7, 200, 0).bytes(), bytes("B0 07 48"));
    // A channel past 15 keeps its lower four bits instead of turning into another kind.
    EXPECT_EQ(MIDIEvent::noteOn(60, 100, 17).bytes(), bytes("91 3C 64"));
    EXPECT_EQ(MIDIEvent(MIDISystemCommand::songPosition, 1, 2).bytes(), bytes("F2 01 02"));
    EXPECT_EQ(MIDIEvent(MIDISystemCommand::timeCodeQuarterFrame, 0x25).bytes(), bytes("F1 25"));

    // The 14-bit amount is MSB << 7 | LSB = 0x40 << 7 | 0 = 8192. It exists only for a complete
    // three-byte pitch-bend message.
    EXPECT_EQ(MIDIEvent(bytes("E0 00 40")).pitchbendAmount(), 8192);
    EXPECT_FALSE(MIDIEvent(bytes("E0 00")).pitchbendAmount());
    EXPECT_FALSE(MIDIEvent(bytes("B0 00 40")).pitchbendAmount());
}

TEST(MIDIEvent, PiecesTextAndEquality)
{
    // `setData` splits the data into pieces of at most 256 bytes.
    const auto pieceSizes = [](std::size_t size) {
        MIDIEvent event;
        event.setData(Bytes(size, 0x01));
        std::vector<std::size_t> sizes;
        for (const Bytes& piece : event.internalPackets())
            sizes.push_back(piece.size());
        return sizes;
    };
    // 300 bytes give 256 + 44. An exact multiple of 256 ends with an empty piece, and no data
    // still gives one empty piece.
    EXPECT_EQ(pieceSizes(300), (std::vector<std::size_t>{256, 44}));
    EXPECT_EQ(pieceSizes(256), (std::vector<std::size_t>{256, 0}));
    EXPECT_EQ(pieceSizes(0), (std::vector<std::size_t>{0}));

    // Descriptions list the bytes in decimal. A track-name meta event adds its length and text. An
    // unnamed meta kind such as 0x0B falls back to "Unhandled event".
    EXPECT_EQ(MIDIEvent().description(), QStringLiteral("Unhandled event []"));
    EXPECT_EQ(MIDIEvent(bytes("90 3C 64")).description(), QStringLiteral("Note On channel 0 - [144, 60, 100]"));
    EXPECT_EQ(MIDIEvent(bytes("F8")).description(), QStringLiteral("Timing Clock - [248]"));
    MIDIEvent meta;
    meta.setData(bytes("FF 03 05 50 69 61 6E 6F"));
    EXPECT_EQ(meta.description(), QStringLiteral("Track Name 5 bytes long - Piano - [255, 3, 5, 80, 105, 97, 110, 111]"));
    meta.setData(bytes("FF 0B 00"));
    EXPECT_EQ(meta.description(), QStringLiteral("Unhandled event [255, 11, 0]"));

    MIDIEvent a(bytes("90 3C 64"), 5);
    MIDIEvent b(bytes("90 3C 64"), 5);
    // Equality covers the time stamp and the offset as well as the bytes.
    EXPECT_EQ(a, b);
    b.setOffset(1);
    EXPECT_NE(a, b);
    b = a;
    a.setPositionInBeats(std::nan(""));
    b.setPositionInBeats(std::nan(""));
    // NaN never equals itself, so a copy with a NaN beat position still compares unequal.
    EXPECT_NE(a, b);
}

TEST(MIDIEvent, PacketConstructorReadsTheFirstMessageByItsStatus)
{
    struct Case {
        const char* packet;
        const char* event;
        bool receiving;
    };
    // `fromPacket` reads only the packet's first message, sized by its status byte: two bytes for
    // C and D, three for 9, B and F2, two for F1. A lone F7 or the undefined F9 gives nothing. An
    // unfinished system-exclusive message gives an empty event and leaves the state receiving.
    for (const Case& c : {Case{"C5 07", "C5 07", false},  // two bytes, not three
                          Case{"D2 40", "D2 40", false}, Case{"90 3C 64 80", "90 3C 64", false},
                          Case{"B0 07 FF", "B0 07 FF", false},  // the packet keeps its bytes as they stand
                          Case{"F1 25 00", "F1 25", false}, Case{"F2 01 02 03", "F2 01 02", false},
                          Case{"F7", "", false}, Case{"F9", "", false}, Case{"F8 FA", "F8", false},
                          Case{"F0 01 F7 90", "F0 01 F7", false}, Case{"F0 01 02", "", true}}) {
        SCOPED_TRACE(c.packet);
        MIDI::SysExState sysEx;
        const MIDIEvent event = MIDIEvent::fromPacket(packet(c.packet, 42), sysEx);
        EXPECT_EQ(event.bytes(), bytes(c.event));
        // The packet's stamp is attached even when no message could be read.
        EXPECT_EQ(event.timeStamp(), 42u);
        EXPECT_EQ(sysEx.isReceivingSysEx, c.receiving);
    }

    MIDI::SysExState sysEx;
    // `midiEventsFrom` makes one event per packet and keeps each packet's time stamp; iterating
    // the list yields packets in insertion order.
    const MIDIPacketList list = {packet("90 3C 64", 1), packet("C0 05", 2), packet("F8", 3)};
    EXPECT_EQ(list.numPackets(), 3u);
    const std::vector<MIDIEvent> events = MIDIEvent::midiEventsFrom(list, sysEx);
    EXPECT_EQ(bytesOf(events), (std::vector<Bytes>{bytes("90 3C 64"), bytes("C0 05"), bytes("F8")}));
    EXPECT_EQ(events[2].timeStamp(), 3u);
    std::vector<std::uint64_t> stamps;
    for (const MIDIPacket& p : list)
        stamps.push_back(p.timeStamp);
    EXPECT_EQ(stamps, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(MIDIEvent, PacketIterationYieldsEachMessageOnceInOrder)
{
    using Events = std::vector<std::pair<Bytes, bool>>;
    struct Case {
        const char* packet;
        Events events;
    };
    // In these cases only real-time and system-exclusive messages carry the packet's stamp. Data
    // without a status yields nothing. The undefined F4 ends iteration and drops what follows it.
    const std::vector<Case> cases = {
        {"C5 07", {{bytes("C5 07"), false}}},
        {"90 3C 64 80 3C 00", {{bytes("90 3C 64"), false}, {bytes("80 3C 00"), false}}},
        {"90 3C 64 F1 25 F2 01 02 C0 05", {{bytes("90 3C 64"), false}, {bytes("F1 25"), false},
                                           {bytes("F2 01 02"), false}, {bytes("C0 05"), false}}},
        // A one-byte system message or a system-exclusive message after another message is itself,
        // not the packet's first message again, and what follows it is still read.
        {"90 3C 64 F8", {{bytes("90 3C 64"), false}, {bytes("F8"), true}}},
        {"F8 FA FC", {{bytes("F8"), true}, {bytes("FA"), true}, {bytes("FC"), true}}},
        {"90 3C 64 F0 01 F7 80 3C 00", {{bytes("90 3C 64"), false}, {bytes("F0 01 F7"), true}, {bytes("80 3C 00"), false}}},
        {"3C 64", {}},
        {"90 3C 64 F4 80 3C 00", {{bytes("90 3C 64"), false}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        MIDI::SysExState sysEx;
        EXPECT_EQ(iterate(packet(c.packet), sysEx), c.events);
        // Each case leaves no open system-exclusive message behind.
        EXPECT_FALSE(sysEx.isReceivingSysEx);
    }
}

TEST(MIDIEvent, SysExAcrossPacketsIsPutTogetherInTheInputsOwnState)
{
    // The backend is checked at the end to show that parsing packets made no MIDI client.
    MemoryMidiBackend midi;  // so that a MIDI client, if one were made, would show
    MIDI::SysExState sysEx;
    // Opening a system-exclusive message yields no bytes yet; the bytes wait in `sysEx`.
    EXPECT_TRUE(MIDIEvent::fromPacket(packet("F0 01 02"), sysEx).bytes().empty());
    EXPECT_TRUE(sysEx.isReceivingSysEx);

    // Events made from bytes, and other inputs' states, are not touched by the open message.
    EXPECT_EQ(MIDIEvent(bytes("90 3C 64")).bytes(), bytes("90 3C 64"));
    MIDI::SysExState otherInput;
    EXPECT_EQ(iterate(packet("80 3C 00"), otherInput), (std::vector<std::pair<Bytes, bool>>{{bytes("80 3C 00"), false}}));

    // A packet of data bytes alone only extends the open message.
    MIDIPacketIterator more(packet("03 04"), sysEx);
    EXPECT_FALSE(more.next());
    // F7 closes the message, which takes the final packet's stamp (77). The rest of that packet is
    // then read as usual.
    MIDIPacketIterator end(packet("05 F7 90 3C 64", 77), sysEx);
    const std::optional<MIDIEvent> whole = end.next();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes(), bytes("F0 01 02 03 04 05 F7"));
    EXPECT_EQ(whole->timeStamp(), 77u);
    EXPECT_FALSE(sysEx.isReceivingSysEx);
    EXPECT_EQ(end.next()->bytes(), bytes("90 3C 64"));
    EXPECT_FALSE(end.next());
    EXPECT_TRUE(midi.clientsMade().isEmpty());

    // A message begun with the iterator, then given up by its sender for another message.
    KTLogCapture log;
    // The iterator yields one empty, stamped event when a system-exclusive message opens.
    EXPECT_EQ(iterate(packet("F0 7E 01"), sysEx), (std::vector<std::pair<Bytes, bool>>{{{}, true}}));
    EXPECT_TRUE(sysEx.isReceivingSysEx);
    // The status byte 0x90 arrives before any F7, so the open message is abandoned and logged, and
    // the note on is read.
    EXPECT_EQ(iterate(packet("02 90 3C 64"), sysEx), (std::vector<std::pair<Bytes, bool>>{{bytes("90 3C 64"), false}}));
    EXPECT_FALSE(sysEx.isReceivingSysEx);
    EXPECT_TRUE(log.systemContains(QStringLiteral("another message came before its end")));
}

TEST(MIDIEvent, OpenSysExThatNeverEndsIsDroppedAtTheLimit)
{
    // Clears the rate limiter so earlier tests cannot suppress the log line checked below.
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture log;
    MIDI::SysExState sysEx;
    (void)iterate(packet("F0 7E"), sysEx);
    // Full packets of data bytes keep the message open without ever ending it.
    const MIDIPacket data = MIDIPacket::make(1, Bytes(MIDIPacket::kCapacity, 0x11));
    std::size_t packets = 0;
    // limit / capacity + 2 packets are more than enough to pass the limit; the bound also stops
    // the loop if the message is never dropped.
    while (sysEx.isReceivingSysEx && packets < KTInputLimits::kMaxSysExMessage / MIDIPacket::kCapacity + 2) {
        (void)iterate(data, sysEx);
        ++packets;
    }
    EXPECT_FALSE(sysEx.isReceivingSysEx);
    EXPECT_TRUE(sysEx.incomingSysEx.empty());
    // The message is dropped within one packet past the limit, and its buffered bytes are freed.
    EXPECT_LE(packets * MIDIPacket::kCapacity, KTInputLimits::kMaxSysExMessage + MIDIPacket::kCapacity);
    EXPECT_TRUE(log.systemContains(QStringLiteral("longer than the limit")));
}

TEST(MIDIEvent, BluetoothPacketsSplitIntoMessages)
{
    struct Case {
        const char* packet;
        std::vector<Bytes> events;
    };
    // In these cases the first two bytes are a header and a time stamp byte, and 0x81 marks a time
    // stamp before the next message. Data after a message reuses its status ("3E 64" becomes "90
    // 3E 64"). A stamp before F7 is removed from a system-exclusive message. A cut-off message, a
    // second byte without its top bit, a header alone, or data with no status yield nothing.
    const std::vector<Case> cases = {
        {"80 80 90 3C 64 81 80 3C 00", {bytes("90 3C 64"), bytes("80 3C 00")}},
        {"80 80 90 3C 64 81 3E 64", {bytes("90 3C 64"), bytes("90 3E 64")}},
        {"80 80 90 3C 64 3E 64", {bytes("90 3C 64"), bytes("90 3E 64")}},
        {"80 80 F0 01 02 F7", {bytes("F0 01 02 F7")}},
        {"80 80 F0 01 02 81 F7", {bytes("F0 01 02 F7")}},
        // Two-byte and one-byte messages end at their own length instead of running into the next.
        {"80 80 C0 05 81 90 3C 64", {bytes("C0 05"), bytes("90 3C 64")}},
        {"80 80 F8 81 D0 40", {bytes("F8"), bytes("D0 40")}},
        {"80 80 90 3C", {}},
        {"80 00 90 3C 64", {}},
        {"80 80", {}},
        {"80 80 3C 64", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(bytesOf(MIDIEvent::generateFrom(bytes(c.packet))), c.events);
    }
}

TEST(MIDIEvent, FromFileChunkEventsWithPositionsInBeats)
{
    // The arguments after the bytes are time format, division, running status and the previous
    // position. A delta of 0x60 = 96 ticks at 96 per beat gives 1.0 beat.
    const MIDIFileChunkEvent noteOn(bytes("60 90 3C 64"), MIDITimeFormat::ticksPerBeat, 96, std::nullopt, 0);
    const std::optional<MIDIEvent> event = MIDIEvent::fromChunkEvent(noteOn);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->bytes(), bytes("90 3C 64"));
    EXPECT_EQ(event->positionInBeats(), 1.0);
    EXPECT_FALSE(event->timeStamp());

    // Running status 0x91 supplies the missing status byte. The position is (96 + 0x30) / 96 = 144
    // / 96 = 1.5 beats.
    const MIDIFileChunkEvent running(bytes("30 3E 40"), MIDITimeFormat::ticksPerBeat, 96, MIDIStatus::fromByte(0x91), 96);
    EXPECT_EQ(MIDIEvent::fromChunkEvent(running)->bytes(), bytes("91 3E 40"));
    EXPECT_EQ(MIDIEvent::fromChunkEvent(running)->positionInBeats(), 1.5);

    // A meta event and an empty chunk event give no MIDIEvent.
    EXPECT_FALSE(MIDIEvent::fromChunkEvent({bytes("00 FF 2F 00"), MIDITimeFormat::ticksPerBeat, 96, std::nullopt, 0}));
    EXPECT_FALSE(MIDIEvent::fromChunkEvent({{}, MIDITimeFormat::ticksPerBeat, 96, std::nullopt, 0}));
    // With frames per second there is no beat position, though the event itself is made.
    EXPECT_FALSE(MIDIEvent::fromChunkEvent({bytes("00 90 3C 64"), MIDITimeFormat::framesPerSecond, 0xE728, std::nullopt, 0})
                     ->positionInBeats());
    // A division of 0 counts no beats instead of dividing by zero.
    EXPECT_FALSE(MIDIEvent::fromChunkEvent({bytes("00 90 3C 64"), MIDITimeFormat::ticksPerBeat, 0, std::nullopt, 5})
                     ->positionInBeats());
}

TEST(MIDIEvent, DefaultTransformerPassesTheListOn)
{
    MIDITransformer transformer;
    const std::vector<MIDIEvent> events = {MIDIEvent::noteOn(60, 100, 0), MIDIEvent(bytes("F8"), 3),
                                           MIDIEvent::programChange(4, 2)};
    // The default transformer returns the list unchanged.
    EXPECT_EQ(transformer.transform(events), events);
    EXPECT_TRUE(transformer.isEqualTo(transformer));
    // A separate default transformer does not count as equal, though the same object does.
    EXPECT_FALSE(transformer.isEqualTo(MIDITransformer()));
}

}  // namespace
