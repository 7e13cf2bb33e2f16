#pragma once
// A MIDI output whose messages wait, instead of being dropped, while a reader cannot take them (a
// full queue, a slow or stopped reader, a client still opening), each reader on its own. Backends
// hand one message to one reader and say whether it took it, name their readers as they come and
// go, say how much room a reader's queue has, and call drainWaiting() once a reader may take more.
//
// Each reader has a line of its own (KTMIDIWaitingMessages: in order and bounded, where a fader's
// newest value replaces its waiting one unless a message whose order matters on that channel waits
// between them). Once anything waits for a reader, every later message waits behind it for that
// reader, so a newer value never overtakes an older one; other readers are not held up by it. A
// message a reader declines (it filters that kind, or reads nothing) simply does not reach it; a
// refusal drops that message for that reader, never its line. What finds no place is dropped for
// that reader and counted; one rate-limited line says how many.
//
// Queues. Readers whose messages go into one queue of the system (the ports of one ALSA client)
// share it: its room, and its loss. A reader of Kind::queued is never handed more than the room
// its queue has: the room the system reports is counted down per message and asked again only
// when the count is used up, so a reader that reads slower than a burst waits in its line and
// loses nothing but thinned fader values. The system may still throw a queue away (another sender
// filled it). The output learns it from the system's count of the events it refused to the queue,
// whoever sent them (refusals()): one that rose by more than this output's own refusals means the
// queue is thrown away, or will be at the reader's next read; so does one counted for a queue of
// another size (the reader made its queue anew, and the count began again). The count is read at
// most every kRefusalsEveryMs, never on a send: when a drain looks at the room of a queue that holds
// messages of this output not yet known to be read (a reader that read what waited for it), and
// while nothing else looks, on a timer that runs only as long as such messages are held. Where the
// system keeps no such count, or it cannot be read any more, the output learns of an overflow only
// when the system refuses its own message (Handed::overflowed), or suspects one when it finds the
// queue full of others' messages; an overflow another program caused and the reader read away
// before this output's next message then goes unseen (the kernel tells only the reader). So it is
// for a queue whose count a read did not list, until one lists it again; a rise meanwhile is an
// overflow then, and one line says the first time a count was missing. Meanwhile its queue seen empty
// is not taken for having had everything (the overflow it may hide empties it too), so that the
// repair then covers all since the reader last had everything with its count listed; and the queue
// is looked at, on the timer, until a read lists it again. Then every
// reader of the queue first gets a repair (KTMIDICatchUp: the state it is to be in, in messages
// that do no harm to a reader that lost nothing), and only then what waits for it. Each reader's
// state is kept from its first message on; what changed since it last had everything is what a
// repair sends: its queue seen empty while no loss was suspected, and then the count read
// unchanged (where there is a count). Nothing goes before looks find that the reader read since the
// loss (handed before, it would be thrown away with the rest) and that this read is over: its queue
// empty, or its room no longer rising after it rose. Then one message of the repair goes first, the
// probe, and the rest once a read took it. A reader asleep in a read when its queue overflowed takes
// what was queued, and what comes while it copies the queue out, and loses at its next read what came
// after: the probe; by the time a read took the probe, that read began. A read can pause as it
// copies out, and take a probe that went in behind what it had yet to copy: such a probe is
// followed by a second one, once the queue is seen empty (or, for a reader that another program
// keeps busy, once two looks in a row found no read after one did), one look after the look that
// found the first taken, and the repair goes once a read took that. Limitation: a read begun before
// the loss that pauses just as it took its last event, over two looks until the second probe goes
// into the empty queue, or, where the queue is never seen empty, over the looks before both probes,
// takes both; the repair then goes into the queue its next read throws away.
//
// A reader of Kind::forwarding passes each message on to readers of its own (a kernel client such
// as Midi Through): a refusal means that some of them lost it while the others got it. It is never
// handed a message twice: it takes each at once. The readers behind it are followed each with a
// queue and a state of its own, kept from the first message that passed on to it, so each has its
// own point where it had everything. A refusal is an overflow of those whose queue is full, as is
// a rise of a queue's count; each of them is repaired directly, as above, leaving part of its room
// free for what the forwarding reader passes on meanwhile, and handing each group of the repair
// whose messages mean what they mean only together (KTMIDICatchUp::groupSize()) in one drain, so
// that nothing passes on between them. What passes on to one while its loss is pending or its probe
// unread counts as missed. One found full that was not followed (it came since) gets all of the
// forwarding reader's state, as what it had of it is not known. Those that lost nothing get nothing
// twice.
//
// A reader keeps one line, one state and one repair across every change of its paths: moved from a
// direct subscription to a forwarding reader or back, from one forwarding reader to another, its
// connection removed and made again (KTMIDIReaderRoutes). A reader that two paths reach gets every
// message once a path: a refusal through any of them is an overflow of its queue.
//
// A reader of Kind::wire is a hardware port: a wire that drains at its own speed behind a buffer of
// the system's, which throws away, without a word, what does not fit (on ALSA, the kernel's bridge to
// a rawmidi device). KTMIDIWirePacer keeps a model of each wire and says when a message may go (the
// wire busy while anything waits for it, and not far ahead); the rest waits in the reader's line, as
// for a slow reader. A message goes only when every copy of it fits the buffer; one whose copies are
// larger than the whole buffer is dropped for each reader that feeds the wire, said once; a system
// exclusive message whose copies find no room now cannot wait in a line, and is dropped for that
// reader, counted. A wire loses nothing it was handed: it is repaired only where its paths changed
// (above), and a reader past kMaxWaitingReaders gets the state it missed, as others do. A wire
// behind a forwarding reader (Midi Through, or a chain of them) is followed as the readers behind it
// are: that reader passes a message on to all of them at once, so it takes one only when every wire
// behind it does, and the rest waits in its line (those reading beside the wire get that paced stream
// too). A wire reached by several paths (directly and behind a forwarding reader, behind two, or
// through a chain that forks and joins again) counts what every path hands it, each as often as it
// reaches the wire; the paths take turns, a message each, when a drain hands what waits. Behind
// forwarding readers that pass messages round in a loop it gets every message as often as the
// system's hop limit lets it go round, which the backend counts as a path each (readersBehind()); one
// line says so. These lines hold KTMIDIOutputReader::kWireLinePlaces; beyond that (notes more than about 4 s behind the
// wire), whole notes are dropped, a note on with its note off, said once until the line is empty
// again.
//
// send() succeeds when a reader took the message now, or when there is no reader and the output
// needs none (a virtual source nobody reads); it waits (KTMIDIResult::waiting()) when it waits for
// every reader that takes it, and is reported (reportSentLater) once, when the first of them takes
// it. It fails when no reader took it and none holds it.
//
// Bounded: the first kMaxWaitingReaders readers subscribed have lines, made when a reader comes and
// dropped when it is forgotten; a further reader takes the line of the first that unsubscribes. Until
// then it gets only what it takes at once, and a repair of what it could not take once it takes
// messages again. At most kMaxWaitingReaders readers not subscribed (behind forwarding readers, or
// kept while no path reaches them) are followed; one line names each further one, which is never
// repaired until it is followed (once one of them goes). Nothing is allocated per message.
// Main thread only (send, drain, readers coming and going and the backend's wake-up all run there).

