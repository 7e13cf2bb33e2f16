/*
 * Builds the frames and channel messages that the alsa checks send, and formats what comes back
 * for the log. LoopbackClient accepts the program's connection on the loop-back port and keeps the
 * type of each frame the program answers with. startReader hands back a sequencer reader only once
 * it is ready. programServes then probes until every port of each reader has seen a whole probe.
 * After that, sendWhileStalled and resumeUntil take a reader through a stall and its recovery.
 */
#include "AlsaSupport.h"

#include "ClientMessageFixtures.h"
#include "FrameEncoding.h"
#include "UsbClientFixtures.h"

#include <algorithm>

using namespace velmora::test;

namespace realstack {

bool LoopbackClient::connected()
{
    // Only the first pending connection is taken, and later ones stay pending; readyRead adds to
    // buffer_ and passes it to takeFrames, and only the types of decoded frames are kept, in
    // arrival order, for framesOfType.
    if (!socket_ && server_.hasPendingConnections()) {
        socket_.reset(server_.nextPendingConnection());
        // Disables Nagle's delay so that small frames go out at once instead of being held back to
        // be merged.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] {
            buffer_ += socket_->readAll();
            for (const DecodedFrame& frame : takeFrames(buffer_))
                received_.append(frame.type);
        });
    }
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// Needs a socket, so call it only after connected() returned true; flush writes what it can
// without waiting, and allWritten tells when nothing is left.
void LoopbackClient::send(const QByteArray& bytes)
{
    socket_->write(bytes);
    socket_->flush();
}

QByteArray loopbackMove(int value)
{
    return encodeFrame(kRangeFrame, 0, rangePacket({{1, positionOf(value)}}));
}

QByteArray rawMidi(int status, int first, int second)
{
    QByteArray payload;
    // The app leaves out the top status bit: a note on (0x90) goes as 0x10 and a control change
    // (0xB0) as 0x30.
    payload.append(char(status - 0x80)).append(char(first)).append(char(second));
    return encodeFrame(kRawMidiFrame, 0, payload);
}

QByteArray rawMidi(const QList<QByteArray>& messages)
{
    QByteArray frames;
    // A two-byte message gets 0 as its third byte.
    for (const QByteArray& message : messages)
        frames += rawMidi(std::uint8_t(message[0]), std::uint8_t(message[1]), message.size() > 2 ? std::uint8_t(message[2]) : 0);
    return frames;
}

QByteArray loopbackDescription()
{
    return encodeFrame(kClientDescriptionFrame, 0,
                       clientDescription(usbClientRecord(QStringLiteral("2.1"), QStringLiteral("REALSTACK-LOOPBACK"))));
}

QByteArray cc(int controller, int value, int channel)
{
    // The channel fills the low nibble: cc(7, 100, 2) gives B2 07 64.
    return channelMessage(0xB0 | channel, controller, value);
}

QByteArray noteOn(int key, int velocity)
{
    return channelMessage(0x90, key, velocity);
}

QByteArray noteOff(int key)
{
    return channelMessage(0x80, key, 0);
}

bool isController(const QByteArray& message, int controller)
{
    // Masking the low nibble matches a control change on any channel; the message must be exactly
    // three bytes.
    return message.size() == 3 && (std::uint8_t(message[0]) & 0xF0) == 0xB0 && message[1] == controller;
}

QList<int> valuesOf(const QList<QByteArray>& messages, int controller)
{
    QList<int> values;
    for (const QByteArray& message : messages)
        if (isController(message, controller))
            values.append(message[2]);
    return values;
}

QString keysText(const QSet<int>& keys)
{
    QList<int> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList words;
    for (int key : sorted)
        words.append(QString::number(key));
    // An empty set prints "none" and not an empty string.
    return words.isEmpty() ? QStringLiteral("none") : words.join(' ');
}

QString firstDifference(const QList<QByteArray>& got, const QList<QByteArray>& sent)
{
    // Runs to the end of the longer list, and a missing entry counts as an empty message: got 199
    // and sent 200 gives "at 199 of 200: got nothing, sent …".
    for (qsizetype i = 0; i < std::max(got.size(), sent.size()); ++i) {
        const QByteArray mine = i < got.size() ? got[i] : QByteArray();
        const QByteArray theirs = i < sent.size() ? sent[i] : QByteArray();
        if (mine != theirs)
            return QStringLiteral("at %1 of %2: got %3, sent %4")
                .arg(i)
                .arg(sent.size())
                .arg(mine.isEmpty() ? QStringLiteral("nothing") : QString::fromLatin1(mine.toHex(' ')),
                     theirs.isEmpty() ? QStringLiteral("nothing") : QString::fromLatin1(theirs.toHex(' ')));
    }
    // An empty string means that the two lists are equal.
    return {};
}


