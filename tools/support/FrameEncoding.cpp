/*
 * Writes frames as a 16-byte big-endian header followed by the payload, and splits a growing byte
 * stream back into frames.
 */
#include "FrameEncoding.h"

#include <QtEndian>

namespace velmora::test {

QByteArray encodeFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload, std::uint32_t version)
{
    QByteArray frame(16, Qt::Uninitialized);
    const std::uint32_t header[] = {version, type, tag, static_cast<std::uint32_t>(payload.size())};
    for (int i = 0; i < 4; ++i)
        qToBigEndian(header[i], frame.data() + 4 * i);
    return frame + payload;
}

QList<DecodedFrame> takeFrames(QByteArray& buffer)
{
    constexpr qsizetype kHeaderSize = 16;
    QList<DecodedFrame> frames;
    qsizetype offset = 0;
    while (buffer.size() - offset >= kHeaderSize) {
        const char* header = buffer.constData() + offset;
        // The size sits at offset 12. A frame is taken only when its whole payload is buffered;
        // otherwise the loop stops and waits for more bytes.
        const auto size = qFromBigEndian<std::uint32_t>(header + 12);
        if (static_cast<quint64>(buffer.size() - offset - kHeaderSize) < size)
            break;
        // The version at offset 0 is not read back; type and tag come from offsets 4 and 8.
        frames.append({qFromBigEndian<std::uint32_t>(header + 4), qFromBigEndian<std::uint32_t>(header + 8),
                       buffer.mid(offset + kHeaderSize, size)});
        offset += kHeaderSize + size;
    }
    buffer.remove(0, offset);
    return frames;
}

}  // namespace velmora::test