#include "KTLogRateLimiter.h"
#include "KTMIDIOutput.h"
#include "KTMIDIOutputReader.h"
#include "KTMIDIReaderRoutes.h"
#include "KTMIDIWirePacer.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class KTMIDIBufferedOutput : public KTMIDIOutput, private KTMIDIReaderRoutes::Output {
public:
    static constexpr std::size_t kMaxWaitingReaders = 16;
    // How often the system's counts of refused events are read at most. Each read asks the system
    // about every reader at once; a loss it finds is repaired that much later at most.
    static constexpr std::int64_t kRefusalsEveryMs = 50;
    ~KTMIDIBufferedOutput() override;
    KTMIDIResult send(std::span<const std::uint8_t> message) final;
    // Messages waiting now to go out, for all readers together (what they catch up on included; not
    // what is kept for a reader no path reaches).
    std::size_t waitingCount() const;
    // The readers subscribed to the output (not those behind one that passes messages on).
    std::size_t readerCount() const;

protected:
    KTMIDIBufferedOutput();

    // The backend's name for one reader (an ALSA port address, ...) and for the queue it reads from
    // (an ALSA client).
    using ReaderID = KTMIDIOutputReader::ID;
    using QueueID = std::uint32_t;
    using Kind = KTMIDIOutputReader::Kind;
    using Handed = KTMIDIOutputReader::Handed;
    enum class Progress {
        began,  // a reader began to wait
        moved,  // a drain handed something, and something still waits
        stuck,  // a drain handed nothing
        // Nothing waits, but a queue holds messages not yet known to be read: look again in about
        // kRefusalsEveryMs (unread), or later each time nothing moved since (stillUnread).
        unread,
        stillUnread,
        // Only hardware ports (directly or behind a forwarding reader) have something waiting, or one
        // sends, or a reader no path reaches is kept: look again in dueInMs().
        paced,
    };
    struct Room {
        // Messages the queue takes now, and holds at most (cost() each); for a hardware port, bytes of
        // its buffer.
        std::size_t free = 0;
        std::size_t size = 0;
        bool empty() const { return free >= size; }
    };
    // A reader behind a forwarding reader (KTMIDIReaderPaths).
    using Behind = KTMIDIReaderPaths::Behind;

    // One attempt to hand a message to one reader, without waiting.
    virtual Handed hand(ReaderID reader, std::span<const std::uint8_t> message) = 0;
    // Why the last hand() declined or refused, for a log line or a failed send's description: made
    // only when one is written, and not made anew for every message.
    virtual QString refusal() const = 0;
    // Something waits: arrange for drainWaiting() once a reader may take messages again; no later
    // than dueInMs() when that says when.
    virtual void waitForRoom(Progress progress) = 0;
    // A queue's room now. Empty: not known (the queue went, or it is none). For a hardware port, its
    // buffer's room in bytes; read only while it sends or something waits for it.
    virtual std::optional<Room> room(QueueID) { return std::nullopt; }
    // The readers behind a forwarding reader, through any forwarding readers behind it, each once, with
    // the times it reaches each (Behind::paths: once a path, and round a loop as often as the system
    // passes a message on within its hop limit); onlyFull: those whose queue has no room now, which lost
    // what it refused (no hardware port).
    void readersBehind(ReaderID, std::vector<Behind>& behind, bool /*onlyFull*/) override { behind.clear(); }
    // A reader that is not subscribed (behind a forwarding reader, or kept while no path reaches it)
    // is followed: hand() reaches it directly, until behindDone() (it is forgotten).
    void behindFollowed(ReaderID) override {}
    virtual void behindDone(ReaderID) {}
    // A queue's count of the events the system refused to it, whoever sent them, as the system keeps
    // it: it only grows, wrapping round at 2^32, but for a queue made anew (with another size).
    struct Refusals {
        std::uint32_t count = 0;
        std::size_t queueSize = 0;
    };
    // Reads the system's counts of the events it refused to each queue; false when the system keeps
    // none, or they cannot be read (then they are not asked for again).
    virtual bool readRefusals() { return false; }
    // A queue's count as last read; empty when not known (the queue went, or is none, or the read did
    // not list it).
    virtual std::optional<Refusals> refusals(QueueID) const { return std::nullopt; }
    // A monotonic clock, in microseconds.
    std::int64_t microseconds() const override;
    std::int64_t milliseconds() const { return microseconds() / 1000; }
    // How much of a queue's room a message takes.
    virtual std::size_t cost(std::span<const std::uint8_t>) const { return 1; }
    // Whether a message that no reader takes because there is none is a failure (a connection whose
    // destination went); a virtual source nobody reads takes it.
    virtual bool needsReader() const { return false; }
    // A reader's name for the log; only asked when a line is written.
    QString readerName(ReaderID reader) const override;
    // Called at the start of each send(): the backend may bring its readers up to date (addReader,
    // removeReader) when it can tell cheaply.
    virtual void followReaders() {}

    // A reader subscribed, reading from queue: a path from the output itself. One known already (behind
    // a forwarding reader, or kept) keeps its line and state; one subscribed already stays as it is.
    void addReader(ReaderID reader, QueueID queue, Kind kind);
    // A reader unsubscribed: its direct path went. It stays while another path reaches it, and is kept
    // for KTMIDIReaderRoutes::kKeepMicros while none does; a forwarding reader goes at once, with what waited for it.
    void removeReader(ReaderID reader);
    // A reader's port or program went (the backend may give its name to another): forgotten at once,
    // with what waited for it and its state.
    void forgetReader(ReaderID reader);
    // Whether a reader is subscribed.
    bool hasReader(ReaderID reader) const;
    // Follows every reader's paths as they are now (subscriptions, and readersBehind() for each
    // forwarding reader), and feeds each wire by every path to it.
    void refreshBehind();

    // Hands waiting messages over, each reader's oldest first, until that reader's queue has no
    // room left or the reader has nothing left; then waitForRoom() when something still waits. Each
    // message that goes out after send() said it waits is reported (reportSentLater), once. Also
    // looks whether what queues hold was read, and nothing lost.
    void drainWaiting();
    // The system will never take what waits: it is dropped for every reader, with why in the line.
    void dropWaiting(const QString& why);
    bool hasWaiting() const;
    // When the output is to drain next for a hardware port (something waits for it, or its room is to
    // be read), or to forget a reader kept while no path reaches it, in milliseconds from now (at
    // least 1); empty when none needs it.
    std::optional<std::int64_t> dueInMs() const;

