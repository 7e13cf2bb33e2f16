#include "AudioHelpers.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace AudioHelpers {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Frames read per call: the interleaved block stays small whatever the file claims to hold.
constexpr sf_count_t kBlockFrames = 4096;

}  // namespace

std::optional<AudioSignal> loadAudioSignal(const QUrl& audioURL)
{
    if (!audioURL.isLocalFile())
        return std::nullopt;
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(
        sf_open(QFile::encodeName(audioURL.toLocalFile()).constData(), SFM_READ, &info));
    if (!file || info.channels < 1 || info.samplerate < 1 || info.frames < 0)
        return std::nullopt;
    if (info.frames > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;

    AudioSignal result;
    result.rate = info.samplerate;
    result.frameCount = info.frames;
    // Samples are kept as they arrive, not reserved from the header's count: a file's header is
    // outside input and may promise more than the file holds.
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(info.channels));
    sf_count_t remaining = info.frames;
    while (remaining > 0) {
        const sf_count_t read = sf_readf_float(file.get(), block.data(), std::min(remaining, kBlockFrames));
        if (read <= 0)
            break;
        for (sf_count_t frame = 0; frame < read; ++frame)
            result.signal.append(block[static_cast<std::size_t>(frame * info.channels)]);
        remaining -= read;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return std::nullopt;
    return result;
}

QList<float> downSample(const QList<float>& values, std::int64_t targetCount)
{
    const qsizetype count = values.size();
    if (count < 2 || targetCount < 1 || targetCount > count)
        return {};
    const qsizetype factor = count / static_cast<qsizetype>(targetCount);
    const qsizetype length = (count - 2) / factor;
    QList<float> result;
    result.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        result.append(0.5f * values[i * factor] + 0.5f * values[i * factor + 1]);
    return result;
}

}  // namespace AudioHelpers
