#include "ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ZipUtils {

namespace {

// zlib counts in 32-bit units; larger blocks are handed over in chunks of this size.
constexpr std::size_t kMaxZlibChunk = std::size_t{1} << 30;
constexpr qsizetype kInitialOutput = 16 * 1024;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kGzipOrZlibWindowBits = 15 + 32;

bool startsWithGzipMagic(const unsigned char* bytes, std::size_t length)
{
    return length >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Feeds the next chunk of input once zlib has used up the previous one.
class ChunkedInput {
public:
    ChunkedInput(z_stream& stream, const QByteArray& data)
        : stream_(stream), bytes_(reinterpret_cast<const unsigned char*>(data.constData())),
          length_(static_cast<std::size_t>(data.size()))
    {
    }

    void refill()
    {
        if (stream_.avail_in != 0 || given_ == length_)
            return;
        const std::size_t chunk = std::min(kMaxZlibChunk, length_ - given_);
        stream_.next_in = const_cast<Bytef*>(bytes_ + given_);
        stream_.avail_in = static_cast<uInt>(chunk);
        given_ += chunk;
    }

    bool allGiven() const { return given_ == length_; }
    // Bytes zlib has not consumed yet, whether handed over or not.
    std::size_t remaining() const { return length_ - given_ + stream_.avail_in; }
    const unsigned char* next() const { return bytes_ + (length_ - remaining()); }

private:
    z_stream& stream_;
    const unsigned char* bytes_;
    std::size_t length_;
    std::size_t given_ = 0;
};

// Points zlib at the free end of the output buffer, growing it geometrically up to the limit.
// Returns false when the buffer is full and may not grow.
bool prepareOutput(z_stream& stream, QByteArray& output, std::size_t produced, std::size_t limit)
{
    if (produced == static_cast<std::size_t>(output.size())) {
        if (produced >= limit)
            return false;
        const std::size_t grown = std::min(limit, std::max<std::size_t>(produced * 2, kInitialOutput));
        output.resize(static_cast<qsizetype>(grown));
    }
    const std::size_t space = std::min(kMaxZlibChunk, static_cast<std::size_t>(output.size()) - produced);
    stream.next_out = reinterpret_cast<Bytef*>(output.data()) + produced;
    stream.avail_out = static_cast<uInt>(space);
    return true;
}

}  // namespace

std::optional<QByteArray> gzipDeflate(const QByteArray& data)
{
    if (data.isEmpty())
        return data;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    ChunkedInput input(stream, data);
    QByteArray output;
    std::size_t produced = 0;
    const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<qsizetype>::max());
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        input.refill();
        if (!prepareOutput(stream, output, produced, limit))
            break;
        const uInt space = stream.avail_out;
        result = deflate(&stream, input.allGiven() ? Z_FINISH : Z_NO_FLUSH);
        produced += space - stream.avail_out;
        if (result == Z_OK || result == Z_STREAM_END)
            continue;
        if (result == Z_BUF_ERROR && (stream.avail_out == 0 || (stream.avail_in == 0 && !input.allGiven())))
            continue;
        break;
    }
    const bool ended = deflateEnd(&stream) == Z_OK;
    if (result != Z_STREAM_END || !ended)
        return std::nullopt;
    output.truncate(static_cast<qsizetype>(produced));
    return output;
}

std::optional<QByteArray> gzipInflate(const QByteArray& data, std::size_t maxOutputSize)
{
    if (data.isEmpty())
        return data;
    z_stream stream{};
    if (inflateInit2(&stream, kGzipOrZlibWindowBits) != Z_OK)
        return std::nullopt;
    ChunkedInput input(stream, data);
    QByteArray output;
    std::size_t produced = 0;
    // One byte past the cap, so that output over it shows as a full buffer that may not grow.
    const std::size_t limit = std::min<std::size_t>(maxOutputSize, std::numeric_limits<qsizetype>::max() - 1) + 1;
    bool complete = false;
    for (;;) {
        input.refill();
        if (!prepareOutput(stream, output, produced, limit))
            break;
        const uInt space = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += space - stream.avail_out;
        if (produced > maxOutputSize)
            break;
        if (result == Z_STREAM_END) {
            if (!startsWithGzipMagic(input.next(), std::min<std::size_t>(input.remaining(), 2))) {
                complete = true;
                break;
            }
            if (inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        if (result == Z_OK)
            continue;
        // No progress: fine while more input or more space is coming, a cut-short stream otherwise.
        if (result == Z_BUF_ERROR && (stream.avail_out == 0 || (stream.avail_in == 0 && !input.allGiven())))
            continue;
        break;
    }
    const bool ended = inflateEnd(&stream) == Z_OK;
    if (!complete || !ended)
        return std::nullopt;
    output.truncate(static_cast<qsizetype>(produced));
    return output;
}

bool isGzipData(const QByteArray& data)
{
    return startsWithGzipMagic(reinterpret_cast<const unsigned char*>(data.constData()),
                               static_cast<std::size_t>(data.size()));
}

}  // namespace ZipUtils