private:
    using Reader = KTMIDIOutputReader;
    using Queue = KTMIDIOutputQueue;
    Reader* find(ReaderID reader) const;
    // What the routes ask of the output.
    Reader* reader(ReaderID id) const override { return find(id); }
    const std::vector<std::unique_ptr<Reader>>& readers() const override { return readers_; }
    std::uint64_t sentCount() const override { return sent_; }
    void drainSoon(bool paced) override { plan(paced ? Progress::paced : Progress::began); }
    QString outputName() const override { return name(); }
    Reader* followBehind(Reader& forwarder, const Behind& behind) override { return follow(forwarder, behind, false); }
    void forget(ReaderID id) override
    {
        dropReader(id);
        feedWires();
    }
    bool reachedBehind(Reader& reader) override;
    // The queue's bookkeeping speaks of rooms and counts as the backends give them.
    friend struct KTMIDIOutputQueue;
    // waitForRoom(), and a drain is planned.
    void plan(Progress progress);
    // dueInMs() for the hardware ports alone.
    std::optional<std::int64_t> wireDueInMs() const;
    enum class Cause {
        refused,  // the system refused this output's message
        counted,  // the system's count of refused events rose by more than this output's own
        suspected,  // full of others' messages, where there is no count
    };
    // Whether queue has room for a message of this cost, asking the system when the count is used up.
    bool hasRoom(Queue& queue, std::size_t messageCost);
    // hand(), but a hardware port that refused a message keeps what it holds (it is full for now).
    Handed handTo(Reader& reader, std::span<const std::uint8_t> message);
    // Hands a message to a forwarding reader, which passes it on at once: taken, also where some of
    // the readers behind it refused it (those are caught up); never handed twice.
    Handed passOn(Reader& forwarder, std::span<const std::uint8_t> message, std::uint64_t number);
    // Whether what is handed to reader goes onto wires (a hardware port, or a forwarding reader with
    // hardware ports behind it).
    bool paced(const Reader& reader) const;
    // A message whose copies on a hardware port are larger than its whole buffer: never goes to what
    // feeds it (said once a port).
    void tooLargeForWire(const KTMIDIWirePacer::TooLarge& large, std::size_t messageBytes);
    void counted(Queue& queue, const std::optional<Room>& room, std::size_t handed);
    // The reader took a message it was sent, numbered number (not one of its repair).
    void took(Reader& reader, std::span<const std::uint8_t> message, std::uint64_t number);
    // A message the reader could not take now: it waits, or is dropped for it.
    bool keep(Reader& reader, std::span<const std::uint8_t> message, std::uint64_t tag);
    // queue took a message of this output: it is not known to be read until a look says so.
    void unread(Queue& queue);
    // Reads the counts of refused events when the last read is kRefusalsEveryMs old (or now); a rise
    // is an overflow. Whether they were read.
    bool readRefusalsIfDue(bool now = false);
    // The system said how much room queue has now; counts: the counts were read after that.
    void looked(Queue& queue, const Room& room, bool counts);
    // The system threw the queue away, or may have.
    void overflowed(Queue& queue, Cause cause);
    // A forwarding reader refused a message: the readers behind it that lost it are caught up.
    void overflowedBehind(Reader& forwarder);
    // Follows a reader behind forwarder; takesState: what it had is not known.
    Reader* follow(Reader& forwarder, const Behind& behind, bool takesState);
    Queue& queueOf(QueueID id, Kind kind);
    void dropReader(ReaderID reader);
    // The line of the first reader subscribed without one goes to it, once one gave its place up.
    void passLineOn();
    // Hands what waits for the readers of one queue, as the look now found it; whether something went.
    bool drain(Queue& queue, const std::optional<Room>& now, QString& refused);
    // The same for the hardware ports and forwarding readers, by the model of the wires they feed.
    bool drainPaced(std::int64_t now, QString& refused);
    // Hands the first of what goes to reader next when its wires take it; whether one went (or was
    // dropped for it); counts what went in handed.
    bool drainPacedOne(Reader& reader, std::int64_t now, QString& refused, std::size_t& handed);
    // Tells the wire's model who feeds each wire now, from what refreshBehind() found.
    void feedWires();
    // A message waiting since send() said so went out: reported, once.
    void reportLater(std::uint64_t tag, std::span<const std::uint8_t> message);
    // Hands what goes to reader next within budget; counts what went in handed.
    void drain(Reader& reader, std::size_t& budget, QString& refused, std::size_t& handed);
    void giveLine(Reader& reader);
    void logDropped(const QString& why);

    KTMIDIWirePacer pacer_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::vector<std::unique_ptr<Queue>> queues_;
    // Every reader's paths, and how each is kept across their changes.
    KTMIDIReaderRoutes routes_{*this};
    // readersBehind()'s answer, and the wire's model's feeders: places made once, grown only when
    // readers or paths change.
    std::vector<Behind> behind_;
    std::vector<KTMIDIWirePacer::Feeder> feeders_;
    // Readers behind forwarding readers that are listed and not followed (past kMaxWaitingReaders),
    // each named once in the log.
    std::vector<ReaderID> unfollowed_;
    // Numbers every send(); a waiting message carries its number and whether it is to be reported.
    std::uint64_t sent_ = 0;
    // Whether the system keeps counts of refused events (not known before the first read), and when
    // they were read last.
    enum class Counts { unknown, kept, none };
    Counts counts_ = Counts::unknown;
    std::optional<std::int64_t> countsReadAt_;
    // A read that did not list a queue's count was logged (once).
    bool unlistedLogged_ = false;
    // A drain is planned (waitForRoom() was called, and the drain has not run yet), or runs.
    bool planned_ = false;
    std::uint64_t lastReported_ = 0;
    KTLogRateLimiter dropLimiter_;
    KTLogRateLimiter overflowLimiter_;
};
