#pragma once
// Keeps each reader of a MIDI output (KTMIDIBufferedOutput) across every change of its paths: one
// line, one state and one repair whether it is moved from a direct subscription to a forwarding
// reader (Midi Through) or back, from one forwarding reader to another, or has its connection removed
// and made again (KTMIDIReaderPaths keeps the paths, each from the message it joined at).
//
// - What a path that went held back for the reader, that it did not have and no path left brings
//   (it was sent before they joined), is carried to it as it was played: its own line holds it, and it
//   goes to it directly, in order, before anything else reaches it. A forwarding reader waits for it
//   meanwhile: always for a hardware port, for a reader with a queue while it takes it (a stalled one
//   is repaired by state for the rest, after kCarryStallMicros).
// - A path that joins while the path the reader's state follows still holds for it what was sent
//   before the join passes nothing on to it until that one did (its direct path waits; a forwarding
//   reader waits as above). One further behind than what the reader had hands what it holds up to
//   there to the other readers behind it directly, so that the reader gets from it only what it has
//   not had.
// - While paths reach a reader side by side, each at its own pace (a routing made by mistake, or a
//   reader with a queue no forwarding reader waits for any more), the state of all that was sent is
//   kept for it too: where one of them goes after more than one delivered to it (or one its state
//   does not follow did), what one delivered after the other's newer may have left older values, so
//   it is brought to that state by a repair, and its paths pass on to it only what is sent from then
//   on.
// - A reader no path reaches keeps its line, collecting what it misses, and its state for
//   kKeepMicros: a path made again within kCarryGapMicros carries it all as it was played; after a
//   longer gap it is repaired by state instead. The output forgets it after kKeepMicros, or at once
//   when its port or program goes.
//
// Limitations: a reader with a queue that takes none of what is carried to it within
// kCarryStallMicros is repaired by state for the rest (a note on in it is not struck late). Where two
// paths reached a reader side by side, what they still held for it when one went reaches it by state,
// but for the notes still down that the path that went had not delivered: those are struck after the
// repair, once.
// A forwarding reader with a reader behind it that the output does not follow (past its cap) cannot
// hand what it holds to the others directly: a reader moved to it from further ahead gets that again.
//
// Nothing allocated per message; the state kept for a reader reached side by side takes a message
// handed (a few stores) while that lasts. Main thread only (the output's).

