#pragma once
// One reader of a MIDI output that serves each reader on its own (KTMIDIBufferedOutput): what waits
// for it, the state it is to be in and its repair, and where its paths stand (KTMIDIReaderRoutes).
// Plain data with a few questions; the output owns every reader. Main thread only.

#include "KTMIDICatchUp.h"
#include "KTMIDIWaitingMessages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// The queue of the system a reader reads from (shared by the readers of one ALSA client): the
// output's own.
struct KTMIDIOutputQueue;

struct KTMIDIOutputReader {
    // The backend's name for a reader (an ALSA port address, ...).
    using ID = std::uint32_t;
    enum class Kind {
        plain,  // nothing ever throws its messages away, and its room is not known (a JACK ring)
        queued,  // a queue of the system with a known room, thrown away after an overflow
        forwarding,  // passes messages on to readers of its own, which may overflow
        wire,  // a hardware port: drains at a wire's speed, and drops what does not fit without a word
    };
    enum class Handed {
        taken,  // the reader took it
        full,  // the reader cannot take it now, but will; what it holds stays
        overflowed,  // as full, and the messages the reader had not read yet are thrown away (forwarding: some of
        // the readers behind it took it, others lost it)
        declined,  // the reader does not take this kind of message, or reads none: it never gets it
        refused,  // the system will never take it for this reader
        // A forwarding reader: the readers behind it took it but a hardware port, whose device is
        // closing as its last connection goes (the system takes nothing for it until that is done).
        // A hardware port: it cannot take it until its device is opened again (what waits stays).
        closing,
    };

    // The ordered places of a hardware port's line (and of a forwarding reader's, as one may come
    // behind it): 6,144 for messages other than note offs, about 4 s of notes on a DIN wire where
    // running status leaves two bytes a note (6 s at three), beside the note offs' own.
    static constexpr std::size_t kWireLinePlaces = 8192;
    // A line for a reader of this kind.
    static std::unique_ptr<KTMIDIWaitingMessages> lineFor(Kind kind)
    {
        return std::make_unique<KTMIDIWaitingMessages>(
            kind == Kind::wire || kind == Kind::forwarding ? kWireLinePlaces : KTMIDIWaitingMessages::kOrderedPlaces);
    }

    // Whether a path reaches it: its subscription, or a forwarding reader its state follows (there is
    // one whenever a forwarding reader reaches a reader that is not subscribed).
    bool reached() const { return subscribed || via; }
    // Whether a drain has something to hand it.
    bool backlog() const { return reached() && (lineWaits() || (catchUp && !catchUp->empty()) || repairFrom); }
    bool lineWaits() const { return waiting && !waiting->empty(); }
    // The number of the oldest message in its line; only when lineWaits().
    std::uint64_t lineFront() const { return waiting->frontTag() >> 1; }
    // Whether what was carried to it (from paths that went) still waits.
    bool carrying() const { return lineWaits() && lineFront() <= carryUntil; }
    // Whether a repair by state of all it had is not to begin (its paths reached it side by side).
    bool keepsChanges() const { return overlapped || repairFrom; }
    std::uint64_t dropped() const { return droppedWithoutLine + (waiting ? waiting->dropped() : 0); }

    ID id = 0;
    Kind kind = Kind::plain;
    KTMIDIOutputQueue* queue = nullptr;
    // It is subscribed to the output: a path from the output itself, which joined at directJoined.
    bool subscribed = false;
    std::uint64_t directJoined = 0;
    // The forwarding reader whose passes its state follows: while it is not subscribed, and while its
    // direct path waits for what that one still holds for it.
    KTMIDIOutputReader* via = nullptr;
    // Of the first readers subscribed (KTMIDIBufferedOutput::kMaxWaitingReaders): its line holds what
    // waits for it.
    bool lined = false;
    // Its line dropped messages, said in the log: a paced one says no more until its line is empty.
    bool dropsSaid = false;
    // A forwarding reader: the number of the newest message it passed on; it is going, and lists no
    // one any more. Another reader: the number of the newest message handed to it directly.
    std::uint64_t passed = 0;
    bool leaving = false;
    // Messages in its line numbered up to this were carried to it from paths that went: they go first;
    // when some of them last went (or were carried), in µs.
    std::uint64_t carryUntil = 0;
    std::int64_t carryMovedAt = 0;
    // Paths reached it side by side; and, once what was carried went, the source whose state it is to
    // be repaired to (KTMIDIReaderPaths::kDirect: its own).
    bool overlapped = false;
    std::optional<ID> repairFrom;
    // While paths reach it side by side: the state of all that was sent, as it is to be once they are
    // brought together; whether that is to be done (once a path reaches it); and whether a path other
    // than the one its state follows delivered to it since.
    std::unique_ptr<KTMIDICatchUp> target;
    bool resetPending = false;
    bool mixed = false;
    // No path reaches it since then (µs), after the message numbered keptFrom: its line collects what
    // it misses, until it is forgotten. Reached again after a longer gap than a patchbay's: what it
    // missed, up to gapUntil, is brought back by state once what came before it went.
    std::optional<std::int64_t> keptSince;
    std::uint64_t keptFrom = 0;
    std::uint64_t gapUntil = 0;
    std::unique_ptr<KTMIDIWaitingMessages> waiting;
    // Unless nothing throws its messages away: the state it is to be in, and its repair (for a
    // forwarding one, the state of those behind it). Kept from its first message on, line or not.
    std::unique_ptr<KTMIDICatchUp> catchUp;
    // What the current send() did for it, and whether the message is the first to wait for it.
    Handed handed = Handed::taken;
    bool begins = false;
    std::uint64_t droppedWithoutLine = 0;
    std::uint64_t droppedLogged = 0;
};
