/*
 * Checks the frame decoder against a table of byte streams. Each case must give the same header
 * and frame events and the same final status in three ways: fed whole, fed one byte at a time, and
 * split at every single cut. Recorder stands in for the server manager: it accepts only known
 * frame types and, by default, halts the stream on a refused header. Two further tests check
 * buffer memory. An oversized header reserves nothing, while repeated split small frames reuse one
 * buffer and a large frame's buffer is given back after delivery.
 */
#include "KTDeviceFrameDecoder.h"
#include "KTInputLimits.h"
#include "TestSupport.h"
#include "VXCordlinkConnectionManager.h"

#include <QStringList>

#include <gtest/gtest.h>

using velmora::test::hex;

namespace {

using Status = KTDeviceFrameDecoder::Status;

// A view over the array's bytes without copying them. It is valid only while data lives, so a
// temporary from mid or left lasts until the end of the feed call that uses it.
std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

// Feeds a decoder and writes down what it reports. Headers are accepted as the server manager
// accepts them; a refused header halts the stream as the manager's close does, unless asked not to.
struct Recorder {
    // The callbacks capture this and use events, decoder and haltOnRefusal. haltOnRefusal and
    // events are declared before decoder, so both exist before the decoder can call back.
    explicit Recorder(bool haltOnRefusal = true)
        : haltOnRefusal(haltOnRefusal),
          decoder(
              [this](const KTDeviceFrameHeader& header) {
                  events << QStringLiteral("header %1 tag %2 size %3").arg(header.type).arg(header.tag).arg(header.payloadSize);
                  // The return value tells the decoder whether to deliver this frame's payload.
                  // When it is false and the stream is not halted, the payload is skipped, as the
                  // case about skipped payloads expects.
                  const bool wanted = VXCordlinkConnectionManager::isKnownFrameType(header.type);
                  if (!wanted && this->haltOnRefusal)
                      decoder.halt();
                  return wanted;
              },
              [this](const KTDeviceFrameHeader& header, std::span<const std::uint8_t> payload) {
                  // Copied out of the span so it can be hex-encoded into the event line.
                  const QByteArray bytes(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()));
                  events << QStringLiteral("frame %1 tag %2 [%3]").arg(header.type).arg(header.tag).arg(QString::fromLatin1(bytes.toHex()));
              })
    {
    }

    bool haltOnRefusal;
    QStringList events;
    KTDeviceFrameDecoder decoder;
};

// One table row: input is spaced hex, events are the expected lines in order, and status is the
// final decoder status.
struct DecoderCase {
    const char* name;
    const char* input;
    QStringList events;
    Status status;
    bool haltOnRefusal = true;
};

// Lets gtest print a failing parameter by its name instead of by its bytes.
void PrintTo(const DecoderCase& fixture, std::ostream* out)
{
    *out << fixture.name;
}

const std::vector<DecoderCase>& decoderCases()
{
    // Each header is four big-endian 32-bit fields: version, type, tag and payload size. In "range
    // frame" the size is 3, so the three bytes complete the frame and the decoder waits for more.
    // In "configuration just over 1 MiB" the size 0x00100001 = 1048577 is refused from the header
    // alone. Type 0x6F with that same size is accepted and waits for its payload. 0x04000001 is 64
    // MiB plus 1.
    static const std::vector<DecoderCase> cases = {
        {"range frame",
         "00000001 0000006C 00000000 00000003 010203",
         {"header 108 tag 0 size 3", "frame 108 tag 0 [010203]"},
         Status::NeedMore},
        {"ping then configuration back to back",
         "00000001 00000066 00000005 00000000  00000001 00000068 00000000 00000002 7B7D",
         {"header 102 tag 5 size 0", "frame 102 tag 5 []", "header 104 tag 0 size 2", "frame 104 tag 0 [7b7d]"},
         Status::NeedMore},
        {"empty description payload",
         "00000001 00000064 00000000 00000000",
         {"header 100 tag 0 size 0", "frame 100 tag 0 []"},
         Status::NeedMore},
        {"type 0 ends the stream; what follows is not read",
         "00000001 00000000 00000000 00000000  00000001 0000006C 00000000 00000001 05",
         {},
         Status::EndOfStream},
        {"type 99 refused",
         "00000001 00000063 00000000 00000002 AAAA  00000001 0000006C 00000000 00000001 05",
         {"header 99 tag 0 size 2"},
         Status::Halted},
        {"type 114 refused",
         "00000001 00000072 00000000 00000000",
         {"header 114 tag 0 size 0"},
         Status::Halted},
        {"refused frame's payload is skipped when the stream goes on",
         "00000001 00000072 00000000 00000003 FFFFFF  00000001 0000006A 00000000 00000003 903C7F",
         {"header 114 tag 0 size 3", "header 106 tag 0 size 3", "frame 106 tag 0 [903c7f]"},
         Status::NeedMore,
         false},
        {"version 2",
         "00000002 0000006C 00000000 00000001 05",
         {},
         Status::BadVersion},
        {"header announcing 0xFFFFFFFF",
         "00000001 00000068 00000000 FFFFFFFF 0102",
         {},
         Status::PayloadTooLarge},
        {"configuration just over 1 MiB",
         "00000001 00000068 00000000 00100001",
         {},
         Status::PayloadTooLarge},
        {"file frame may be larger than 1 MiB",
         "00000001 0000006F 00000000 00100001",
         {"header 111 tag 0 size 1048577"},
         Status::NeedMore},
        {"file frame over 64 MiB",
         "00000001 0000006F 00000000 04000001",
         {},
         Status::PayloadTooLarge},
    };
    return cases;
}

