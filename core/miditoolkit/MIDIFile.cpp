/*
 * Reads a Standard MIDI File, from a local file or from bytes in memory, into a list of header and
 * track chunks, and answers the header's values and the file's tracks from that list. Loading
 * checks the size, then read() walks the bytes chunk by chunk and stops at the first chunk it
 * cannot frame, keeping the chunks before it. Each header value is worked out again on every call
 * from the first header chunk. trackChunks() copies the track chunks with that header's timing set
 * on them, and tracks() and tempoTrack() split a format 1 file into its first track, which carries
 * tempo, and the rest.
 */
#include "MIDIFile.h"

#include "KTInputLimits.h"
#include "KTLog.h"

#include <QFile>
#include <QFileInfo>

namespace {

// True, with a log line, for a file larger than the reader takes.
bool refusesSize(const QString& name, std::uint64_t size)
{
    if (size <= KTInputLimits::kMaxStandardMIDIFile)
        return false;
    qCWarning(lcMidi).noquote() << QStringLiteral("MIDI file: refusing %1 of %2 bytes (more than %3)")
                                       .arg(name)
                                       .arg(size)
                                       .arg(KTInputLimits::kMaxStandardMIDIFile);
    return true;
}

}  // namespace

MIDIFile::MIDIFile(const QUrl& url)
{
    // The name is set before any check, so a file that is refused or cannot be opened still has
    // it, with no chunks.
    filename_ = url.fileName();
    if (!url.isLocalFile()) {
        qCWarning(lcMidi).noquote() << "MIDI file: cannot read" << url.toDisplayString() << "(not a local file)";
        return;
    }
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMidi).noquote() << "MIDI file: cannot read" << file.fileName() << "(" + file.errorString() + ")";
        return;
    }
    // The size is checked before readAll(), so a file over the limit is never read into memory.
    if (refusesSize(file.fileName(), static_cast<std::uint64_t>(file.size())))
        return;
    const QByteArray bytes = file.readAll();
    read({reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
}

MIDIFile::MIDIFile(const QString& path) : MIDIFile(QUrl::fromLocalFile(path))
{
}

MIDIFile MIDIFile::fromData(std::span<const std::uint8_t> bytes, const QString& filename)
{
    MIDIFile file;
    file.filename_ = filename;
    if (refusesSize(filename, bytes.size()))
        return file;
    file.read(bytes);
    return file;
}

// Each pass frames one chunk at offset by its declared size and moves on by that size, so a chunk
// of unknown type is stepped over whole. For example, a track chunk declaring 6 data bytes takes 8
// + 6 = 14 bytes, and the next chunk starts 14 bytes on.
void MIDIFile::read(std::span<const std::uint8_t> bytes)
{
    const QString where = QStringLiteral("MIDI file %1:").arg(filename_);
    std::size_t offset = 0;
    std::size_t skipped = 0;
    while (offset < bytes.size()) {
        const std::span<const std::uint8_t> rest = bytes.subspan(offset);
        const std::optional<std::uint64_t> size = MIDIFileChunk::declaredSize(rest);
        if (!size) {
            qCWarning(lcMidi).noquote() << where << "ignoring" << rest.size()
                                        << "bytes at the end, too few for a chunk";
            break;
        }
        // Both sizes in this line leave out the chunk header.
        if (*size > rest.size()) {
            qCWarning(lcMidi).noquote() << where << "the chunk at byte" << offset << "declares"
                                        << *size - MIDIFileChunk::kHeaderBytes << "bytes, but only"
                                        << rest.size() - MIDIFileChunk::kHeaderBytes << "follow; reading stops there";
            break;
        }
        // A chunk is formed only with more bytes after its header, so an empty one at the very end
        // is none.
        if (rest.size() == MIDIFileChunk::kHeaderBytes) {
            qCInfo(lcMidi).noquote() << where << "ignoring an empty chunk at the end";
            break;
        }
        // The header type is tried before the track type. An incomplete header is still kept, so
        // it counts as the first header and every header value then reads as absent.
        if (auto header = MIDIFileHeaderChunk::fromBytes(rest)) {
            if (!header->isComplete())
                qCWarning(lcMidi).noquote() << where << "a header chunk of only"
                                            << header->length() << "bytes (6 needed)";
            chunks_.emplace_back(std::move(*header));
        } else if (auto track = MIDIFileTrackChunk::fromBytes(rest)) {
            chunks_.emplace_back(std::move(*track));
        } else {
            ++skipped;
        }
        // The cast cannot lose bits, because the size was checked above to be at most rest.size().
        offset += static_cast<std::size_t>(*size);
    }
    if (skipped)
        qCInfo(lcMidi).noquote() << where << "skipped" << skipped << "chunks of unknown types";
}

// Only the first header chunk counts: if it lacks its six bytes, the answer is none even when a
// later header is complete.
std::optional<std::span<const std::uint8_t>> MIDIFile::headerData() const
{
    for (const Chunk& chunk : chunks_) {
        if (const auto* header = std::get_if<MIDIFileHeaderChunk>(&chunk))
            return header->isComplete() ? std::optional(header->data()) : std::nullopt;
    }
    return std::nullopt;
}

int MIDIFile::format() const
{
    const auto data = headerData();
    // Each value is two big-endian bytes: header data 00 01 00 03 01 E0 gives format 1, 3 tracks
    // and a division of 0x01E0 = 480. Without a usable header, format and track count are 0.
    return data ? (*data)[0] << 8 | (*data)[1] : 0;
}

int MIDIFile::trackCount() const
{
    const auto data = headerData();
    return data ? (*data)[2] << 8 | (*data)[3] : 0;
}

std::uint16_t MIDIFile::timeDivision() const
{
    const auto data = headerData();
    return data ? static_cast<std::uint16_t>((*data)[4] << 8 | (*data)[5]) : 0;
}

std::optional<MIDITimeFormat> MIDIFile::timeFormat() const
{
    const auto data = headerData();
    if (!data)
        return std::nullopt;
    return (*data)[4] & 0x80 ? MIDITimeFormat::framesPerSecond : MIDITimeFormat::ticksPerBeat;
}

std::optional<int> MIDIFile::ticksPerBeat() const
{
    if (timeFormat() != MIDITimeFormat::ticksPerBeat)
        return std::nullopt;
    return timeDivision() & 0x7FFF;
}

std::optional<int> MIDIFile::framesPerSecond() const
{
    if (timeFormat() != MIDITimeFormat::framesPerSecond)
        return std::nullopt;
    // The rate is stored negated, as a signed byte: 0xE7 (-25) is 25 frames per second.
    return 256 - (timeDivision() >> 8);
}

std::optional<int> MIDIFile::ticksPerFrame() const
{
    if (timeFormat() != MIDITimeFormat::framesPerSecond)
        return std::nullopt;
    // The low byte is ticks per frame: a division of 0xE728 gives 25 frames per second and 0x28 =
    // 40 ticks per frame.
    return timeDivision() & 0xFF;
}

std::vector<MIDIFileTrackChunk> MIDIFile::trackChunks() const
{
    auto chunk = chunks_.begin();
    while (chunk != chunks_.end() && std::holds_alternative<MIDIFileHeaderChunk>(*chunk))
        ++chunk;

    // Positions in beats count in the file's own division; a file without a usable header keeps
    // the chunks' default.
    const std::optional<MIDITimeFormat> format = timeFormat();
    std::vector<MIDIFileTrackChunk> tracks;
    for (; chunk != chunks_.end(); ++chunk) {
        const auto* track = std::get_if<MIDIFileTrackChunk>(&*chunk);
        // Once the tracks start, any later chunk that is not a track makes the whole answer empty,
        // not just shorter.
        if (!track)
            return {};
        tracks.push_back(*track);
        // Ticks per beat hands the tracks the count without its top bit, while frame timing hands
        // them the whole division. With no usable header, neither call is made.
        if (format == MIDITimeFormat::ticksPerBeat)
            tracks.back().setTiming(*format, *ticksPerBeat());
        else if (format == MIDITimeFormat::framesPerSecond)
            tracks.back().setTiming(*format, timeDivision());
    }
    return tracks;
}

std::vector<MIDIFileTrack> MIDIFile::tracks() const
{
    std::vector<MIDIFileTrackChunk> chunks = trackChunks();
    auto first = chunks.begin();
    // In format 1 the first track chunk is the tempo track, which tempoTrack() gives instead, so
    // it is left out here; other formats give every track.
    if (format() == 1 && first != chunks.end())
        ++first;
    std::vector<MIDIFileTrack> tracks;
    for (; first != chunks.end(); ++first)
        tracks.emplace_back(std::move(*first));
    return tracks;
}

std::optional<MIDIFileTempoTrack> MIDIFile::tempoTrack() const
{
    if (format() != 1)
        return std::nullopt;
    const std::vector<MIDIFileTrackChunk> chunks = trackChunks();
    if (chunks.empty())
        return std::nullopt;
    return MIDIFileTempoTrack::fromTrack(MIDIFileTrack(chunks.front()));
}
