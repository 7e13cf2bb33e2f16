#pragma once
// Every path by which a MIDI output's messages reach each of its readers: directly (the reader is
// subscribed to the output's own port) and through forwarding readers (kernel clients such as Midi
// Through, which pass each message on to readers of their own). Each path carries the number of the
// message it joined at: what its source had passed on before never reached the reader that way, and
// for a direct path, what was sent before it came.
//
// Each listing replaces the last whole: who is subscribed, and what every forwarding reader lists,
// is taken first, and only then compared with the paths known, so a reader that moved in what the
// backend read at once (from one forwarding reader to another, from one to a direct subscription,
// or back) is found where it is now, whichever the backend lists first. A refresh tells which paths
// went and to which readers paths came; the output (KTMIDIBufferedOutput) keeps each reader's line,
// state and repair across them. It also says who feeds each wire (a hardware port), and how often.
//
// I/O-free; nothing allocated but when readers or their paths change. Main thread only (the output's).

#include "KTMIDIWirePacer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class KTMIDIReaderPaths {
public:
    // The output's names for its readers, and for the queues they read from.
    using ReaderID = std::uint32_t;
    using QueueID = std::uint32_t;
    // The source of a direct path: the output's own port (no reader has this name).
    static constexpr ReaderID kDirect = 0xFFFFFFFE;

    // A reader behind a forwarding reader, which the backend can hand messages to directly; or a
    // hardware port behind it (wire), which it reaches only through that reader. paths: how many times
    // the forwarding reader passes it every message (once a path through a chain that forks and joins
    // again, and as often as a loop on the way passes it round within the system's hop limit); looped:
    // the kernel clients on the way pass messages round in a loop.
    struct Behind {
        ReaderID reader = 0;
        QueueID queue = 0;
        bool wire = false;
        unsigned int paths = 1;
        bool looped = false;
    };
    // A listed reader, and the forwarding reader that lists it.
    struct Listed {
        ReaderID forwarder = 0;
        Behind behind;
    };
    // A path to a reader from a source (a forwarding reader, or kDirect), and the message it joined at.
    struct Path {
        ReaderID reader = 0;
        ReaderID source = 0;
        std::uint64_t joined = 0;
    };

    KTMIDIReaderPaths();

    // A new listing, replacing the last one once refresh() runs: each reader subscribed to the output
    // itself, and what each forwarding reader reaches now, each with the number of the newest message
    // its source passed on (where a path that comes joins).
    void beginListing();
    void listDirect(ReaderID reader, std::uint64_t sent);
    void list(ReaderID forwarder, std::uint64_t passed, std::span<const Behind> behind);
    std::span<const Listed> listed() const { return listed_; }
    bool isListed(ReaderID reader) const;

    // Brings the paths to the listing: went holds each path that went (then forgotten), came each
    // reader a path came to (once; a reader never seen before among them).
    void refresh(std::vector<Path>& went, std::vector<ReaderID>& came);
    // A path the backend found between listings (a reader behind a forwarding reader that refused a
    // message), joined at passed; nothing when it is known.
    void follow(ReaderID reader, ReaderID source, std::uint64_t passed);
    // The path from source to reader joins at joined from now on (its source will pass on nothing
    // before it).
    void rejoin(ReaderID reader, ReaderID source, std::uint64_t joined);
    // The reader is forgotten, with all its paths.
    void forget(ReaderID reader);

    bool reaches(ReaderID source, ReaderID reader) const;
    std::optional<std::uint64_t> joined(ReaderID source, ReaderID reader) const;
    // The oldest join among the reader's paths: what was sent after it reaches the reader by every
    // path it has. Empty when no path reaches it.
    std::optional<std::uint64_t> oldestJoin(ReaderID reader) const;
    std::size_t pathCount(ReaderID reader) const;
    // Calls each(source, joined) for every path to the reader.
    template <class Each> void forEachPath(ReaderID reader, Each each) const;

    // Who feeds a wire by the listing: its own port's reader (what goes to it directly, or what is
    // carried to it after a path went), and each forwarding reader that lists it, as often as it
    // reaches it.
    void feeders(ReaderID wire, std::vector<KTMIDIWirePacer::Feeder>& feeders) const;
    // Whether any forwarding reader lists a reader behind a loop.
    bool anyLoop() const;

private:
    bool inListing(ReaderID source, ReaderID reader) const;

    std::vector<Listed> listed_;
    // The readers subscribed to the output itself at the listing.
    std::vector<ReaderID> direct_;
    // Each source's passed number at the listing.
    std::vector<std::pair<ReaderID, std::uint64_t>> passed_;
    std::vector<Path> paths_;
};

template <class Each> void KTMIDIReaderPaths::forEachPath(ReaderID reader, Each each) const
{
    for (const Path& path : paths_)
        if (path.reader == reader)
            each(path.source, path.joined);
}