class DeviceFrameDecoderTable : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(DeviceFrameDecoderTable, SameResultWholeAndSplitAtEveryByte)
{
    const DecoderCase& fixture = GetParam();
    const QByteArray input = hex(fixture.input);

    // The status comes from the single feed call's return value.
    Recorder whole(fixture.haltOnRefusal);
    EXPECT_EQ(whole.decoder.feed(bytesOf(input)), fixture.status);
    EXPECT_EQ(whole.events, fixture.events);

    // Return values are ignored here; only the status after the last byte is compared.
    Recorder byteByByte(fixture.haltOnRefusal);
    for (qsizetype i = 0; i < input.size(); ++i)
        byteByByte.decoder.feed(bytesOf(input.mid(i, 1)));
    EXPECT_EQ(byteByByte.decoder.status(), fixture.status);
    EXPECT_EQ(byteByByte.events, fixture.events);

    // A fresh Recorder per cut, from one byte into the input up to one byte before its end.
    for (qsizetype cut = 1; cut < input.size(); ++cut) {
        Recorder split(fixture.haltOnRefusal);
        split.decoder.feed(bytesOf(input.left(cut)));
        split.decoder.feed(bytesOf(input.mid(cut)));
        EXPECT_EQ(split.decoder.status(), fixture.status) << "cut at " << cut;
        EXPECT_EQ(split.events, fixture.events) << "cut at " << cut;
    }
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Fixtures, DeviceFrameDecoderTable, ::testing::ValuesIn(decoderCases()),
                         [](const ::testing::TestParamInfo<DecoderCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(DeviceFrameDecoder, OversizedHeaderAllocatesNothingAndStopsReading)
{
    Recorder recorder;
    // The 4096 bytes after the oversized header are fed in 7-byte pieces. A capacity of 0 shows
    // that neither the announced size nor these later bytes made the decoder reserve memory.
    const QByteArray input = hex("00000001 00000068 00000000 FFFFFFFF") + QByteArray(4096, 'x');
    for (qsizetype i = 0; i < input.size(); i += 7)
        recorder.decoder.feed(bytesOf(input.mid(i, 7)));
    EXPECT_EQ(recorder.decoder.status(), Status::PayloadTooLarge);
    EXPECT_EQ(recorder.decoder.bufferCapacity(), 0u);
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST(DeviceFrameDecoder, SplitFramesReuseOneBufferAndLargeOnesGiveItBack)
{
    Recorder recorder;
    // A 20-byte frame, 16 of header and 4 of payload, cut at 18. This forces two payload bytes to
    // wait in the buffer.
    const QByteArray small = hex("00000001 0000006C 00000000 00000004 01020304");
    recorder.decoder.feed(bytesOf(small.left(18)));
    recorder.decoder.feed(bytesOf(small.mid(18)));
    const std::size_t capacity = recorder.decoder.bufferCapacity();
    for (int i = 0; i < 100; ++i) {
        recorder.decoder.feed(bytesOf(small.left(18)));
        recorder.decoder.feed(bytesOf(small.mid(18)));
    }
    // The first frame sets the capacity, and the next 100 split frames leave it unchanged.
    EXPECT_EQ(recorder.decoder.bufferCapacity(), capacity);
    // 101 frames with two events each (header and frame) give 202.
    EXPECT_EQ(recorder.events.size(), 202);

    // A file of 512 KiB arriving in chunks: delivered whole, and its buffer not kept afterwards.
    const QByteArray file = QByteArray(512 * 1024, 'f');
    // 0x00080000 = 524288 bytes, exactly the 512 KiB file. In 60000-byte chunks, the 524304-byte
    // frame takes 9 feeds.
    QByteArray frame = hex("00000001 0000006F 00000000 00080000") + file;
    QByteArray delivered;
    KTDeviceFrameDecoder decoder(nullptr, [&](const KTDeviceFrameHeader&, std::span<const std::uint8_t> payload) {
        delivered = QByteArray(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()));
    });
    for (qsizetype i = 0; i < frame.size(); i += 60000)
        decoder.feed(bytesOf(frame.mid(i, 60000)));
    EXPECT_EQ(delivered, file);
    // The buffer kept after delivery is smaller than the file it held.
    EXPECT_LT(decoder.bufferCapacity(), file.size());
}

}  // namespace
