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

}  // namespace velmora::test
