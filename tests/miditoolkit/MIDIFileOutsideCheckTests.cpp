// The file reader against another program's reading of the same files. Standard MIDI Files are
// written by other programs (csvmidi from CSV text, abc2midi from ABC notation) and read back by
// midicsv; every event, meta event and header value must match what midicsv lists, but for the one
// difference the toolkit makes on purpose: meta events of kinds it does not name are skipped.

#include "MIDIFile.h"
#include "MiditoolkitTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a program to its end; its standard output, or none when it is missing or fails.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed (scripts/install-deps installs it)";
        return std::nullopt;
    }
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QString numbers(std::span<const std::uint8_t> bytes)
{
    QStringList all;
    for (const std::uint8_t byte : bytes)
        all.append(QString::number(byte));
    return all.join(QStringLiteral(", "));
}

QString quoted(const std::optional<QString>& text)
{
    return QLatin1Char('"') + text.value_or(QStringLiteral("<not UTF-8>")) + QLatin1Char('"');
}

// A meta event as midicsv writes it; none for the kinds the toolkit skips.
QString metaRecord(const MIDICustomMetaEvent& meta)
{
    const auto payload = meta.data().last(static_cast<std::size_t>(meta.length()));
    const auto number = [&payload] {
        std::uint32_t value = 0;
        for (const std::uint8_t byte : payload)
            value = value << 8 | byte;
        return QString::number(value);
    };
    switch (meta.type()) {
    case MIDICustomMetaEventType::sequenceNumber:
        return QStringLiteral("Sequence_number, ") + number();
    case MIDICustomMetaEventType::textEvent:
        return QStringLiteral("Text_t, ") + quoted(meta.name());
    case MIDICustomMetaEventType::copyright:
        return QStringLiteral("Copyright_t, ") + quoted(meta.name());
    case MIDICustomMetaEventType::trackName:
        return QStringLiteral("Title_t, ") + quoted(meta.name());
    case MIDICustomMetaEventType::instrumentName:
        return QStringLiteral("Instrument_name_t, ") + quoted(meta.name());
    case MIDICustomMetaEventType::lyric:
        return QStringLiteral("Lyric_t, ") + quoted(meta.name());
    case MIDICustomMetaEventType::marker:
        return QStringLiteral("Marker_t, ") + quoted(meta.name());
    case MIDICustomMetaEventType::cuePoint:
        return QStringLiteral("Cue_point_t, ") + quoted(meta.name());
    case MIDICustomMetaEventType::channelPrefix:
        return QStringLiteral("Channel_prefix, ") + number();
    case MIDICustomMetaEventType::midiPort:
        return QStringLiteral("MIDI_port, ") + number();
    case MIDICustomMetaEventType::endOfTrack:
        return QStringLiteral("End_track");
    case MIDICustomMetaEventType::setTempo:
        return QStringLiteral("Tempo, ") + number();
    case MIDICustomMetaEventType::smtpeOffset:
        return QStringLiteral("SMPTE_offset, ") + numbers(payload);
    case MIDICustomMetaEventType::timeSignature:
        return QStringLiteral("Time_signature, ") + numbers(payload);
    case MIDICustomMetaEventType::keySignature:
        return QStringLiteral("Key_signature, %1, \"%2\"")
            .arg(static_cast<std::int8_t>(payload[0]))
            .arg(payload[1] ? QStringLiteral("minor") : QStringLiteral("major"));
    case MIDICustomMetaEventType::sequencerSpecificMetaEvent:
        return QStringLiteral("Sequencer_specific, %1, ").arg(payload.size()) + numbers(payload);
    default:
        // Named by the toolkit (program name, port name, 0x0A, 0x0C), but not by midicsv.
        return QStringLiteral("Unknown_meta_event, %1, %2, ").arg(meta.type().rawValue()).arg(payload.size())
               + numbers(payload);
    }
}

