/*
 * Exercises how a MIDI file track chunk is read, at two levels. MIDIFileTrackChunk::chunkEvents
 * splits the raw chunk into delta-timed events or reports a failure text. MIDIFileTrack, built
 * from that chunk, splits those events into channel or system events, meta events, a name and a
 * length in beats. The helpers wrap hex event bytes in an "MTrk" chunk and give it a
 * ticks-per-beat division before any beat position is read. The last test goes through
 * MIDIFile::fromData to see which chunk becomes the tempo track and how tempo bytes become beats
 * per minute.
 */
#include "KTLogCapture.h"
#include "KTLog.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "MIDIFile.h"
#include "MiditoolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every beat position and length checked below is ticks divided by this division, 480 unless a
// test passes another.
MIDIFileTrackChunk trackOf(const Bytes& events, int division = 480)
{
    std::optional<MIDIFileTrackChunk> chunk = MIDIFileTrackChunk::fromBytes(velmora::test::chunk("MTrk", events));
    chunk->setTiming(MIDITimeFormat::ticksPerBeat, division);
    return *chunk;
}

// Turns each event into its raw bytes, so a whole event list is compared in one assertion.
std::vector<Bytes> trackBytesOf(const std::vector<MIDIEvent>& events)
{
    std::vector<Bytes> all;
    for (const MIDIEvent& event : events)
        all.push_back(event.bytes());
    return all;
}

Bytes text(std::size_t count, char letter = 'a')
{
    Bytes all;
    for (std::size_t i = 0; i < count; ++i)
        all.push_back(static_cast<std::uint8_t>(letter + i % 26));
    return all;
}

TEST(MIDIFileTrack, EventsWithDeltaTimesAndRunningStatus)
{
    // The second event has no status byte and a delta of 0x60, that is 96 ticks, so it reuses the
    // first event's note-on status. The last event is the end-of-track meta event.
    const MIDIFileTrackChunk chunk = trackOf(bytes("00 90 3C 64 60 3C 00 00 FF 2F 00"));
    const MIDIFileTrackChunk::ChunkEvents parsed = chunk.chunkEvents();
    ASSERT_TRUE(parsed.succeeded());
    ASSERT_EQ(parsed.events.size(), 3u);
    EXPECT_EQ(parsed.events[0].data(), bytes("00 90 3C 64"));
    EXPECT_FALSE(parsed.events[0].runningStatus());
    EXPECT_EQ(parsed.events[0].timeOffset(), 0);
    EXPECT_EQ(parsed.events[1].data(), bytes("60 3C 00"));
    EXPECT_EQ(parsed.events[1].runningStatus(), MIDIStatus::fromByte(0x90));
    // timeOffset is the tick count before an event's own delta, and position adds that delta: here
    // offset 0 and position 96. The end-of-track event then starts at offset 96.
    EXPECT_EQ(parsed.events[1].timeOffset(), 0);
    EXPECT_EQ(parsed.events[1].position(), 96);
    // 96 ticks at 480 per beat: 96 / 480 = 0.2 beats.
    EXPECT_DOUBLE_EQ(*parsed.events[1].positionInBeats(), 0.2);
    EXPECT_EQ(parsed.events[2].data(), bytes("00 FF 2F 00"));
    EXPECT_EQ(parsed.events[2].timeOffset(), 96);

    const MIDIFileTrack track(chunk);
    // Events come back with their status restored, so the running-status event reads 90 3C 00. The
    // end-of-track event goes only to metaEvents.
    EXPECT_EQ(trackBytesOf(track.events()), (std::vector<Bytes>{bytes("90 3C 64"), bytes("90 3C 00")}));
    EXPECT_DOUBLE_EQ(track.length(), 0.2);
    ASSERT_EQ(track.metaEvents().size(), 1u);
    EXPECT_EQ(track.metaEvents()[0].type(), MIDICustomMetaEventType::endOfTrack);
    EXPECT_FALSE(track.name());

    // The same track in a file of 96 ticks per beat ends one beat in.
    EXPECT_DOUBLE_EQ(MIDIFileTrack(trackOf(bytes("00 90 3C 64 60 3C 00 00 FF 2F 00"), 96)).length(), 1.0);
}

