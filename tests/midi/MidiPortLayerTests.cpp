#include "KTLog.h"
#include "KTMIDIClientFactory.h"
#include "KTMIDIManager.h"
#include "KTRtMidiClient.h"
#include "TestSupport.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>


namespace {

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
                                                      "start (cannot open a JACK client: JACK server not running?)")))
        << capture.systemLines().join('\n').toStdString();
    EXPECT_FALSE(KTMIDIManager::shared()->sendWithController(7, 1, 0, true));
    KTLog::flushStandardOutput();
    EXPECT_EQ(capture.standardOutputLines(), QStringList{"error the MIDI client \"Velmora Rezerud\" is not started"});
}

}  // namespace
