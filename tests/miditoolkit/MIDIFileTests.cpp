/*
 * Checks how MIDIFile reads Standard MIDI File bytes built with the support helpers `headerChunk`,
 * `trackChunk`, `chunk` and `concat`. It covers header values for both time formats, the division
 * each track chunk inherits, and how chunks are cut by their declared lengths and exact type tags.
 * It also covers what the reader keeps, skips and logs when chunks are malformed. Reading from
 * disk is checked for paths, local URLs, a missing file and a file over the size limit.
 */
#include "KTLogCapture.h"
#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTLogCapture.h"
#include "MIDIFile.h"
#include "MiditoolkitTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Gives in-memory data a file name, as reading from disk would.
MIDIFile fileOf(const std::vector<std::uint8_t>& bytes)
{
    return MIDIFile::fromData(bytes, QStringLiteral("test.mid"));
}

// Copies each track chunk's payload, so whole files compare by value.
std::vector<std::vector<std::uint8_t>> trackData(const MIDIFile& file)
{
    std::vector<std::vector<std::uint8_t>> data;
    for (const MIDIFileTrackChunk& track : file.trackChunks())
        data.emplace_back(track.data().begin(), track.data().end());
    return data;
}

TEST(MIDIFileReader, HeaderValuesForBothTimeFormats)
{
    // 0x01E0 = 480 ticks per beat.
    const MIDIFile ticks = fileOf(concat({headerChunk(1, 2, 0x01E0), trackChunk("00 FF 2F 00")}));
    EXPECT_EQ(ticks.format(), 1);
    EXPECT_EQ(ticks.trackCount(), 2);
    EXPECT_EQ(ticks.timeFormat(), MIDITimeFormat::ticksPerBeat);
    EXPECT_EQ(ticks.ticksPerBeat(), 480);
    EXPECT_EQ(ticks.timeDivision(), 480);
    EXPECT_FALSE(ticks.framesPerSecond());
    EXPECT_FALSE(ticks.ticksPerFrame());

    // In 0xE728 the high byte 0xE7 read as signed is -25, so 25 frames per second. The low byte
    // 0x28 = 40 ticks per frame. `timeDivision` keeps the raw 59176.
    const MIDIFile frames = fileOf(concat({headerChunk(0, 1, 0xE728), trackChunk("00 FF 2F 00")}));
    EXPECT_EQ(frames.timeFormat(), MIDITimeFormat::framesPerSecond);
    EXPECT_EQ(frames.framesPerSecond(), 25);
    EXPECT_EQ(frames.ticksPerFrame(), 40);
    EXPECT_EQ(frames.timeDivision(), 59176);
    EXPECT_FALSE(frames.ticksPerBeat());
    // 0xE8, 0xE3 and 0xE2 are -24, -29 and -30 as signed bytes. A header with no tracks is enough
    // to read them.
    for (const auto& [byte, rate] : std::vector<std::pair<std::uint16_t, int>>{{0xE800, 24}, {0xE300, 29}, {0xE200, 30}})
        EXPECT_EQ(fileOf(headerChunk(0, 0, byte)).framesPerSecond(), rate);
}

TEST(MIDIFileReader, TrackChunksCarryTheFilesOwnDivision)
{
    // Every track chunk reports the header's format and division of 96.
    const MIDIFile file = fileOf(concat({headerChunk(1, 2, 96), trackChunk("00 FF 2F 00"), trackChunk("00 FF 2F 00")}));
    ASSERT_EQ(file.trackChunks().size(), 2u);
    for (const MIDIFileTrackChunk& track : file.trackChunks()) {
        EXPECT_EQ(track.timeFormat(), MIDITimeFormat::ticksPerBeat);
        EXPECT_EQ(track.timeDivision(), 96);
    }
    const MIDIFile frames = fileOf(concat({headerChunk(0, 1, 0xE728), trackChunk("00 FF 2F 00")}));
    EXPECT_EQ(frames.trackChunks().at(0).timeFormat(), MIDITimeFormat::framesPerSecond);

    // A chunk made from bytes alone, and the tracks of a file without a header, count 480.
    const MIDIFile headerless = fileOf(concat({trackChunk("00 FF 2F 00"), trackChunk("00 FF 2F 00")}));
    // Without a header, the format and track count read as 0 and there is no time format.
    EXPECT_EQ(headerless.format(), 0);
    EXPECT_EQ(headerless.trackCount(), 0);
    EXPECT_FALSE(headerless.timeFormat());
    ASSERT_EQ(headerless.trackChunks().size(), 2u);
    EXPECT_EQ(headerless.trackChunks().at(1).timeDivision(), 480);
}

