#pragma once
// Audio signal helpers: reading an audio file's first channel as 32-bit float samples, and a
// two-tap down-sampling for overviews such as waveform drawings.

#include <QList>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace AudioHelpers {

struct AudioSignal {
    QList<float> signal;     // the first channel's samples, as many as could be read
    double rate = 0;         // samples per second
    std::int64_t frameCount = 0;  // the file's length in frames, as its header gives it
};

// Reads a local audio file (WAV, AIFF, FLAC, Ogg and the other formats libsndfile knows). Absent
// when the file cannot be opened or read, is not local, or holds more frames than 32 bits count.
std::optional<AudioSignal> loadAudioSignal(const QUrl& audioURL);

// Every f-th pair of neighbours averaged, f = count / targetCount: (count − 2) / f values. Empty
// for a target of 0 or above the count, and for fewer than 2 values.
QList<float> downSample(const QList<float>& values, std::int64_t targetCount);

}  // namespace AudioHelpers
