/*
 * Finds a track's first Set Tempo event and turns its bytes into beats per minute. It falls back
 * to 120 when there are no tempo bytes or they give zero microseconds.
 */
#include "MIDIFileTempoTrack.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDefaultTempo = 120.0f;

}  // namespace

std::optional<MIDIFileTempoTrack> MIDIFileTempoTrack::fromTrack(const MIDIFileTrack& track)
{
    // Only the first Set Tempo event counts; later tempo changes are not looked at.
    for (const MIDICustomMetaEvent& meta : track.metaEvents()) {
        if (meta.type() == MIDICustomMetaEventType::setTempo) {
            MIDIFileTempoTrack tempoTrack(track);
            tempoTrack.tempoData_.assign(meta.data().begin(), meta.data().end());
            return tempoTrack;
        }
    }
    return std::nullopt;
}

float MIDIFileTempoTrack::tempo() const
{
    if (tempoData_.empty())
        return kDefaultTempo;
    std::uint32_t microsecondsPerBeat = 0;
    // At most three trailing bytes, big-endian: 07 A1 20 is 500000 microseconds, or 120 bpm.
    for (const std::uint8_t byte : std::span(tempoData_).last(std::min<std::size_t>(3, tempoData_.size())))
        microsecondsPerBeat = microsecondsPerBeat << 8 | byte;
    if (microsecondsPerBeat == 0) {
        // One static limiter serves every tempo track.
        static KTLogRateLimiter limiter;
        limiter.write([](const QString& more) {
            qCWarning(lcMidi).noquote() << "MIDI file: refusing a tempo of 0 microseconds per beat; 120 bpm instead"
                                        << more;
        });
        return kDefaultTempo;
    }
    // Single precision, then kept to four decimals, as the tempo has always been given.
    const float bpm = 60000000.0f / static_cast<float>(microsecondsPerBeat);
    // For example, 700000 microseconds gives 85.714285..., which is cut (not rounded) to 85.7142.
    return static_cast<float>(std::trunc(static_cast<double>(bpm) * 10000.0) * 0.0001);
}