QString eventRecord(const MIDIEvent& event)
{
    const Bytes& b = event.bytes();
    const int channel = event.channel().value_or(0);
    switch (b[0] >> 4) {
    case 0x8:
        return QStringLiteral("Note_off_c, %1, %2, %3").arg(channel).arg(b[1]).arg(b[2]);
    case 0x9:
        return QStringLiteral("Note_on_c, %1, %2, %3").arg(channel).arg(b[1]).arg(b[2]);
    case 0xA:
        return QStringLiteral("Poly_aftertouch_c, %1, %2, %3").arg(channel).arg(b[1]).arg(b[2]);
    case 0xB:
        return QStringLiteral("Control_c, %1, %2, %3").arg(channel).arg(b[1]).arg(b[2]);
    case 0xC:
        return QStringLiteral("Program_c, %1, %2").arg(channel).arg(b[1]);
    case 0xD:
        return QStringLiteral("Channel_aftertouch_c, %1, %2").arg(channel).arg(b[1]);
    case 0xE:
        return QStringLiteral("Pitch_bend_c, %1, %2").arg(channel).arg(*event.pitchbendAmount());
    default: {
        // 0xF0 or an 0xF7 packet: the length quantity, then the bytes it counts.
        const auto quantity = MIDIVariableLengthQuantity::fromBytes(std::span(b).subspan(1));
        const auto payload = std::span(b).subspan(1 + static_cast<std::size_t>(quantity->length()));
        return QStringLiteral("%1, %2, ")
                   .arg(b[0] == 0xF0 ? QStringLiteral("System_exclusive") : QStringLiteral("System_exclusive_packet"))
                   .arg(quantity->quantity())
               + numbers(payload);
    }
    }
}

// The toolkit's reading of a file in midicsv's record form, track by track. Along the way, each
// track's event lists must agree with its chunk's events.
QStringList toolkitRecords(const MIDIFile& file)
{
    QStringList records;
    records.append(QStringLiteral("0, 0, Header, %1, %2, %3")
                       .arg(file.format())
                       .arg(file.trackCount())
                       .arg(static_cast<std::int16_t>(file.timeDivision())));
    int number = 0;
    for (const MIDIFileTrackChunk& chunk : file.trackChunks()) {
        ++number;
        const MIDIFileTrackChunk::ChunkEvents parsed = chunk.chunkEvents();
        EXPECT_TRUE(parsed.succeeded()) << parsed.failure.toStdString();
        const MIDIFileTrack track(chunk);
        const std::vector<MIDIEvent> events = track.events();
        const std::vector<MIDICustomMetaEvent> metaEvents = track.metaEvents();
        std::size_t nextEvent = 0;
        std::size_t nextMeta = 0;
        for (const MIDIFileChunkEvent& chunkEvent : parsed.events) {
            const std::optional<double> beats = chunk.timeFormat() == MIDITimeFormat::ticksPerBeat
                                                    ? std::optional(double(chunkEvent.position()) / chunk.timeDivision())
                                                    : std::nullopt;
            QString record;
            if (const auto meta = MIDICustomMetaEvent::fromBytes(chunkEvent.messageBytes())) {
                EXPECT_LT(nextMeta, metaEvents.size());
                if (nextMeta < metaEvents.size()) {
                    EXPECT_EQ(metaEvents[nextMeta].positionInBeats(), beats);
                    record = metaRecord(metaEvents[nextMeta++]);
                }
            } else if (chunkEvent.messageBytes().at(0) != 0xFF) {
                EXPECT_LT(nextEvent, events.size());
                if (nextEvent < events.size()) {
                    EXPECT_EQ(events[nextEvent].positionInBeats(), beats);
                    record = eventRecord(events[nextEvent++]);
                }
            }
            if (!record.isEmpty())
                records.append(QStringLiteral("%1, %2, ").arg(number).arg(chunkEvent.position()) + record);
        }
        EXPECT_EQ(nextEvent, events.size());
        EXPECT_EQ(nextMeta, metaEvents.size());
    }
    return records;
}