QString queueFigures(const QString& clientName)
{
    const std::optional<InputQueue> queue = inputQueueOf(clientName);
    if (!queue)
        return QStringLiteral("(not listed)");
    return QStringLiteral("%1 of %2 in use (at most %3), %4 failures")
        .arg(queue->inUse)
        .arg(queue->size)
        .arg(queue->peak)
        .arg(queue->failures);
}

namespace {

std::unique_ptr<SequencerReader> ready(Report& report, std::unique_ptr<SequencerReader> reader, const QString& name,
                                       const QString& logName)
{
    // The failure goes into the report under the check's name, and the reader is dropped by
    // returning null.
    if (!reader->waitUntilReady(30000)) {
        report.check(name, false, QStringLiteral("a reader (%1) did not start within 30 s").arg(logName));
        return nullptr;
    }
    return reader;
}

}  // namespace

std::unique_ptr<SequencerReader> startReader(Report& report, const SequencerPort& port, const QString& name,
                                             const QString& logName, SequencerReader::Kind kind)
{
    return ready(report, std::make_unique<SequencerReader>(report, port, logName, kind), name, logName);
}

std::unique_ptr<SequencerReader> startReader(Report& report, const SequencerPort& port, const QString& name,
                                             const QString& logName, const OwnReaderOptions& options)
{
    return ready(report, std::make_unique<SequencerReader>(report, port, logName, options), name, logName);
}

bool programServes(LoopbackClient& client, const QList<SequencerReader*>& readers)
{
    constexpr int kProbeNote = 120;
    const QByteArray probeOff = channelMessage(0x80, kProbeNote, 0);
    // Marks are taken before the first probe, so that earlier messages never count as a probe.
    QList<qsizetype> marks;
    for (SequencerReader* reader : readers)
        marks.append(reader->messageMark());
    // Whether every port of every reader got a probe's note on since its mark (any probe will do,
    // however late it comes: the program played it only to readers it served); given one, that
    // probe's note on and the note off after it.
    const auto each = [&](const std::optional<QByteArray>& probeOn) {
        for (qsizetype i = 0; i < readers.size(); ++i)
            for (int port = 0; port < readers[i]->ports(); ++port) {
                const QList<QByteArray> got = readers[i]->messagesSince(marks[i], port);
                if (!probeOn) {
                    if (std::none_of(got.begin(), got.end(), [](const QByteArray& message) {
                            return std::uint8_t(message[0]) == 0x90 && std::uint8_t(message[1]) == kProbeNote;
                        }))
                        return false;
                    continue;
                }
                // The last copy of this probe is used, and its note off must come after it.
                const qsizetype on = got.lastIndexOf(*probeOn);
                if (on < 0 || got.indexOf(probeOff, on + 1) < 0)
                    return false;
            }
        return true;
    };
    // 30 attempts with a 2 s wait each, so this gives up after about a minute.
    for (int attempt = 0; attempt < 30; ++attempt) {
        // Each probe's velocity tells it from the others.
        const QByteArray probeOn = channelMessage(0x90, kProbeNote, attempt + 1);
        client.send(rawMidi(0x90, kProbeNote, attempt + 1) + rawMidi(0x80, kProbeNote, 0));
        if (!waitFor([&] { return each(std::nullopt); }, 2000))
            continue;
        // Served, each reader gets this probe too, after any earlier one: once every reader has all
        // of it, nothing of a probe comes after a mark the caller takes now (a slow reader reads its
        // note off a while after its note on).
        return waitFor([&] { return each(probeOn); }, 30000);
    }
    return false;
}

void sendWhileStalled(LoopbackClient& client, ProgramRun& program, const QByteArray& frames, double stalled)
{
    client.send(frames);
    // The && makes the program's rest wait only when every byte has left; the result is not used.
    waitFor([&] { return client.allWritten(); }, 60000) && program.waitUntilResting(500, 60000);
    // Sleeps out the rest of the stall: stalled at 10.0 s and now at 11.5 s waits 0.5 s, and a
    // stall already past 2 s waits 0.
    runEventsFor(int(std::max(0.0, kStallSeconds - (now() - stalled)) * 1000));
}

bool resumeUntil(SequencerReader& reader, qsizetype mark, const QByteArray& last)
{
    reader.resume();
    const bool arrived = reader.waitForMessage(
        mark, [&](const QByteArray& message) { return message == last; }, kResumedReaderMs);
    // Lets the reader take everything that came before returning; the result reports only whether
    // last arrived.
    reader.waitUntilQuiet(1000, 10000);
    return arrived;
}

}  // namespace realstack
