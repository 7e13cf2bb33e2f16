/*
 * Keeps every known path from an output to its readers and brings them to each new listing.
 * beginListing clears the listing, and listDirect and list fill direct_, listed_ and passed_.
 * refresh then adds a path for each listed pair not yet known, joined at its source's passed
 * number, and drops each known path no longer listed, reporting both. Between listings, follow,
 * rejoin and forget edit paths_ directly, and the queries read paths_ or listed_. Only paths_
 * outlives a listing.
 */
#include "KTMIDIReaderPaths.h"

#include <algorithm>

KTMIDIReaderPaths::KTMIDIReaderPaths()
{
    // The output has lines for 16 readers and follows at most 16 behind forwarding readers: places for
    // a few paths each.
    listed_.reserve(64);
    direct_.reserve(32);
    passed_.reserve(16);
    paths_.reserve(96);
}

void KTMIDIReaderPaths::beginListing()
{
    // paths_ is left as it was, so refresh can compare the new listing with it.
    listed_.clear();
    direct_.clear();
    passed_.clear();
}

void KTMIDIReaderPaths::listDirect(ReaderID reader, std::uint64_t sent)
{
    direct_.push_back(reader);
    // All direct readers share one passed entry under kDirect, and only the first call's sent is
    // kept. For example, listDirect(3, 10) and then listDirect(5, 12) leave {kDirect, 10}.
    if (std::none_of(passed_.begin(), passed_.end(), [](const auto& each) { return each.first == kDirect; }))
        passed_.push_back({kDirect, sent});
}

void KTMIDIReaderPaths::list(ReaderID forwarder, std::uint64_t passed, std::span<const Behind> behind)
{
    passed_.push_back({forwarder, passed});
    for (const Behind& each : behind)
        listed_.push_back({forwarder, each});
}

bool KTMIDIReaderPaths::isListed(ReaderID reader) const
{
    return std::any_of(listed_.begin(), listed_.end(), [&](const Listed& each) { return each.behind.reader == reader; });
}

bool KTMIDIReaderPaths::inListing(ReaderID source, ReaderID reader) const
{
    // Direct paths are looked up in direct_, since listed_ holds only readers behind forwarders.
    if (source == kDirect)
        return std::find(direct_.begin(), direct_.end(), reader) != direct_.end();
    return std::any_of(listed_.begin(), listed_.end(),
                       [&](const Listed& each) { return each.forwarder == source && each.behind.reader == reader; });
}

void KTMIDIReaderPaths::refresh(std::vector<Path>& went, std::vector<ReaderID>& came)
{
    went.clear();
    came.clear();
    const auto comes = [&](ReaderID reader, ReaderID source) {
        // A path already known keeps its own join and is not reported as coming.
        if (reaches(source, reader))
            return;
        const auto passed = std::find_if(passed_.begin(), passed_.end(), [&](const auto& each) { return each.first == source; });
        // A source without a passed entry joins at 0.
        paths_.push_back({reader, source, passed == passed_.end() ? 0 : passed->second});
        // A reader reached by several new paths is reported once.
        if (std::find(came.begin(), came.end(), reader) == came.end())
            came.push_back(reader);
    };
    for (const ReaderID reader : direct_)
        comes(reader, kDirect);
    for (const Listed& each : listed_)
        comes(each.behind.reader, each.forwarder);
    // Paths added above are in the listing, so only older ones can go. They are copied to went
    // before erase_if drops them.
    for (const Path& path : paths_)
        if (!inListing(path.source, path.reader))
            went.push_back(path);
    std::erase_if(paths_, [&](const Path& path) { return !inListing(path.source, path.reader); });
}

void KTMIDIReaderPaths::follow(ReaderID reader, ReaderID source, std::uint64_t passed)
{
    if (!reaches(source, reader))
        paths_.push_back({reader, source, passed});
}

void KTMIDIReaderPaths::rejoin(ReaderID reader, ReaderID source, std::uint64_t joined)
{
    for (Path& path : paths_)
        if (path.reader == reader && path.source == source)
            path.joined = std::max(path.joined, joined);
}

void KTMIDIReaderPaths::forget(ReaderID reader)
{
    std::erase_if(paths_, [&](const Path& path) { return path.reader == reader; });
}

bool KTMIDIReaderPaths::reaches(ReaderID source, ReaderID reader) const
{
    return std::any_of(paths_.begin(), paths_.end(),
                       [&](const Path& path) { return path.reader == reader && path.source == source; });
}

std::optional<std::uint64_t> KTMIDIReaderPaths::joined(ReaderID source, ReaderID reader) const
{
    const auto found = std::find_if(paths_.begin(), paths_.end(),
                                    [&](const Path& path) { return path.reader == reader && path.source == source; });
    return found == paths_.end() ? std::nullopt : std::optional(found->joined);
}

std::optional<std::uint64_t> KTMIDIReaderPaths::oldestJoin(ReaderID reader) const
{
    std::optional<std::uint64_t> oldest;
    for (const Path& path : paths_)
        if (path.reader == reader)
            oldest = std::min(oldest.value_or(path.joined), path.joined);
    return oldest;
}

std::size_t KTMIDIReaderPaths::pathCount(ReaderID reader) const
{
    return std::count_if(paths_.begin(), paths_.end(), [&](const Path& path) { return path.reader == reader; });
}

void KTMIDIReaderPaths::feeders(ReaderID wire, std::vector<KTMIDIWirePacer::Feeder>& feeders) const
{
    feeders.clear();
    // The wire's own port counts once. Each forwarder follows with how often it passes the wire
    // every message, so one passing it twice adds {forwarder, 2}.
    feeders.push_back({wire, 1});
    for (const Listed& listed : listed_)
        if (listed.behind.reader == wire)
            feeders.push_back({listed.forwarder, listed.behind.paths});
}

bool KTMIDIReaderPaths::anyLoop() const
{
    return std::any_of(listed_.begin(), listed_.end(), [](const Listed& each) { return each.behind.looped; });
}
