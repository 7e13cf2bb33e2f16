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
// Whether part is what is left of of once some of it is taken out: its elements, in its order.
template <class T>
bool isSubsequence(const QList<T>& part, const QList<T>& of)
{
    qsizetype at = 0;
    for (const T& each : of)
        if (at < part.size() && part[at] == each)
            ++at;
    return at == part.size();
}

}  // namespace velmora::test
