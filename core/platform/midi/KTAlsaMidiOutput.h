#pragma once
// A MIDI output on the ALSA sequencer, driven through alsa-lib itself: a sequencer client of its own
// with one readable port, either published for other programs to subscribe to (a virtual source) or
// subscribed to one other program's input port (a connection).
//
// Not through RtMidi: RtMidi opens the sequencer non-blocking, puts events into alsa-lib's own
// output buffer and ignores a drain that fails. When a reader stalls, the kernel refuses events
// once the reader's input pool is full; they then sat in that buffer, unseen, and went out only
// with the next send, behind a burst of stale values, while nothing waited here and nothing tried
// again. Here every event goes to the kernel at once (no library buffer), so a refusal is seen per
// message: the message waits in the output (KTMIDIBufferedOutput, which thins a control's values
// and keeps order) and goes out when the reader has room again.
// Limitation: an event goes to every subscriber at once. When one subscriber's pool is full and
// another's is not, the kernel delivers it to the other and still refuses it, without saying who took
// it: that subscriber gets the message again when it goes out later.
//
// Thread: the main thread only. Nothing here runs on a thread of its own; the sequencer is a kernel
// device, so opening, sending and closing never wait on another program.

#include "KTMIDIBufferedOutput.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class KTAlsaMidiOutput : public KTMIDIBufferedOutput {
public:
    // Opens a sequencer client named clientName, with no port yet. Null, with why, when the
    // sequencer cannot be opened.
    static std::unique_ptr<KTAlsaMidiOutput> open(const QString& clientName, QString* why);
    // Closes the client: its port and subscriptions go with it.
    ~KTAlsaMidiOutput() override;
    KTAlsaMidiOutput(const KTAlsaMidiOutput&) = delete;
    KTAlsaMidiOutput& operator=(const KTAlsaMidiOutput&) = delete;

    // Creates the output port, readable and subscribable by other programs, named portName; the
    // output then carries name and ID.
    KTMIDIResult publish(const QString& portName, std::int32_t uniqueID);
    // Subscribes another program's input port, as the system shows it ("client:port", the way
    // KTRtMidiClient lists destinations), to the published port; the output is then known by that
    // name.
    KTMIDIResult connectTo(const QString& destinationDisplayName);

    QString name() const override { return name_; }
    std::int32_t uniqueID() const override { return uniqueID_; }

protected:
    Handed hand(std::span<const std::uint8_t> message, QString* why) override;
    void waitForRoom() override;

private:
    struct Sequencer;
    explicit KTAlsaMidiOutput(std::unique_ptr<Sequencer> sequencer);

    std::unique_ptr<Sequencer> sequencer_;
    QString name_;
    std::int32_t uniqueID_ = 0;
    QTimer retry_;
    int retryMs_;
};
