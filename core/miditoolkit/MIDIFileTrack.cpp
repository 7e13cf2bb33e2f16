/*
 * Gives a track's MIDI events, meta events, name and length by parsing its chunk again on each
 * call; nothing parsed is kept between calls. Each accessor is built on parsedEvents() and filters
 * or converts the chunk events it returns.
 */
#include "MIDIFileTrack.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"

std::vector<MIDIFileChunkEvent> MIDIFileTrack::parsedEvents() const
{
    MIDIFileTrackChunk::ChunkEvents parsed = chunk_.chunkEvents();
    // A failed parse still hands back its events list, which is used as it stands.
    if (!parsed.succeeded()) {
        // Every accessor parses again, so one bad track would repeat its line for each.
        static KTLogRateLimiter limiter;
        limiter.write([&](const QString& more) {
            qCWarning(lcMidi).noquote() << "MIDI file track: no events:" << parsed.failure << more;
        });
    }
    return std::move(parsed.events);
}

std::vector<MIDIEvent> MIDIFileTrack::events() const
{
    std::vector<MIDIEvent> events;
    for (const MIDIFileChunkEvent& chunkEvent : parsedEvents()) {
        // Meta events and events without bytes give no MIDIEvent and are dropped.
        if (std::optional<MIDIEvent> event = MIDIEvent::fromChunkEvent(chunkEvent))
            events.push_back(std::move(*event));
    }
    return events;
}

std::vector<MIDIEvent> MIDIFileTrack::channelEvents() const
{
    std::vector<MIDIEvent> channel;
    for (MIDIEvent& event : events()) {
        // status() is set only for channel messages, so system messages are dropped as well.
        if (event.status())
            channel.push_back(std::move(event));
    }
    return channel;
}

std::vector<MIDICustomMetaEvent> MIDIFileTrack::metaEvents() const
{
    std::vector<MIDICustomMetaEvent> metaEvents;
    for (const MIDIFileChunkEvent& chunkEvent : parsedEvents()) {
        if (std::optional<MIDICustomMetaEvent> meta = MIDICustomMetaEvent::fromBytes(chunkEvent.messageBytes())) {
            // The position comes from the chunk event, because the meta event's own bytes carry no
            // delta time.
            meta->setPositionInBeats(chunkEvent.positionInBeats());
            metaEvents.push_back(std::move(*meta));
        }
    }
    return metaEvents;
}

std::optional<QString> MIDIFileTrack::name() const
{
    for (const MIDIFileChunkEvent& chunkEvent : parsedEvents()) {
        const std::vector<std::uint8_t> bytes = chunkEvent.messageBytes();
        // Only the first track-name event is looked at; if it does not parse, the answer is none
        // and later ones are not tried.
        if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == MIDICustomMetaEventType::trackName) {
            const std::optional<MIDICustomMetaEvent> meta = MIDICustomMetaEvent::fromBytes(bytes);
            return meta ? meta->name() : std::nullopt;
        }
    }
    return std::nullopt;
}

double MIDIFileTrack::length() const
{
    const std::vector<MIDICustomMetaEvent> meta = metaEvents();
    // The answer is 0 with no meta events, and also for frame-based timing, where positions in
    // beats are none.
    return meta.empty() ? 0.0 : meta.back().positionInBeats().value_or(0.0);
}
