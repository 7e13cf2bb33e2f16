// The Standard MIDI File reader on any bytes. Every value it offers must come out without a crash
// or a sanitizer report, and what it reads must stay within what it was given: chunks no more than
// the bytes hold, events made of a chunk's own bytes, positions that never go back.
//
// Input: the file's bytes.

#include "FuzzSupport.h"
#include "MIDIFile.h"

#include <QString>

namespace {

void readTrack(const MIDIFileTrackChunk& chunk)
{
    const MIDIFileTrackChunk::ChunkEvents parsed = chunk.chunkEvents();
    if (!parsed.succeeded())
        FUZZ_CHECK(parsed.events.empty());
    std::size_t fileBytes = 0;
    std::int64_t position = 0;
    for (const MIDIFileChunkEvent& event : parsed.events) {
        FUZZ_CHECK(!event.data().empty());
        FUZZ_CHECK(event.timeOffset() == position);
        FUZZ_CHECK(event.position() >= position);
        position = event.position();
        fileBytes += event.data().size();
        (void)event.positionInBeats();
    }
    // Events are cut from the chunk: together they never hold more than its data.
    FUZZ_CHECK(fileBytes <= chunk.data().size());

    const MIDIFileTrack track(chunk);
    const std::vector<MIDIEvent> events = track.events();
    FUZZ_CHECK(events.size() <= parsed.events.size());
    for (const MIDIEvent& event : events) {
        (void)event.description();
        (void)event.pitchbendAmount();
        (void)event.noteNumber();
        FUZZ_CHECK(!event.internalPackets().empty());
    }
    FUZZ_CHECK(track.channelEvents().size() <= events.size());
    for (const MIDICustomMetaEvent& meta : track.metaEvents()) {
        (void)meta.description();
        FUZZ_CHECK(meta.data().size() >= 3);
    }
    (void)track.name();
    (void)track.length();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MIDIFile file = MIDIFile::fromData({data, size}, QStringLiteral("fuzz.mid"));
    FUZZ_CHECK(file.chunks().size() <= size / 8);
    (void)file.format();
    (void)file.trackCount();
    (void)file.timeDivision();
    (void)file.ticksPerBeat();
    (void)file.framesPerSecond();
    (void)file.ticksPerFrame();

    const std::vector<MIDIFileTrackChunk> chunks = file.trackChunks();
    for (const MIDIFileTrackChunk& chunk : chunks)
        readTrack(chunk);
    FUZZ_CHECK(file.tracks().size() <= chunks.size());
    if (const std::optional<MIDIFileTempoTrack> tempo = file.tempoTrack()) {
        const float bpm = tempo->tempo();
        FUZZ_CHECK(bpm > 0.0f && bpm <= 60000000.0f);
    }
    velmora::fuzz::drainMainLoop();
    return 0;
}
