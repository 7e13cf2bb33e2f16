/*
 * Tests AudioHelpers against real files: libsndfile writes a two-channel signal in several formats
 * into a temporary directory, loadAudioSignal reads each one back, and the result is compared
 * sample by sample with the left channel. Unreadable, missing, remote and truncated inputs check
 * when a load gives no value and when it gives only the frames present. downSample is checked with
 * a table of inputs, targets and the exact averages expected.
 */
#include "AudioHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <numeric>
#include <vector>

using AudioHelpers::downSample;
using AudioHelpers::loadAudioSignal;

namespace {

// Writes interleaved frames to a new file of the given format; the test reads it back.
bool writeAudioFile(const QString& path, int format, int channels, int rate, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // A null handle means libsndfile refused the path or the format combination, and nothing is
    // written.
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // A frame holds one sample per channel, so 20000 interleaved floats in two channels are 10000
    // frames.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    // The file counts as written only if every frame was accepted and the close also succeeded.
    return sf_close(file) == 0 && written;
}

TEST(AudioSignal, FilesWrittenInEachFormatReadBackAsTheFirstChannel)
{
    struct Case {
        const char* name;
        int format;
        float tolerance;
    };
    // Each tolerance follows its encoding: float WAV must match exactly, 16-bit PCM may be off by
    // two steps of 1/32768, and lossy Vorbis may be off by up to 0.05.
    const std::vector<Case> cases{
        {"sound.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
        {"sound.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.0f / 16384},
        {"sound.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0f / 16384},
        {"sound.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05f},
    };
    // Two channels, more frames than one read block: the left one a ramp, the right one its negation.
    constexpr int kFrames = 10000;
    std::vector<float> interleaved;
    std::vector<float> left;
    for (int i = 0; i < kFrames; ++i) {
        // An amplitude of 0.5 keeps every sample and its negation well inside the [-1, 1] range
        // that the integer formats can hold.
        const float value = 0.5f * static_cast<float>(std::sin(i * 0.01));
        left.push_back(value);
        interleaved.push_back(value);
        interleaved.push_back(-value);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeAudioFile(path, c.format, 2, 44100, interleaved)) << c.name;
        // Only the first channel is expected back. If the negated right channel were mixed in, the
        // two would cancel and show up as a large error.
        const auto signal = loadAudioSignal(QUrl::fromLocalFile(path));
        ASSERT_TRUE(signal.has_value()) << c.name;
        EXPECT_EQ(signal->rate, 44100) << c.name;
        EXPECT_EQ(signal->frameCount, kFrames) << c.name;
        ASSERT_EQ(signal->signal.size(), kFrames) << c.name;
        // The tolerance bounds the largest absolute difference over all frames.
        float worst = 0;
        for (int i = 0; i < kFrames; ++i)
            worst = std::max(worst, std::abs(signal->signal[i] - left[static_cast<std::size_t>(i)]));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST(AudioSignal, WhatCannotBeReadIsAbsent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notAudio = dir.filePath("notes.wav");
    {
        QFile file(notAudio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These 32 bytes cannot be opened as audio, even though the file name ends in .wav.
        file.write("RIFF\x10\0\0\0WAVEjunk not a wave file", 32);
    }
    EXPECT_FALSE(loadAudioSignal(QUrl::fromLocalFile(notAudio)).has_value());
    // A path that does not exist also gives no value, rather than an empty signal.
    EXPECT_FALSE(loadAudioSignal(QUrl::fromLocalFile(dir.filePath("missing.wav"))).has_value());
    EXPECT_FALSE(loadAudioSignal(QUrl("http://127.0.0.1/sound.wav")).has_value()) << "only local files are read";

    // A header that promises more frames than the file holds gives what is there.
    const QString truncated = dir.filePath("short.wav");
    // 1000 mono 16-bit frames take 2000 bytes of samples. Cutting 1000 bytes off the end leaves
    // roughly half of them, while the header still claims 1000.
    ASSERT_TRUE(writeAudioFile(truncated, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<float>(1000, 0.25f)));
    QFile::resize(truncated, QFileInfo(truncated).size() - 1000);
    const auto signal = loadAudioSignal(QUrl::fromLocalFile(truncated));
    ASSERT_TRUE(signal.has_value());
    EXPECT_LT(signal->signal.size(), 1000);
    // frameCount reports the frames actually read, not the count in the header.
    EXPECT_EQ(signal->signal.size(), signal->frameCount);
}

TEST(AudioSignal, DownSamplingAveragesNeighbourPairs)
{
    // The values 0 to 99 make each expected average easy to read; for example, the pair 10 and 11
    // averages to 10.5.
    std::vector<float> ramp(100);
    std::iota(ramp.begin(), ramp.end(), 0.0f);
    const QList<float> hundred(ramp.begin(), ramp.end());
    const QList<float> ten(ramp.begin(), ramp.begin() + 10);

    struct Case {
        const char* name;
        QList<float> values;
        std::int64_t target;
        QList<float> expected;
    };
    // A target of zero, below zero or above the value count, and any input of fewer than three
    // values, all give an empty list. A 100-value ramp with target 10 gives nine pair averages,
    // from the pairs starting at 0, 10 and so on up to 80.
    const std::vector<Case> cases{
        {"factor 10", hundred, 10, {0.5f, 10.5f, 20.5f, 30.5f, 40.5f, 50.5f, 60.5f, 70.5f, 80.5f}},
        {"factor 1", ten, 10, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f}},
        {"factor 3", ten, 3, {0.5f, 3.5f}},
        {"two values", {1, 3}, 1, {}},
        {"three values", {1, 3, 5}, 3, {2}},
        {"target 0", ten, 0, {}},
        {"target above the count", ten, 11, {}},
        {"negative target", ten, -1, {}},
        {"one value", {1}, 1, {}},
        {"no values", {}, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downSample(c.values, c.target), c.expected) << c.name;
}

}  // namespace
