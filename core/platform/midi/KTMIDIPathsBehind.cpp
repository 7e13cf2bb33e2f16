/*
 * Holds two records. The first is the current listing: listed_ and passed_, refilled by
 * beginListing and then one list call per forwarding reader. The second is paths_, the followed
 * paths with the message each joined at, which lasts across listings and changes through follow,
 * forget and refresh. Callers must list every forwarding reader before refresh. refresh then
 * extends already followed readers with paths that came, reports paths that went, and reports
 * readers that nothing reaches any more. feeders reads only the listing.
 */
#include "KTMIDIPathsBehind.h"

#include <algorithm>

KTMIDIPathsBehind::KTMIDIPathsBehind()
{
    // The output follows at most 16 readers behind forwarding readers: places for a few paths each.
    listed_.reserve(64);
    // passed_ gets one entry per list call, that is, one per forwarding reader.
    passed_.reserve(16);
    paths_.reserve(64);
}

void KTMIDIPathsBehind::beginListing()
{
    // Only the listing is cleared; the followed paths in paths_ carry over.
    listed_.clear();
    passed_.clear();
}

void KTMIDIPathsBehind::list(ReaderID forwarder, std::uint64_t passed, std::span<const Behind> behind)
{
    // behind may be empty, in which case only the forwarder's passed number is recorded.
    passed_.push_back({forwarder, passed});
    for (const Behind& each : behind)
        listed_.push_back({forwarder, each});
}

bool KTMIDIPathsBehind::lists(ReaderID forwarder, ReaderID reader) const
{
    return std::any_of(listed_.begin(), listed_.end(),
                       [&](const Listed& each) { return each.forwarder == forwarder && each.behind.reader == reader; });
}

bool KTMIDIPathsBehind::isListed(ReaderID reader) const
{
    return std::any_of(listed_.begin(), listed_.end(), [&](const Listed& each) { return each.behind.reader == reader; });
}

void KTMIDIPathsBehind::follow(ReaderID reader, ReaderID forwarder, std::uint64_t passed)
{
    paths_.push_back({reader, forwarder, passed});
}

void KTMIDIPathsBehind::forget(ReaderID reader)
{
    // Drops every path of the reader at once, including those refresh left for a gone reader.
    std::erase_if(paths_, [&](const Path& path) { return path.reader == reader; });
}

bool KTMIDIPathsBehind::reaches(ReaderID forwarder, ReaderID reader) const
{
    return std::any_of(paths_.begin(), paths_.end(),
                       [&](const Path& path) { return path.reader == reader && path.forwarder == forwarder; });
}

std::optional<KTMIDIPathsBehind::ReaderID> KTMIDIPathsBehind::firstPath(ReaderID reader) const
{
    const auto found = std::find_if(paths_.begin(), paths_.end(), [&](const Path& path) { return path.reader == reader; });
    return found == paths_.end() ? std::nullopt : std::optional(found->forwarder);
}

void KTMIDIPathsBehind::refresh(std::vector<Went>& went, std::vector<ReaderID>& gone)
{
    went.clear();
    gone.clear();
    // Paths that came to followed readers: from now on they bring what passes on.
    const std::size_t known = paths_.size();
    for (const Listed& listed : listed_) {
        const ReaderID reader = listed.behind.reader;
        const auto followed = [&](const Path& path) { return path.reader == reader; };
        // Readers not yet followed are skipped; they enter only through follow().
        if (std::none_of(paths_.begin(), paths_.begin() + known, followed) || reaches(listed.forwarder, reader))
            continue;
        const auto passed =
            std::find_if(passed_.begin(), passed_.end(), [&](const auto& each) { return each.first == listed.forwarder; });
        // A new path joins at its forwarder's passed number. If the forwarder had passed 120,
        // messages up to 120 never reached the reader by this path.
        paths_.push_back({reader, listed.forwarder, passed == passed_.end() ? 0 : passed->second});
    }
    // Paths that went. Each path left brings what its forwarding reader passed on after the path
    // joined: what passed on up to the oldest join among them reached the reader by none of them.
    for (const Path& path : paths_) {
        // A reader already placed in gone is skipped for its other paths, so gone names it once.
        if (std::any_of(gone.begin(), gone.end(), [&](ReaderID each) { return each == path.reader; }))
            continue;
        std::optional<std::uint64_t> broughtAfter;
        // broughtAfter is the oldest join among the reader's paths still listed. Say path A joined
        // at 50 and is listed, while path B joined at 80 and is not. Then broughtAfter is 50, and
        // went gets {reader, B, 50}.
        for (const Path& other : paths_)
            if (other.reader == path.reader && lists(other.forwarder, other.reader))
                broughtAfter = std::min(broughtAfter.value_or(other.joined), other.joined);
        // None of the reader's paths is listed any more, so the reader is gone and its paths stay
        // until forget().
        if (!broughtAfter) {
            gone.push_back(path.reader);
            continue;
        }
        // Listed paths of a still-reached reader stay; only the unlisted ones go into went.
        if (!lists(path.forwarder, path.reader))
            went.push_back({path.reader, path.forwarder, *broughtAfter});
    }
    // Erasing waits until after the loop, which is still iterating paths_.
    std::erase_if(paths_, [&](const Path& path) {
        return std::any_of(went.begin(), went.end(),
                           [&](const Went& each) { return each.reader == path.reader && each.forwarder == path.forwarder; });
    });
}

void KTMIDIPathsBehind::feeders(ReaderID wire, std::vector<KTMIDIWirePacer::Feeder>& feeders) const
{
    feeders.clear();
    // The wire's own port comes first with a count of 1. Each forwarding reader that lists it
    // follows with its paths count, so a fork reaching the wire twice gives {forwarder, 2}.
    feeders.push_back({wire, 1});
    for (const Listed& listed : listed_)
        if (listed.behind.reader == wire)
            feeders.push_back({listed.forwarder, listed.behind.paths});
}