TEST(MIDIFileReader, ChunkLayoutAndTypes)
{
    // Bytes past the declared length belong to the next chunk.
    const auto chunk = MIDIFileTrackChunk::fromBytes(bytes("4D 54 72 6B 00 00 00 02 AA BB CC DD"));
    ASSERT_TRUE(chunk);
    // `rawData` includes the 8-byte tag and length; `data` holds only the 2 declared bytes.
    EXPECT_EQ(chunk->rawData(), bytes("4D 54 72 6B 00 00 00 02 AA BB"));
    EXPECT_EQ(chunk->length(), 2u);
    EXPECT_TRUE(chunk->isTrack());
    EXPECT_FALSE(chunk->isHeader());
    EXPECT_TRUE(chunk->isValid());
    EXPECT_EQ(std::vector<std::uint8_t>(chunk->data().begin(), chunk->data().end()), bytes("AA BB"));

    // Tags are compared case-sensitively. A header cannot be read from an MTrk chunk. A declared
    // length of 5 with 2 bytes present fails, and so do fewer than 8 bytes.
    EXPECT_FALSE(MIDIFileTrackChunk::fromBytes(bytes("4D 54 52 4B 00 00 00 00 00")));  // "MTRK"
    EXPECT_FALSE(MIDIFileHeaderChunk::fromBytes(bytes("6D 74 68 64 00 00 00 00 00")));  // "mthd"
    EXPECT_FALSE(MIDIFileHeaderChunk::fromBytes(bytes("4D 54 72 6B 00 00 00 00 00")));
    EXPECT_FALSE(MIDIFileTrackChunk::fromBytes(bytes("4D 54 72 6B 00 00 00 05 01 02")));
    EXPECT_FALSE(MIDIFileTrackChunk::fromBytes(bytes("4D 54 72")));
    // An empty chunk is formed only when a byte follows it.
    EXPECT_FALSE(MIDIFileTrackChunk::fromBytes(bytes("4D 54 72 6B 00 00 00 00")));
    EXPECT_FALSE(MIDIFileHeaderChunk::fromBytes(bytes("4D 54 68 64 00 00 00 00")));
    const auto empty = MIDIFileTrackChunk::fromBytes(bytes("4D 54 72 6B 00 00 00 00 4D"));
    ASSERT_TRUE(empty);
    // The byte after an empty chunk is not taken into it.
    EXPECT_EQ(empty->rawData(), bytes("4D 54 72 6B 00 00 00 00"));
    EXPECT_EQ(MIDIFileChunkType::fromRawValue(QStringLiteral("MThd")), MIDIFileChunkType::header);
    EXPECT_FALSE(MIDIFileChunkType::fromRawValue(QStringLiteral("MTRK")));
    EXPECT_FALSE(MIDITimeFormat::fromRawValue(2));

    const MIDIFile twoHeaders =
        fileOf(concat({headerChunk(1, 2, 96), trackChunk("00 FF 2F 00"), trackChunk(""), headerChunk(1, 2, 96)}));
    EXPECT_EQ(twoHeaders.chunks().size(), 4u);
    EXPECT_TRUE(twoHeaders.trackChunks().empty());
}

