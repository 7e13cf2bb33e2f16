#pragma once
// A flood of control changes for an output whose reader falls behind, and what the reader must end
// with once it has caught up: the last value of every control, the note-off, and never an older
// value of a control after a newer one.

#include <QByteArray>
#include <QList>

namespace velmora::test {

// A note-on (90 3C 64), then values 0 to 127 of controllers 16 to 31 on channel 1 taking turns, then
// the note-off (80 3C 00).
QList<QByteArray> controllerFlood();
// Whether messages end the flood: every controller's last value is 127, and the note-off came.
bool endsControllerFlood(const QList<QByteArray>& messages);
// GoogleTest failures for each control change whose value is not above the one before it.
void expectControllerValuesRise(const QList<QByteArray>& messages);

}  // namespace velmora::test
