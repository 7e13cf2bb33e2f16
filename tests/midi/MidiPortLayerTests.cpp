/*
 * Tests how the MIDI client factory picks a backend and logs the reason, and how the shared
 * manager reports a JACK output with no server behind it. Each test sets KTCENTRAL_MIDI_API,
 * JACK_DEFAULT_SERVER or XDG_RUNTIME_DIR before it builds a client or manager, and reads the
 * result back through KTLogCapture by exact wording. TearDown drops the shared manager and clears
 * the two MIDI variables, so that nothing made here reaches the next test.
 */
#include "KTLogCapture.h"
#include "KTMIDIClientFactory.h"
#include "KTMIDIManager.h"
#include "KTLinuxMidiClient.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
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
    // With no choice forced, the result depends on the machine: the expected fallback line is
    // checked only where the ALSA sequencer device is absent.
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

// The source waits for a server (see MidiJackTests for one that comes): one clear line says which
// server was asked, and every send meanwhile fails.
TEST_F(MidiBackendChoice, NoJackServerMeansOneClearLineAndFailedSends)
{
    // A server name nobody runs.
    const QByteArray server = ("velmora-absent-" + QUuid::createUuid().toString(QUuid::Id128)).toUtf8();
    // A fresh UUID makes the server name unique, so no running JACK server can answer to it.
    qputenv("JACK_DEFAULT_SERVER", server);
    qputenv("KTCENTRAL_MIDI_API", "jack");
    // The user's runtime folder, with or without a PipeWire session's socket in it.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // An empty temporary runtime folder lets the loop decide whether a PipeWire socket file is
    // present.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString advice = QStringLiteral("a PipeWire session is running: start the program under pw-jack");
    // false must run first: the socket file made in the true pass stays in the folder until the
    // directory goes.
    for (const bool pipeWire : {false, true}) {
        SCOPED_TRACE(pipeWire ? "PipeWire session" : "no PipeWire session");
        if (pipeWire) {
            // An empty file with the socket's name is enough to bring the pw-jack advice into the
            // log.
            QFile socket(runtime.filePath(QStringLiteral("pipewire-0")));
            ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        }
        KTLogCapture capture;
        auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
        configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
        KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration);

        // The port name is the configured product name with " Output" appended, and the line names
        // the server from JACK_DEFAULT_SERVER.
        const QString line = QStringLiteral("MIDI unavailable: the JACK MIDI output \"Velmora Rezerud Output\" cannot open "
                                            "(JACK server not running?); JACK server tried: \"%1\"")
                                 .arg(QString::fromUtf8(server));
        // The line comes while the output waits for a server, so it is polled for; on failure,
        // every captured line is printed.
        EXPECT_TRUE(velmora::test::waitUntil([&] { return capture.systemContains(line); }))
            << capture.systemLines().join('\n').toStdString();
        const QString said = capture.systemLines().join('\n');
        EXPECT_TRUE(said.contains(QStringLiteral("its messages are dropped until a JACK server answers"))) << said.toStdString();
        EXPECT_EQ(said.contains(advice), pipeWire) << said.toStdString();
        EXPECT_FALSE(KTMIDIManager::shared()->sendWithController(7, 1, 0, true));
        // Standard output is flushed first so the dropped-message line is in the capture when it
        // is compared.
        KTLog::flushStandardOutput();
        EXPECT_EQ(capture.standardOutputLines(), QStringList{"error controller no JACK server answers; message dropped"});
    }
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

}  // namespace