#include "KTMIDIOutputReader.h"
#include "KTMIDIReaderPaths.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class KTMIDIReaderRoutes {
public:
    using Reader = KTMIDIOutputReader;
    using ReaderID = KTMIDIOutputReader::ID;

    // How long a reader no path reaches is kept (its line and state), for a path made again: a
    // patchbay's disconnect and connect, or its connections applied again, come within it.
    static constexpr std::int64_t kKeepMicros = 3'000'000;
    // A path made again within this of the last one going carries what was missed meanwhile as it was
    // played: what a patchbay does in one pass over its connections takes far less. After a longer
    // gap (a person's), what was played meanwhile would sound late: the reader is repaired by state.
    static constexpr std::int64_t kCarryGapMicros = 200'000;
    // A forwarding reader waits for a reader with a queue behind it while that reader takes some of
    // what goes to it first within this: one that reads none of it meanwhile (stalled, or kept busy by
    // another program) holds up no one longer.
    static constexpr std::int64_t kCarryStallMicros = 50'000;

    // What the routes ask of the output.
    class Output {
    public:
        virtual Reader* reader(ReaderID id) const = 0;
        virtual const std::vector<std::unique_ptr<Reader>>& readers() const = 0;
        // The number of the newest message sent.
        virtual std::uint64_t sentCount() const = 0;
        virtual std::int64_t microseconds() const = 0;
        // The reader is not subscribed: hand() is to reach it directly.
        virtual void behindFollowed(ReaderID reader) = 0;
        // Something is to go to a reader: a drain soon (or, with paced, when due).
        virtual void drainSoon(bool paced) = 0;
        // The readers behind a forwarding reader now (KTMIDIBufferedOutput::readersBehind()).
        virtual void readersBehind(ReaderID forwarder, std::vector<KTMIDIReaderPaths::Behind>& behind, bool onlyFull) = 0;
        // A reader first seen behind forwarder is followed from now on; null where it cannot be.
        virtual Reader* followBehind(Reader& forwarder, const KTMIDIReaderPaths::Behind& behind) = 0;
        // The reader is forgotten, with what waited for it.
        virtual void forget(ReaderID id) = 0;
        // A forwarding reader passed a message on to the reader: its queue holds it, not yet known to
        // be read. Whether the reader keeps it (its queue was not lost meanwhile).
        virtual bool reachedBehind(Reader& reader) = 0;
        // The output's and a reader's names, for the log.
        virtual QString outputName() const = 0;
        virtual QString readerName(ReaderID reader) const = 0;

    protected:
        ~Output() = default;
    };

    explicit KTMIDIReaderRoutes(Output& output);

    KTMIDIReaderPaths& paths() { return paths_; }
    const KTMIDIReaderPaths& paths() const { return paths_; }

    // Follows every reader's paths as they are now (subscriptions, and the readers behind each
    // forwarding reader), and keeps each reader whose paths changed across the change; so too those
    // behind a forwarding reader that now passes on only what comes after another's.
    void refresh();

    // What goes to the reader next directly: what was carried to it, its repair, then (subscribed, its
    // direct path not waiting) its line. A forwarding reader has only its line: its state is that of
    // those behind it, each repaired on its own.
    enum class Next { nothing, carried, repair, line };
    Next next(Reader& reader);
    // A subscribed reader whose state follows a forwarding reader that still holds for it what was
    // sent before its direct path came: the direct path waits. Lets the direct path go when not.
    bool directWaits(Reader& reader) { return reader.via && reader.subscribed && viaHoldsFor(reader); }
    // Whether a forwarding reader waits for a reader behind it (above).
    bool holdsFor(const Reader& forwarder) const;
    // Whether a forwarding reader may have to wait for one (holdsFor() need be asked at all).
    bool anyWaits() const { return waits_; }
    void checkWaits();
    // Readers with a queue that took none of what was carried to them for kCarryStallMicros: the rest
    // goes to them by state.
    void carryStalled(std::int64_t now);
    // A forwarding reader took a message, numbered number (or some behind it did): part of the state
    // of those whose state follows it; another path than that one delivered to those side by side.
    void forwarded(const Reader& forwarder, std::span<const std::uint8_t> message, std::uint64_t number);
    // A forwarding reader passed a message on that a hardware port behind it could not take (its
    // device closing): each hardware port it reaches keeps it in its line, to go to it first.
    void missedBehind(const Reader& forwarder, std::span<const std::uint8_t> message, std::uint64_t tag);
    // Readers kept longer than kKeepMicros with no path are forgotten; when the next is due to be, in
    // milliseconds from now (at least 1).
    void forgetKept(std::int64_t now);
    std::optional<std::int64_t> keptDueInMs() const;

private:
    // directWaits() for a subscribed reader whose state follows a forwarding reader.
    bool viaHoldsFor(Reader& reader);
    struct Carried {
        std::uint64_t tag = 0;
        std::array<std::uint8_t, 3> bytes{};
        std::uint8_t length = 0;
    };

    void changed(std::span<const KTMIDIReaderPaths::Path> went, std::span<const ReaderID> came);
    void changed(Reader& reader, std::span<const KTMIDIReaderPaths::Path> went);
    // What the reader had everything up to, by the path its state follows, but for what still waits
    // for it in its own line.
    std::uint64_t hadUntil(const Reader& reader) const;
    // A message to carry: kept in carried_ until lineUp().
    void carry(std::span<const std::uint8_t> message, std::uint64_t tag);
    // The reader's line becomes what carried_ holds, in the order sent, each once.
    void lineUp(Reader& reader);
    // forwarder holds for ahead messages up to upTo that ahead had by another path: they go to the
    // other readers behind it directly (carried), and it passes on only what comes after them.
    void handOnAhead(Reader& forwarder, std::uint64_t upTo, Reader& ahead);
    // What was carried to a reader goes no more: it is repaired by state for it.
    static void carryByState(Reader& reader);
    // Paths reach the reader side by side from now on: what it is to be in once they are brought
    // together is kept for it, from its state and what is on its way to it after had.
    void keepTarget(Reader& reader, std::uint64_t had);
    // It is brought, by a repair, to the state of all that was sent, and its paths pass on to it only
    // what is sent from now on.
    void resetToNow(Reader& reader);

    Output& output_;
    KTMIDIReaderPaths paths_;
    // The readers behind a forwarding reader, and what a refresh changed: places made once.
    std::vector<KTMIDIReaderPaths::Behind> behind_;
    std::vector<KTMIDIReaderPaths::Path> went_;
    std::vector<ReaderID> came_;
    // A loop of forwarding readers was said in the log (again once none is left and one comes).
    bool loopSaid_ = false;
    // What is carried to a reader: places made once, grown only when paths change.
    std::vector<Carried> carried_;
    // A forwarding reader may have to wait for a reader behind it (holdsFor()).
    bool waits_ = false;
};