// The bytes come from outside: what they declare must not make the reader loop, read out of
// bounds, wrap a size or drop what it read before.
TEST(MIDIFileReader, BadChunksAreSkippedOrEndTheReadingAndWhatCameBeforeStays)
{
    // One capture serves every case and is cleared before each.
    KTLogCapture log;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::size_t chunks;
        std::vector<std::vector<std::uint8_t>> tracks;
        const char* logged;
    };
    // An unknown tag is skipped by its length. A length past the end, including 0xFFFFFFFF, stops
    // reading, so the track after it is lost. Three trailing bytes are too few for a chunk header.
    // An empty last chunk is dropped, while an empty chunk before another stays as an empty track.
    const std::vector<Case> cases = {
        {"unknown chunk skipped by its length",
         concat({headerChunk(1, 2, 96), chunk("XFIH", bytes("01 02 03")), chunk("MTRK", bytes("00")),
                 trackChunk("00 FF 2F 00")}),
         2, {bytes("00 FF 2F 00")}, "skipped 2 chunks of unknown types"},
        {"length past the end stops", concat({headerChunk(0, 1, 96), trackChunk("00 FF 2F 00"), bytes("4D 54 72 6B 00 00 01 00 00 FF")}),
         2, {bytes("00 FF 2F 00")}, "only 2 follow"},
        {"4 GiB length does not wrap", concat({headerChunk(0, 1, 96), bytes("4D 54 72 6B FF FF FF FF 00"), trackChunk("00")}),
         1, {}, "declares 4294967295 bytes"},
        {"trailing bytes", concat({headerChunk(0, 1, 96), trackChunk("00 FF 2F 00"), bytes("00 00 00")}),
         2, {bytes("00 FF 2F 00")}, "ignoring 3 bytes at the end"},
        {"empty chunk at the very end", concat({headerChunk(0, 1, 96), trackChunk("")}), 1, {}, "ignoring an empty chunk at the end"},
        {"empty chunk before another", concat({headerChunk(0, 1, 96), trackChunk(""), trackChunk("00 FF 2F 00")}), 3,
         {{}, bytes("00 FF 2F 00")}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const MIDIFile file = fileOf(c.file);
        EXPECT_EQ(file.chunks().size(), c.chunks);
        EXPECT_EQ(trackData(file), c.tracks);
        if (c.logged) {
            EXPECT_TRUE(log.systemContains(QLatin1String(c.logged))) << log.systemLines().join('\n').toStdString();
        }
    }

    // A header too short for its values reads as no header, without touching bytes it lacks.
    const MIDIFile shortHeader = fileOf(concat({chunk("MThd", bytes("00 01")), trackChunk("00 FF 2F 00")}));
    // The logged message gives how many bytes the short header had.
    EXPECT_TRUE(log.systemContains(QStringLiteral("a header chunk of only 2 bytes")));
    EXPECT_EQ(shortHeader.format(), 0);
    EXPECT_EQ(shortHeader.trackCount(), 0);
    EXPECT_EQ(shortHeader.timeDivision(), 0);
    EXPECT_FALSE(shortHeader.timeFormat());
    EXPECT_EQ(shortHeader.trackChunks().size(), 1u);
}

TEST(MIDIFileReader, ReadsFromDiskAndRefusesWhatItCannotRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("song.mid"));
    const std::vector<std::uint8_t> content = concat({headerChunk(0, 1, 480), trackChunk("00 90 3C 64 60 80 3C 00 00 FF 2F 00")});
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<qint64>(content.size()));
    }
    // `filename` is the last path component only.
    const MIDIFile file(path);
    EXPECT_EQ(file.filename(), QStringLiteral("song.mid"));
    EXPECT_EQ(file.chunks().size(), 2u);
    // A local-file URL reads the same file as its path.
    EXPECT_EQ(MIDIFile(QUrl::fromLocalFile(path)).trackChunks().size(), 1u);

    KTLogCapture log;
    // A missing file gives no chunks and a format of 0. A URL that is not a local file gives no
    // chunks either.
    const MIDIFile missing(folder.filePath(QStringLiteral("none.mid")));
    EXPECT_EQ(missing.filename(), QStringLiteral("none.mid"));
    EXPECT_TRUE(missing.chunks().empty());
    EXPECT_EQ(missing.format(), 0);
    EXPECT_TRUE(MIDIFile(QUrl(QStringLiteral("http://127.0.0.1/a.mid"))).chunks().empty());

    const QString huge = folder.filePath(QStringLiteral("huge.mid"));
    {
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<qint64>(content.size()));
        // Growing the file to one byte over `kMaxStandardMIDIFile` makes it too large, even though
        // its first bytes are a valid file.
        ASSERT_TRUE(out.resize(static_cast<qint64>(KTInputLimits::kMaxStandardMIDIFile) + 1));
    }
    EXPECT_TRUE(MIDIFile(huge).chunks().empty());
    // The log states the file's size and the limit it exceeded.
    EXPECT_TRUE(log.systemContains(QStringLiteral("of %1 bytes (more than %2)")
                                       .arg(KTInputLimits::kMaxStandardMIDIFile + 1)
                                       .arg(KTInputLimits::kMaxStandardMIDIFile)))
        << log.systemLines().join('\n').toStdString();
}

}  // namespace
