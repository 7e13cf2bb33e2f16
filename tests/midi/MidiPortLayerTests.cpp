#include "KTLogCapture.h"
#include "KTMIDIClientFactory.h"
#include "KTMIDIManager.h"
#include "KTMIDISendQueue.h"
#include "KTRtMidiClient.h"
#include "TestSupport.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using velmora::test::waitUntil;

namespace {

// A sink that holds every message until released, as RtMidi's JACK output does when the JACK
// server stops taking them. Shared, because a sink left blocked outlives the test.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    QList<QByteArray> received;

    void take(std::span<const std::uint8_t> message)
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
        received.append(QByteArray(reinterpret_cast<const char*>(message.data()), qsizetype(message.size())));
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    QList<QByteArray> messages()
    {
        std::lock_guard lock(mutex);
        return received;
    }
};

std::array<std::uint8_t, 3> controlChange(int i)
{
    return {0xB0, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>((i / 128) % 128)};
}

QByteArray bytes(const std::array<std::uint8_t, 3>& message)
{
    return QByteArray(reinterpret_cast<const char*>(message.data()), 3);
}

TEST(MidiSendQueue, RefusesAtOnceWhenItsSinkStallsAndDeliversInOrderAfterwards)
{
    auto gate = std::make_shared<Gate>();
    QList<QByteArray> accepted;
    {
        KTMIDISendQueue queue(QStringLiteral("test-sender"), [gate](auto message) { gate->take(message); }, 50);
        int refused = 0;
        for (int i = 0; i < 40; ++i) {
            const auto message = controlChange(i);
            if (queue.enqueue(message))
                accepted.append(bytes(message));
            else
                ++refused;
        }
        // 50 bytes hold 10 messages of 5; one more is already in the blocked sink.
        EXPECT_GE(refused, 29);
        EXPECT_LE(accepted.size(), 11);
        EXPECT_FALSE(queue.enqueue({}));
        gate->release();
        ASSERT_TRUE(waitUntil([&] { return gate->messages().size() == accepted.size(); }));
    }
    EXPECT_EQ(gate->messages(), accepted);
}

TEST(MidiSendQueue, ShutdownDoesNotHangOnASinkThatNeverReturns)
{
    auto gate = std::make_shared<Gate>();
    KTLogCapture capture;
    {
        KTMIDISendQueue queue(QStringLiteral("test-stuck"), [gate](auto message) { gate->take(message); },
                              KTMIDISendQueue::kDefaultCapacityBytes, 100);
        ASSERT_TRUE(queue.enqueue(controlChange(1)));
    }
    EXPECT_TRUE(capture.systemContains(QStringLiteral("leaving its sender thread behind")));
}

class MidiBackendChoice : public ::testing::Test {
protected:
    void TearDown() override
    {
        KTMIDIManager::setShared(nullptr);
        qunsetenv("KTCENTRAL_MIDI_API");
        qunsetenv("JACK_DEFAULT_SERVER");
    }
};

TEST_F(MidiBackendChoice, FactorySaysWhichBackendAndWhy)
{
    {
        qputenv("KTCENTRAL_MIDI_API", "jack");
        KTLogCapture capture;
        const auto client = KTMIDIClientFactory::makeClient("a", "b", "c");
        EXPECT_EQ(client->backendName(), "JACK");
        EXPECT_TRUE(capture.systemContains(QStringLiteral("MIDI backend: JACK (KTCENTRAL_MIDI_API=jack)")));
    }
    qunsetenv("KTCENTRAL_MIDI_API");
    KTLogCapture capture;
    const auto client = KTMIDIClientFactory::makeClient("a", "b", "c");
    if (QFile::exists(QStringLiteral("/dev/snd/seq"))) {
        EXPECT_TRUE(capture.systemContains(QStringLiteral("MIDI backend: ")));
    } else {
        EXPECT_EQ(client->backendName(), "JACK");
        EXPECT_TRUE(capture.systemContains(QStringLiteral(
            "MIDI backend: JACK (the ALSA sequencer cannot be opened: /dev/snd/seq does not exist)")));
    }
}

TEST_F(MidiBackendChoice, NoJackServerMeansOneClearLineAndFailedSends)
{
    // A server name nobody runs.
    qputenv("JACK_DEFAULT_SERVER", ("velmora-absent-" + QUuid::createUuid().toString(QUuid::Id128)).toUtf8());
    qputenv("KTCENTRAL_MIDI_API", "jack");
    KTLogCapture capture;
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration);

    EXPECT_TRUE(capture.systemContains(QStringLiteral("MIDI unavailable: the MIDI client \"Velmora Rezerud\" cannot "
                                                      "start (cannot open a JACK client: MidiOutJack::initialize: "
                                                      "JACK server not running?)")))
        << capture.systemLines().join('\n').toStdString();
    EXPECT_FALSE(KTMIDIManager::shared()->sendWithController(7, 1, 0, true));
    KTLog::flushStandardOutput();
    EXPECT_EQ(capture.standardOutputLines(), QStringList{"error the MIDI client \"Velmora Rezerud\" is not started"});
}

}  // namespace
