#pragma once
// What the alsa part's checks share: the client app's side of the loop-back channel (which also
// sends raw MIDI for the checks with several readers), readers of the program's port and waiting
// until the program serves them.

#include "ChannelMessages.h"
#include "RealStack.h"
#include "Sequencer.h"
#include "SynthesizerState.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <memory>

namespace realstack {

// The program connects out to this port every 2 s while no client is there.
constexpr quint16 kLoopbackPort = 4699;
// A reader that resumes gets the newest value within this time; the program has it already then,
// so this only allows for a slow, loaded machine. (Lost, it never comes without a further move.)
constexpr int kResumedReaderMs = 20000;
// How long the reader stalls at least, with the program done taking the flood.
constexpr double kStallSeconds = 2.0;
// The several-readers checks move a controller of their own (a fader), so that the values of
// controller 7 keep telling the other checks' story.
constexpr int kFader = 16;
// Controller values that fill a stalled reader's queue (200 events) twice over.
constexpr int kQueueFillers = 400;

// The client app's side of the loop-back channel: the program connects, this side sends frames and
// reads what the program answers.
class LoopbackClient {
public:
    bool listen() { return server_.listen(QHostAddress::LocalHost, kLoopbackPort); }
    bool connected();
    void send(const QByteArray& bytes);
    bool allWritten() const { return socket_->bytesToWrite() == 0; }
    qsizetype framesOfType(std::uint32_t type) const { return received_.count(type); }

private:
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
    QList<std::uint32_t> received_;
};

QByteArray loopbackMove(int value);
// A raw MIDI frame (106): the status byte less 0x80, then the two data bytes, as the app writes it.
QByteArray rawMidi(int status, int first, int second = 0);
// The frames that play these channel messages, one frame each.
QByteArray rawMidi(const QList<QByteArray>& messages);

// The client's description (frame 111), which the program answers with its own (frame 110).
QByteArray loopbackDescription();

// Channel messages on channel 0 unless said: a control change, a note on, a note off.
QByteArray cc(int controller, int value, int channel = 0);
QByteArray noteOn(int key, int velocity = 100);
QByteArray noteOff(int key);

using velmora::test::isNoteEvent;
using velmora::test::noteEvents;
bool isController(const QByteArray& message, int controller);
// The values of a controller among messages, in their order.
QList<int> valuesOf(const QList<QByteArray>& messages, int controller);
// Whether values all occur in of, in its order (values may be thinned out, never reordered).
using velmora::test::isSubsequence;
// Keys in rising order, "none" for none: "60 64 67".
QString keysText(const QSet<int>& keys);
// Where two lists of messages part: "at 12 of 200: got 90 3c 64, sent 80 3c 00"; "" where they do not.
QString firstDifference(const QList<QByteArray>& got, const QList<QByteArray>& sent);

// A client's input queue in /proc/asound/seq/clients, for the log: the events waiting for it, and
// those the sequencer could not give it.
QString queueFigures(const QString& clientName);

// A reader of a port of its own, subscribed and reading; null (the check failed) when it does not
// start.
std::unique_ptr<SequencerReader> startReader(Report& report, const SequencerPort& port, const QString& name,
                                             const QString& logName, SequencerReader::Kind kind = SequencerReader::Kind::aseqdump);
std::unique_ptr<SequencerReader> startReader(Report& report, const SequencerPort& port, const QString& name,
                                             const QString& logName, const OwnReaderOptions& options);

// Whether the program serves these readers yet (every port of each): it learns of a reader that
// subscribed from the sequencer's announcements, a moment later. A probe (a short note of its own,
// which a reader that takes only notes gets too) is played every 2 s until each got one, for at
// most a minute; then it waits until each has all of the last probe (its note off too), so that
// nothing of a probe arrives after a mark the caller takes next.
bool programServes(LoopbackClient& client, const QList<SequencerReader*>& readers);

// Sends frames and lets the program take all of them; a stalled reader then stays stalled for at
// least kStallSeconds since stalled.
void sendWhileStalled(LoopbackClient& client, ProgramRun& program, const QByteArray& frames, double stalled);
// Continues a stalled reader; whether last reached it (after mark) within kResumedReaderMs, once it
// has read all that came.
bool resumeUntil(SequencerReader& reader, qsizetype mark, const QByteArray& last);

// The checks with readers of their own that ask what the program promises when a reader cannot keep
// up or its queue overflows (AlsaReaderChecks.cpp): slower than a burst, overflowed by another
// sender while stopped or asleep in read(), behind Midi Through, with two ports, past the 16th.
void readersThatFallBehind(Report& report, LoopbackClient& client, const SequencerPort& port, ProgramRun& program);

// The program beside a hardware MIDI port whose wire drains at DIN speed (AlsaWireChecks.cpp): a run
// of its own, its port connected to the port of a 16550 UART the checks load the driver of, as a
// user connects an interface, and played faster than the wire drains.
void hardwareMidiPort(Report& report, const Setup& setup);

}  // namespace realstack
