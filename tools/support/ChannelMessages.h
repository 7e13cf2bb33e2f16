#pragma once
// Looking at MIDI channel messages as the tests and checks read them back: status byte with the
// channel, then the data bytes.

#include <QByteArray>
#include <QList>

namespace velmora::test {

// A note on or note off, whole.
bool isNoteEvent(const QByteArray& message);
// The note ons and offs among messages, in their order.
QList<QByteArray> noteEvents(const QList<QByteArray>& messages);

}  // namespace velmora::test
