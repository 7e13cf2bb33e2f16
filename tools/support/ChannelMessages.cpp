/*
 * Filters raw MIDI messages down to note ons and offs, keeping their order.
 */
#include "ChannelMessages.h"

#include <cstdint>

namespace velmora::test {

bool isNoteEvent(const QByteArray& message)
{
    // The 0xE0 mask lets statuses 0x80 to 0x9F pass on any channel: 0x93 & 0xE0 = 0x80, while 0xB0
    // gives 0xA0.
    return message.size() == 3 && (std::uint8_t(message[0]) & 0xE0) == 0x80;
}

QList<QByteArray> noteEvents(const QList<QByteArray>& messages)
{
    QList<QByteArray> notes;
    for (const QByteArray& message : messages)
        if (isNoteEvent(message))
            notes.append(message);
    return notes;
}

}  // namespace velmora::test