TEST(MIDIFileTrack, LengthPrefixedEventsAreReadByTheirWholeLength)
{
    // A name longer than 127 bytes has a two-byte length; the event after it is read as it stands.
    Bytes named = concat({bytes("00 FF 03 81 48"), text(200), bytes("00 90 3C 64 00 FF 2F 00")});
    // The length bytes 81 48 are a variable-length quantity: 1 x 128 + 72 = 200.
    const MIDIFileTrack track(trackOf(named));
    EXPECT_EQ(track.name(), QString::fromLatin1(reinterpret_cast<const char*>(text(200).data()), 200));
    EXPECT_EQ(trackBytesOf(track.events()), (std::vector<Bytes>{bytes("90 3C 64")}));
    ASSERT_EQ(track.metaEvents().size(), 2u);
    // The meta event's data is its four header bytes FF 03 81 48 plus the 200 text bytes, while
    // length counts only the text.
    EXPECT_EQ(track.metaEvents()[0].data().size(), 204u);
    EXPECT_EQ(track.metaEvents()[0].length(), 200);

    // Meta events of kinds the toolkit does not name are skipped by their length, not misread;
    // system-exclusive events and 0xF7 packets are events; each of them ends the running status.
    const MIDIFileTrack mixed(trackOf(bytes("00 90 3C 64 10 FF 60 02 01 02 10 F0 03 7E 01 F7 10 F7 02 F8 F8 "
                                            "10 80 3C 00 00 FF 2F 00")));
    EXPECT_EQ(trackBytesOf(mixed.events()),
              (std::vector<Bytes>{bytes("90 3C 64"), bytes("F0 03 7E 01 F7"), bytes("F7 02 F8 F8"), bytes("80 3C 00")}));
    // channelEvents keeps the two note events and leaves out the system-exclusive event and the
    // 0xF7 packet.
    EXPECT_EQ(trackBytesOf(mixed.channelEvents()), (std::vector<Bytes>{bytes("90 3C 64"), bytes("80 3C 00")}));
    // Every delta time counts, the skipped meta event's included: 4 x 16 ticks.
    EXPECT_DOUBLE_EQ(*mixed.events().back().positionInBeats(), 64.0 / 480.0);
    ASSERT_EQ(mixed.metaEvents().size(), 1u);
    EXPECT_DOUBLE_EQ(mixed.length(), 64.0 / 480.0);
}

TEST(MIDIFileTrack, BytesThatStartNoEventFailTheTrackWithoutFailingHard)
{
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture log;
    // After a meta event the running status is gone: the data byte 0x3C then starts nothing.
    const MIDIFileTrackChunk chunk = trackOf(bytes("00 90 3C 64 00 FF 01 01 41 00 3C 00"));
    const MIDIFileTrackChunk::ChunkEvents parsed = chunk.chunkEvents();
    EXPECT_FALSE(parsed.succeeded());
    // 60 is 0x3C written in decimal. It sits after 10 of the 12 bytes: four for the note-on, five
    // for the text meta event and one delta.
    EXPECT_EQ(parsed.failure, QStringLiteral("error parsing midi file, byte is 60, processed 10 of 12"));
    // A failed read keeps none of the events read before the bad byte.
    EXPECT_TRUE(parsed.events.empty());
    const MIDIFileTrack track(chunk);
    EXPECT_TRUE(track.events().empty());
    EXPECT_TRUE(track.metaEvents().empty());
    EXPECT_EQ(track.length(), 0.0);
    EXPECT_TRUE(log.systemContains(QStringLiteral("byte is 60")));

    // An event cut off by the chunk's end keeps the bytes there are and ends the reading.
    EXPECT_EQ(trackBytesOf(MIDIFileTrack(trackOf(bytes("00 90 3C"))).events()), (std::vector<Bytes>{bytes("90 3C")}));
    EXPECT_EQ(trackBytesOf(MIDIFileTrack(trackOf(bytes("00 90 3C 64 60"))).events()), (std::vector<Bytes>{bytes("90 3C 64")}));
    EXPECT_FALSE(MIDIFileTrack(trackOf(bytes("00 FF 03"))).name());
    // C3 followed by 28 is not valid UTF-8, so the two declared text bytes give no name.
    EXPECT_FALSE(MIDIFileTrack(trackOf(bytes("00 FF 03 02 C3 28"))).name());
}

