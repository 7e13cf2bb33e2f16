// The USB frame decoder on any byte stream, cut at any points. However the stream is cut (whole,
// in chunks whose sizes follow the input, byte by byte), the decoder must hand on the same frames
// and stop with the same status; a stopped decoder takes nothing more.
//
// Input: byte 0 seeds the chunk sizes; the rest is the stream.

#include "FuzzSupport.h"
#include "KTDeviceFrameDecoder.h"

#include <algorithm>
#include <vector>

namespace {

struct Frame {
    KTDeviceFrameHeader header;
    std::vector<std::uint8_t> payload;
    friend bool operator==(const Frame&, const Frame&) = default;
};

struct Outcome {
    std::vector<KTDeviceFrameHeader> headers;
    std::vector<Frame> frames;
    KTDeviceFrameDecoder::Status status = KTDeviceFrameDecoder::Status::NeedMore;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// What the receiver does with a header depends on the header alone, so every way of cutting the
// stream meets the same answers: some frames are refused (their payload skipped), and the receiver
// stops the decoder from either callback now and then, as a channel that closes does.
bool wants(const KTDeviceFrameHeader& header) { return header.tag % 3 != 0; }
bool haltsOnHeader(const KTDeviceFrameHeader& header) { return header.tag % 11 == 5; }
bool haltsOnFrame(const KTDeviceFrameHeader& header) { return header.tag % 13 == 7; }

// Feeds the stream in chunks of the sizes next() gives (0 included) and records what comes out.
template <class NextSize>
Outcome decode(std::span<const std::uint8_t> stream, NextSize next)
{
    Outcome outcome;
    KTDeviceFrameDecoder* self = nullptr;
    KTDeviceFrameDecoder decoder(
        [&](const KTDeviceFrameHeader& header) {
            FUZZ_CHECK(header.version == KTDeviceFrameHeader::kCurrentVersion);
            FUZZ_CHECK(header.payloadSize <= KTDeviceFrameDecoder::maxPayloadForType(header.type));
            outcome.headers.push_back(header);
            if (haltsOnHeader(header))
                self->halt();
            return wants(header);
        },
        [&](const KTDeviceFrameHeader& header, std::span<const std::uint8_t> payload) {
            FUZZ_CHECK(wants(header));
            FUZZ_CHECK(payload.size() == header.payloadSize);
            outcome.frames.push_back({header, {payload.begin(), payload.end()}});
            if (haltsOnFrame(header))
                self->halt();
        });
    self = &decoder;

    while (!stream.empty()) {
        const std::size_t size = std::min(next(), stream.size());
        const auto status = decoder.feed(stream.first(size));
        FUZZ_CHECK(status == decoder.status());
        stream = stream.subspan(size);
        if (status != KTDeviceFrameDecoder::Status::NeedMore) {
            // Stopped: later bytes change nothing.
            const std::size_t frames = outcome.frames.size();
            FUZZ_CHECK(decoder.feed(stream) == status);
            FUZZ_CHECK(outcome.frames.size() == frames);
            break;
        }
    }
    outcome.status = decoder.status();
    if (outcome.status == KTDeviceFrameDecoder::Status::PayloadTooLarge)
        FUZZ_CHECK(decoder.lastHeader().payloadSize > KTDeviceFrameDecoder::maxPayloadForType(decoder.lastHeader().type));
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint32_t state = 0x9E3779B9u ^ data[0];
    // Up to a little over two headers per chunk, zero-length chunks included.
    const auto chunked = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return std::size_t{state % 37};
    };
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    const Outcome whole = decode(stream, [&] { return stream.size(); });
    FUZZ_CHECK(decode(stream, chunked) == whole);
    FUZZ_CHECK(decode(stream, [] { return std::size_t{1}; }) == whole);
    return 0;
}
