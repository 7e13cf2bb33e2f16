#pragma once
// A Standard MIDI File read into its chunks, and what its header says: format, track count and
// time division. Reading does no I/O beyond taking the file's bytes once, and never fails: a file
// that cannot be read has no chunks.
//
// The bytes come from outside and are checked as they are read. A chunk of a type other than header
// and track is skipped by its declared length; a chunk whose declared length runs past the end of
// the file, an empty chunk at the very end (a chunk is formed only when bytes follow its header),
// and bytes too few to start a chunk, end the reading; the chunks before stay. Each of
// these is logged once per file. Files larger than KTInputLimits::kMaxStandardMIDIFile are refused.
//
// Nothing is cached: every value is worked out afresh from the stored chunks.

#include "MIDIFileHeaderChunk.h"
#include "MIDIFileTempoTrack.h"
#include "MIDIFileTrack.h"
#include "MIDIFileTrackChunk.h"
#include "MIDITimeFormat.h"
#include "VelmoraCoreMacExport.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>


class VELMORA_EXPORT MIDIFile {
public:
    using Chunk = std::variant<MIDIFileHeaderChunk, MIDIFileTrackChunk>;

    // A local file; any other location gives a file without chunks.
    explicit MIDIFile(const QUrl& url);
    explicit MIDIFile(const QString& path);
    // The bytes of a file already in memory.
    static MIDIFile fromData(std::span<const std::uint8_t> bytes, const QString& filename = {});

    // The last path component of where the file was read from.
    QString filename() const { return filename_; }
    void setFilename(const QString& filename) { filename_ = filename; }

    // Header and track chunks in file order.
    const std::vector<Chunk>& chunks() const { return chunks_; }

    // From the first header chunk; as for a file without one (0, or none) when there is none or
    // its data is shorter than the six bytes they are read from.
    int format() const;
    int trackCount() const;
    std::uint16_t timeDivision() const;
    std::optional<MIDITimeFormat> timeFormat() const;
    std::optional<int> ticksPerBeat() const;
    std::optional<int> framesPerSecond() const;
    std::optional<int> ticksPerFrame() const;

    // The track chunks after the leading header chunks, each carrying the file's time format and
    // division; empty when a header chunk stands among them.
    std::vector<MIDIFileTrackChunk> trackChunks() const;
    // The tracks that carry music: in a format 1 file every track chunk but the first (the tempo
    // track), otherwise every one.
    std::vector<MIDIFileTrack> tracks() const;
    // For a format 1 file, its first track when that holds a Set Tempo event.
    std::optional<MIDIFileTempoTrack> tempoTrack() const;

private:
    MIDIFile() = default;
    void read(std::span<const std::uint8_t> bytes);
    // The first header chunk's data when it holds the six bytes of the header values.
    std::optional<std::span<const std::uint8_t>> headerData() const;

    QString filename_;
    std::vector<Chunk> chunks_;
};