// midicsv's lines, less the track and file markers and the meta events the toolkit skips.
QStringList midicsvRecords(const QByteArray& csv)
{
    QStringList records;
    for (const QByteArray& raw : csv.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const QStringList fields = line.split(QStringLiteral(", "));
        if (line.isEmpty() || fields.value(2) == QLatin1String("Start_track")
            || fields.value(2) == QLatin1String("End_of_file"))
            continue;
        if (fields.value(2) == QLatin1String("Unknown_meta_event")
            && !MIDICustomMetaEventType::fromRawValue(static_cast<std::uint8_t>(fields.value(3).toInt())))
            continue;
        records.append(line);
    }
    return records;
}

void compareWithMidicsv(const QString& midiPath)
{
    SCOPED_TRACE(midiPath.toStdString());
    const std::optional<QByteArray> csv = run(QStringLiteral("midicsv"), {midiPath});
    ASSERT_TRUE(csv);
    const QStringList expected = midicsvRecords(*csv);
    const QStringList actual = toolkitRecords(MIDIFile(midiPath));
    EXPECT_GE(expected.size(), 4);
    EXPECT_EQ(actual, expected) << "toolkit:\n" << actual.join('\n').toStdString() << "\nmidicsv:\n"
                                << expected.join('\n').toStdString();
}

QString write(const QTemporaryDir& folder, const QString& name, const QString& text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
}

// A format 1 file: a tempo track with every kind of timing meta event and one of a kind the toolkit
// does not name, a track with a name longer than 127 bytes (a two-byte length) and every kind of
// channel message, and a drum track with long gaps. csvmidi writes running status.
QString formatOneCsv()
{
    const QString longName = QString(200, QLatin1Char('n'));
    return QStringLiteral(R"(0, 0, Header, 1, 3, 480
1, 0, Start_track
1, 0, Title_t, "Tempo track"
1, 0, Copyright_t, "nobody"
1, 0, Time_signature, 6, 3, 24, 8
1, 0, Key_signature, 2, "major"
1, 0, Tempo, 500000
1, 0, Unknown_meta_event, 96, 2, 1, 2
1, 1920, Tempo, 600000
1, 1920, Marker_t, "B"
1, 3840, End_track
2, 0, Start_track
2, 0, Title_t, "%1"
2, 0, Program_c, 0, 40
2, 0, Control_c, 0, 7, 100
2, 0, Control_c, 0, 10, 64
2, 0, Note_on_c, 0, 60, 100
2, 120, Note_on_c, 0, 64, 90
2, 240, Note_on_c, 0, 67, 80
2, 480, Note_on_c, 0, 60, 0
2, 480, Note_off_c, 0, 64, 0
2, 480, Note_off_c, 0, 67, 64
2, 500, Pitch_bend_c, 0, 0
2, 510, Pitch_bend_c, 0, 16383
2, 520, Pitch_bend_c, 0, 8192
2, 600, Poly_aftertouch_c, 0, 60, 20
2, 700, Channel_aftertouch_c, 0, 90
2, 800, System_exclusive, 6, 126, 127, 9, 1, 0, 247
2, 800, Control_c, 0, 64, 127
2, 900, Control_c, 0, 64, 0
2, 3840, End_track
3, 0, Start_track
3, 0, Instrument_name_t, "Drums"
3, 0, Note_on_c, 9, 36, 127
3, 100000, Note_off_c, 9, 36, 0
3, 2000000, Note_on_c, 9, 38, 100
3, 268435455, Note_off_c, 9, 38, 0
3, 268435455, End_track
0, 0, End_of_file
)")
        .arg(longName);
}

