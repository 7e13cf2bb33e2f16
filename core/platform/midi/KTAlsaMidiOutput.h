#pragma once
// A MIDI output on the ALSA sequencer, driven through alsa-lib itself: a sequencer client of its own
// with one readable port, either published for other programs to subscribe to (a virtual source) or
// subscribed to one other program's input port (a connection).
//
// Each reader on its own. The port's readers are its subscribers, and every event goes to each of
// them separately, straight to the kernel (no library buffer), so a refusal is seen per reader and
// per message. Sent to all subscribers at once, one reader that stalls would hold the rest up: the
// kernel refuses the event when any reader is full while the others take it, without saying who.
// Here a reader that is full, slow, stopped or gone holds up no one: what it cannot take waits for
// it alone (KTMIDIBufferedOutput), and a reader that filters a kind of event, or reads none, simply
// does not get it. The list of readers follows the sequencer's announcements of subscriptions and
// of clients and ports that go (a hidden port of this client listens to them): the main loop reads
// them when it can, and every 64th send looks for them, so that a reader that subscribes or leaves
// in the middle of a burst is followed within that many messages. A reader that asked
// for time stamps from a queue when it subscribed gets them as the kernel would give them, but
// marked as sent directly (the kernel names the queue only for events it delivers to subscribers).
//
// After an overflow. The kernel refuses an event when a reader's input queue is full, and then
// throws that reader's whole queue away at its next read. So a refusal means that the reader lost
// what it had not read yet: of the messages last handed to it, as many as its queue holds (the
// kernel says how many). Once it reads again it first gets the note offs, controller values,
// program changes and bends it may have lost (KTMIDICatchUp), then what waited for it. Nothing tells
// a sender that a reader read: while something waits, a timer tries again (see the .cpp), and each
// try hands no more than the kernel says the reader's queue takes now, so a catch-up never
// overflows it again.
//
// Thread: the main thread only. Nothing here runs on a thread of its own; the sequencer is a kernel
// device, so opening, sending and closing never wait on another program.

#include "KTMIDIBufferedOutput.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QSocketNotifier;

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
    // KTLinuxMidiClient lists destinations), to the published port; the output is then known by that
    // name.
    KTMIDIResult connectTo(const QString& destinationDisplayName);

    QString name() const override { return name_; }
    std::int32_t uniqueID() const override { return uniqueID_; }

protected:
    Handed hand(ReaderID reader, std::span<const std::uint8_t> message) override;
    QString refusal() const override;
    void waitForRoom(Progress progress) override;
    std::optional<std::size_t> room(ReaderID reader) override;
    std::size_t lostAtMost(ReaderID reader) override;
    QString readerName(ReaderID reader) const override;
    void followReaders() override;

private:
    struct Sequencer;
    explicit KTAlsaMidiOutput(std::unique_ptr<Sequencer> sequencer);
    // Follows subscriptions from now on; false when the sequencer will not announce them.
    bool listenForReaders();
    // Reads the sequencer's announcements; the list of readers is made anew when one came.
    void readAnnouncements();
    void refreshReaders();

    std::unique_ptr<Sequencer> sequencer_;
    std::unique_ptr<QSocketNotifier> announcements_;
    unsigned int sendsSinceLook_ = 0;
    QString name_;
    std::int32_t uniqueID_ = 0;
    QTimer retry_;
    int retryMs_;
};
