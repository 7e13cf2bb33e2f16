#pragma once
// The paths from a MIDI output's forwarding readers (kernel clients such as Midi Through, which pass
// each message on to readers of their own) to the readers behind them. The output follows each reader
// behind them with a queue and a state of its own (KTMIDIBufferedOutput); this keeps what each
// forwarding reader lists now, and every path to each followed reader with the message it joined at
// (what the forwarding reader had passed on before never reached the reader that way).
//
// Each listing replaces the last whole: what every forwarding reader lists is taken first, and only
// then compared with the paths followed, so a reader that moved from one forwarding reader to another
// in what the backend read at once is found where it is now, whichever of the two the backend lists
// first. A refresh then tells which paths came, which went while others still reach the reader, and
// which readers no path reaches any more. It also says who feeds each wire (a hardware port), and how
// often.
//
// I/O-free; nothing allocated but when forwarding readers, readers behind them or their paths change.
// Main thread only (the output's).

#include "KTMIDIWirePacer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class KTMIDIPathsBehind {
public:
    // The output's names for its readers, and for the queues they read from.
    using ReaderID = std::uint32_t;
    using QueueID = std::uint32_t;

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
    // A path that went from a reader that other paths still reach: from forwarder. What the paths
    // left passed on up to message broughtAfter never reached the reader by them (each joined later).
    struct Went {
        ReaderID reader = 0;
        ReaderID forwarder = 0;
        std::uint64_t broughtAfter = 0;
    };

    KTMIDIPathsBehind();

    // A new listing: what each forwarding reader reaches now, with the number of the newest message it
    // passed on (where a path that comes joins), replacing the last listing once refresh() runs.
    void beginListing();
    void list(ReaderID forwarder, std::uint64_t passed, std::span<const Behind> behind);
    std::span<const Listed> listed() const { return listed_; }
    bool lists(ReaderID forwarder, ReaderID reader) const;
    bool isListed(ReaderID reader) const;

    // The output follows reader behind forwarder from now on, or no longer.
    void follow(ReaderID reader, ReaderID forwarder, std::uint64_t passed);
    void forget(ReaderID reader);
    // Whether a path from forwarder to the followed reader is known.
    bool reaches(ReaderID forwarder, ReaderID reader) const;
    // The followed reader's first path left, empty when none is.
    std::optional<ReaderID> firstPath(ReaderID reader) const;
    // Calls each(forwarder, joined) for every path to the followed reader.
    template <class Each> void forEachPath(ReaderID reader, Each each) const;

    // Brings the followed readers' paths to the listing: a path that came joins at its forwarding
    // reader's passed number; one that went is put in went when other paths still reach its reader
    // (and is then forgotten), and a reader no path reaches any more in gone (its paths stay until
    // forget()).
    void refresh(std::vector<Went>& went, std::vector<ReaderID>& gone);

    // Who feeds a wire by the listing: its own port's reader (what goes to it directly, or its repair
    // after a path to it went), and each forwarding reader that lists it, as often as it reaches it.
    void feeders(ReaderID wire, std::vector<KTMIDIWirePacer::Feeder>& feeders) const;

private:
    struct Path {
        ReaderID reader = 0;
        ReaderID forwarder = 0;
        std::uint64_t joined = 0;
    };
    std::vector<Listed> listed_;
    // Each forwarding reader's passed number at the listing.
    std::vector<std::pair<ReaderID, std::uint64_t>> passed_;
    std::vector<Path> paths_;
};

template <class Each> void KTMIDIPathsBehind::forEachPath(ReaderID reader, Each each) const
{
    for (const Path& path : paths_)
        if (path.reader == reader)
            each(path.forwarder, path.joined);
}