TEST(MIDIFileTrack, MetaEventsTheirKindsAndTexts)
{
    const auto meta = [](const char* hexBytes) { return MIDICustomMetaEvent::fromBytes(bytes(hexBytes)); };
    // Text kinds describe themselves as kind name, length and " - " followed by the text decoded
    // as UTF-8. Other kinds stop after "bytes long ".
    EXPECT_EQ(meta("FF 03 05 50 69 61 6E 6F")->description(), QStringLiteral("Track Name 5 bytes long - Piano"));
    EXPECT_EQ(meta("FF 04 02 C3 A9")->description(), QString::fromUtf8("Instrument Name 2 bytes long - \xC3\xA9"));
    EXPECT_EQ(meta("FF 51 03 07 A1 20")->description(), QStringLiteral("Set Tempo 3 bytes long "));
    // A Text Event shows no text in its description, yet name() still returns that text.
    EXPECT_EQ(meta("FF 01 02 68 69")->description(), QStringLiteral("Text Event 2 bytes long "));
    EXPECT_EQ(meta("FF 01 02 68 69")->name(), QStringLiteral("hi"));
    // Five text bytes are declared but only two are given, so data keeps the five bytes that
    // exist, header included.
    EXPECT_EQ(meta("FF 03 05 41 42")->data().size(), 5u);
    EXPECT_FALSE(meta("FF 03"));
    EXPECT_FALSE(meta("FF 0B 00"));
    EXPECT_FALSE(meta("FE 03 00"));
    EXPECT_FALSE(meta("FF 03 01 FF")->name());
    EXPECT_FALSE(meta("FF 2F 00")->positionInBeats());

    int named = 0;
    for (int raw = 0; raw < 256; ++raw)
        named += MIDICustomMetaEventType::fromRawValue(static_cast<std::uint8_t>(raw)).has_value();
    EXPECT_EQ(named, 20);
    EXPECT_EQ(MIDICustomMetaEventType(MIDICustomMetaEventType::smtpeOffset).description(), QStringLiteral("SMPTE Offset"));
    EXPECT_EQ(MIDICustomMetaEventType(MIDICustomMetaEventType::sequencerSpecificMetaEvent).description(),
              QStringLiteral("Sequence Specific"));
}

TEST(MIDIFileTrack, TempoTrackAndTracksByFormat)
{
    // Its tempo event holds 0x0927C0, which is 600000, and 60,000,000 / 600000 = 100 beats per
    // minute.
    const Bytes tempoTrack = trackChunk("00 FF 03 05 54 65 6D 70 6F 00 FF 51 03 09 27 C0 00 FF 2F 00");
    // The delta 83 60 is 3 x 128 + 96 = 480 ticks, one beat at 480 per beat. That is the length of
    // 1.0 checked below.
    const Bytes music = trackChunk("00 90 3C 64 83 60 80 3C 00 00 FF 2F 00");
    const MIDIFile format1 = MIDIFile::fromData(concat({headerChunk(1, 3, 480), tempoTrack, music, music}));
    // The header names three tracks, but in format 1 the first chunk is taken as the tempo track
    // and left out of tracks(). That leaves the two music tracks.
    ASSERT_EQ(format1.tracks().size(), 2u);
    EXPECT_EQ(trackBytesOf(format1.tracks()[0].events()), (std::vector<Bytes>{bytes("90 3C 64"), bytes("80 3C 00")}));
    EXPECT_DOUBLE_EQ(format1.tracks()[0].length(), 1.0);
    const std::optional<MIDIFileTempoTrack> tempo = format1.tempoTrack();
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->tempoData(), bytes("FF 51 03 09 27 C0"));
    EXPECT_EQ(tempo->tempo(), 100.0f);
    EXPECT_EQ(tempo->name(), QStringLiteral("Tempo"));

    const MIDIFile format0 = MIDIFile::fromData(concat({headerChunk(0, 1, 480), tempoTrack}));
    EXPECT_EQ(format0.tracks().size(), 1u);
    EXPECT_FALSE(format0.tempoTrack());
    // A format 1 file whose first track holds no tempo event has no tempo track.
    EXPECT_FALSE(MIDIFile::fromData(concat({headerChunk(1, 2, 480), music, music})).tempoTrack());

    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture log;
    MIDIFileTempoTrack changed = *tempo;
    // Empty data gives 120. Three bare bytes are read just like a full FF 51 03 event, and 07 A1
    // 20 is 500000, so 120 beats per minute. 07 A1 1F, one less, lands just above 120. A zero
    // tempo falls back to 120, not to the value set before it.
    const std::vector<std::pair<Bytes, float>> tempos = {
        {{}, 120.0f}, {bytes("07 A1 20"), 120.0f}, {bytes("FF 51 03 09 27 C0"), 100.0f}, {bytes("07 A1 1F"), 120.0002f},
        // No tempo at all: refused, not infinite.
        {bytes("FF 51 03 00 00 00"), 120.0f}};
    for (const auto& [data, bpm] : tempos) {
        changed.setTempoData(data);
        EXPECT_EQ(changed.tempo(), bpm);
    }
    EXPECT_TRUE(log.systemContains(QStringLiteral("refusing a tempo of 0")));
}

}  // namespace
