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
// in the middle of a burst is followed within that many messages. Those announced gone are let go
// before the readers listed then are taken in: the kernel gives a new client the lowest number free,
// so a program that opens and subscribes as another reader leaves may have its address, and it
// starts with nothing that waited for the other; a retry of what waits (below) reads the
// announcements first, for the same reason. A reader that asked for time stamps from a queue when it
// subscribed gets them as the kernel would give them, but marked as sent directly (the kernel names
// the queue only for events it delivers to subscribers).
//
// Room and overflow. The kernel keeps one input queue per reading client (shared by its ports) and
// says how much room it has; a reader is never handed more than that (KTMIDIBufferedOutput counts
// it down), so one that reads slower than a burst waits here instead of overflowing. When a queue
// overflows all the same (another program filled it), the kernel refuses the event and throws the
// client's whole queue away at its next read: its readers are then brought back to the state they
// are to be in (KTMIDICatchUp) before what waited. The kernel tells a refusal only to the program it
// refused, but counts each in the reader's queue, whoever sent the event (KTAlsaRefusals, which no
// other program's name can mislead about a reader listed before it): a count that rose is an
// overflow this output did not cause. Nothing tells a sender that a reader read:
// while something waits, or the readers' queues hold messages not yet known to be read, a timer
// looks at the room and the counts again (see the .cpp). Where the counts cannot be read (no
// /proc/asound), an overflow another program caused, which the reader read away before this output's
// next event, goes unseen: the kernel tells only the reader.
//
// A kernel client (Midi Through, ...) has no queue: it passes each event on to its own readers and
// gives their refusals back, after the others took the event. It is handed each message once; the
// readers behind it are followed (through further kernel clients that pass events on, as a chain of
// them does, path by path: a reader two paths reach gets each event twice), and those whose queue is
// full when it refuses, or whose count rose, are repaired directly. Kernel clients that read each
// other pass each event round until the kernel's hop limit, which it then reports as a refusal
// (-EMLINK) although every reader got the event: that is taken for taken. The paths are walked as
// the kernel passes an event, within that limit, so a reader behind a loop is counted as often as it
// gets each event (three times behind two Midi Through ports that read each other).
//
// A hardware port (a card's kernel client that writes each event into a rawmidi device's output
// buffer: a USB-MIDI interface's socket, a serial MIDI port) has no queue either, and forwards to no
// one: its wire drains the buffer at 31,250 baud, and the kernel drops, without telling the sender,
// an event that does not fit ("MIDI output buffer overrun" in the kernel's log). It is fed at its
// wire's speed (KTMIDIBufferedOutput, Kind::wire; KTMIDIWirePacer), directly or behind kernel clients
// that pass events on (then those are fed at the pace of the slowest wire behind them); while it
// sends or something waits for it, the buffer's room in /proc/asound/cardC/midiD (KTAlsaRawMidiRoom)
// bounds it too.
//
// A connection follows its destination: when that port goes and comes back (its program restarts),
// it is connected again; meanwhile a message reaches no one, and send() says so.
//
// Thread: the main thread only. Nothing here runs on a thread of its own; the sequencer is a kernel
// device, so opening, sending and closing never wait on another program.

#include "KTAlsaRefusals.h"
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
    std::optional<Room> room(QueueID queue) override;
    void readersBehind(ReaderID forwarder, std::vector<Behind>& behind, bool onlyFull) override;
    void behindFollowed(ReaderID reader) override;
    void behindDone(ReaderID reader) override;
    bool readRefusals() override;
    std::optional<Refusals> refusals(QueueID queue) const override;
    std::size_t cost(std::span<const std::uint8_t> message) const override;
    bool needsReader() const override { return !destination_.isEmpty(); }
    QString readerName(ReaderID reader) const override;
    void followReaders() override;

private:
    struct Sequencer;
    explicit KTAlsaMidiOutput(std::unique_ptr<Sequencer> sequencer);
    // Follows subscriptions from now on; false when the sequencer will not announce them.
    bool listenForReaders();
    // Reads the announcements when there are any.
    void lookForAnnouncements();
    // Reads the sequencer's announcements; the list of readers is made anew when one came, without
    // those announced gone.
    void readAnnouncements();
    // mayReconnect: a connection whose destination went is connected again when it is back.
    void refreshReaders(bool mayReconnect = true);
    // Subscribes the connection's destination again, when it is listed.
    void reconnect();

    std::unique_ptr<Sequencer> sequencer_;
    KTAlsaRefusals refusals_;
    std::unique_ptr<QSocketNotifier> announcements_;
    unsigned int sendsSinceLook_ = 0;
    QString name_;
    // A connection's destination, as the system shows it; empty for a virtual source.
    QString destination_;
    // The refusal text, made again only when its reason changes.
    mutable int refusalError_ = 0;
    mutable QString refusalText_;
    std::int32_t uniqueID_ = 0;
    QTimer retry_;
    int retryMs_;
};
