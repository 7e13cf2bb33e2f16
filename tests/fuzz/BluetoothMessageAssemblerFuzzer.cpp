// The joining of Bluetooth LE notifications into messages, against a plain model: join the
// notifications, a notification ending in "||" ends the message; a message that grows past the
// limit is dropped with the rest of its notifications up to its marker.
//
// Input: notifications, each one byte (its length) followed by that many bytes (fewer at the end of
// the input). The limit is small, so that drops happen.

#include "FuzzSupport.h"
#include "KTBluetoothMessageAssembler.h"

#include <QByteArrayList>

#include <algorithm>
#include <utility>

using namespace velmora::fuzz;

namespace {

constexpr std::size_t kLimit = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KTBluetoothMessageAssembler assembler(kLimit);
    QByteArrayList heard;
    QByteArrayList expected;
    QByteArray modelMessage;
    bool modelDropping = false;
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t length = std::min<std::size_t>(data[offset], size - offset - 1);
        const QByteArrayView notification(reinterpret_cast<const char*>(data + offset + 1), static_cast<qsizetype>(length));
        offset += 1 + length;

        assembler.feed(notification, [&](QByteArrayView message) {
            FUZZ_CHECK(static_cast<std::size_t>(message.size()) <= kLimit);
            heard << message.toByteArray();
        });

        const bool ends = notification.endsWith("||");
        const QByteArrayView body = ends ? notification.chopped(2) : notification;
        if (modelDropping) {
            modelDropping = !ends;
            continue;
        }
        if (static_cast<std::size_t>(modelMessage.size() + body.size()) > kLimit) {
            modelMessage.clear();
            modelDropping = !ends;
            continue;
        }
        modelMessage += body;
        if (ends)
            expected << std::exchange(modelMessage, QByteArray());
    }
    FUZZ_CHECK(heard == expected);
    FUZZ_CHECK(assembler.buffer() == modelMessage);
    return 0;
}