// A format 0 file of 96 ticks per beat with the rest of the meta event kinds, an 0xF7 packet and a
// delta time of four bytes.
const char* const kFormatZeroCsv = R"(0, 0, Header, 0, 1, 96
1, 0, Start_track
1, 0, Sequence_number, 7
1, 0, Text_t, "first"
1, 0, Lyric_t, "la"
1, 0, Cue_point_t, "Go"
1, 0, Channel_prefix, 3
1, 0, MIDI_port, 1
1, 0, SMPTE_offset, 96, 0, 0, 0, 0
1, 0, Sequencer_specific, 3, 0, 0, 65
1, 0, System_exclusive, 5, 126, 127, 9, 1, 247
1, 10, System_exclusive_packet, 2, 248, 248
1, 20, Poly_aftertouch_c, 1, 60, 30
1, 60, Program_c, 15, 127
1, 70, Unknown_meta_event, 9, 3, 65, 66, 67
1, 80, Unknown_meta_event, 8, 1, 65
1, 90, Unknown_meta_event, 12, 1, 65
1, 268435455, Note_on_c, 0, 60, 1
1, 268435455, End_track
0, 0, End_of_file
)";

// SMPTE time: 25 frames of 40 ticks.
const char* const kFramesCsv = R"(0, 0, Header, 0, 1, 59176
1, 0, Start_track
1, 0, Note_on_c, 0, 60, 1
1, 40, Note_off_c, 0, 60, 0
1, 40, End_track
0, 0, End_of_file
)";

const char* const kTune = R"(X:1
T:Test Reel
C:Nobody
M:4/4
L:1/8
Q:1/4=132
K:D
%%MIDI program 40
%%MIDI control 7 100
|:d2fd Adfd|g2bg fgaf|e2ce Acec|dfed c2A2:|
"D"d4 "G"B4|"A"A2 z2 [ceg]4|(3ABc d2 D4|]
)";

TEST(MIDIFileOutsideCheck, FilesWrittenByCsvmidiReadAsMidicsvReadsThem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::vector<std::pair<QString, QString>> files = {
        {QStringLiteral("format1"), formatOneCsv()},
        {QStringLiteral("format0"), QString::fromLatin1(kFormatZeroCsv)},
        {QStringLiteral("frames"), QString::fromLatin1(kFramesCsv)}};
    for (const auto& [name, csv] : files) {
        const QString midi = folder.filePath(name + QStringLiteral(".mid"));
        ASSERT_TRUE(run(QStringLiteral("csvmidi"), {write(folder, name + QStringLiteral(".csv"), csv), midi}));
        compareWithMidicsv(midi);
    }

    // What the header makes of the tracks: the tempo track of the format 1 file and its tempo.
    const MIDIFile formatOne(folder.filePath(QStringLiteral("format1.mid")));
    EXPECT_EQ(formatOne.tracks().size(), 2u);
    ASSERT_TRUE(formatOne.tempoTrack());
    EXPECT_EQ(formatOne.tempoTrack()->tempo(), 120.0f);
    EXPECT_EQ(formatOne.tracks()[0].name(), QString(200, QLatin1Char('n')));
    EXPECT_DOUBLE_EQ(formatOne.tracks()[0].length(), 8.0);
    const MIDIFile frames(folder.filePath(QStringLiteral("frames.mid")));
    EXPECT_EQ(frames.framesPerSecond(), 25);
    EXPECT_EQ(frames.ticksPerFrame(), 40);
}

TEST(MIDIFileOutsideCheck, AFileWrittenByAbc2midiReadsAsMidicsvReadsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString midi = folder.filePath(QStringLiteral("tune.mid"));
    ASSERT_TRUE(run(QStringLiteral("abc2midi"), {write(folder, QStringLiteral("tune.abc"), QString::fromLatin1(kTune)),
                                                 QStringLiteral("-o"), midi}));
    compareWithMidicsv(midi);
    const MIDIFile tune(midi);
    ASSERT_TRUE(tune.tempoTrack());
    EXPECT_NEAR(tune.tempoTrack()->tempo(), 132.0f, 0.01f);
    EXPECT_FALSE(tune.tracks().empty());
}

}  // namespace
