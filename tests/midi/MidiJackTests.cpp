#include "DoubleExtensions.h"
#include "JackMidiSource.h"
#include "JackServer.h"
#include "KTJackMidiOutput.h"
#include "KTMIDIManager.h"
#include "KTRtMidiClient.h"
#include "KTUserDefaults.h"
#include "MidiFlood.h"
#include "MidiReader.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <iostream>

using velmora::test::controllerFlood;
using velmora::test::endsControllerFlood;
using velmora::test::expectControllerValuesRise;
using velmora::test::hex;
using velmora::test::JackMidiSource;
using velmora::test::JackServer;
using velmora::test::MidiReader;
using velmora::test::waitUntil;

namespace {

// The engine on the real RtMidi JACK backend, against a private JACK server on the dummy driver.
// The product name carries the server's tag, so that runs side by side do not share JACK client
// names (see JackServer).
class MidiOverJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JackServer::isAvailable())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        qputenv("KTCENTRAL_MIDI_API", "jack");
        KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("output"));
        KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("input"));
    }

    void TearDown() override
    {
        KTMIDIManager::setShared(nullptr);
        qunsetenv("KTCENTRAL_MIDI_API");
        if (HasFailure())
            std::cerr << "jackd " << server.name().toStdString() << " said:\n" << server.serverOutput().toStdString();
    }

    KTMIDIManager& startShared()
    {
        auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
        configuration->setProductToSendOut(product);
        KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration);
        return *KTMIDIManager::shared();
    }

    KTMIDIManager& startClockTest()
    {
        auto configuration = KTConnectionTypeConfiguration::defaultConfiguration();
        configuration->setProductToSendOut(product);
        KTMIDIManager::setShared(KTMIDIManager::initWithClockTestWithConnectionConfiguration(configuration));
        return *KTMIDIManager::shared();
    }

    JackServer server;
    const QString product = server.clientName(QStringLiteral("Velmora Rezerud"));
    const QString sourcePort = product + QLatin1Char(':') + product + QStringLiteral(" Output");
};

TEST_F(MidiOverJack, SynthesizerConnectedToTheSourceReadsEveryKindOfMessage)
{
    KTMIDIManager& manager = startShared();
    EXPECT_TRUE(waitUntil([&] { return server.portNames().contains(sourcePort); }))
        << server.portNames().join(", ").toStdString();

    MidiReader reader(server.clientName(QStringLiteral("reader")));
    ASSERT_TRUE(reader.connectTo(sourcePort)) << reader.errorString().toStdString();
    ASSERT_TRUE(server.waitUntilConnected(sourcePort));

    EXPECT_TRUE(manager.sendWithController(7, 100, 0, true));
    EXPECT_TRUE(manager.sendWithNoteOn(60, 100, 1, true));
    EXPECT_TRUE(manager.sendWithNoteOff(60, 100, 1, true));
    EXPECT_TRUE(manager.sendWithProgramChange(5, 2, true));
    EXPECT_TRUE(manager.sendWithPitchBend(8192, 3, true));
    EXPECT_TRUE(manager.sendWithController(200, 64, 3, true));

    ASSERT_TRUE(reader.waitForMessages(6));
    EXPECT_EQ(reader.messages(), (QList<QByteArray>{hex("B0 07 64"), hex("91 3C 64"), hex("81 3C 00"), hex("C2 05"),
                                                    hex("E3 00 40"), hex("B3 7F 40")}));
}

TEST_F(MidiOverJack, SourceKeepsItsNameAndUniqueIDAcrossStarts)
{
    startShared();
    const auto output = [] { return KTMIDIManager::shared()->midiManager()->managedOutputs().value("output"); };
    ASSERT_TRUE(output());
    const std::int32_t id = output()->uniqueID();
    EXPECT_EQ(KTUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("output")), id);
    KTMIDIManager::setShared(nullptr);
    // The server's port list follows a client's going and coming on its own schedule.
    EXPECT_TRUE(waitUntil([&] { return !server.portNames().contains(sourcePort); }));

    startShared();
    EXPECT_TRUE(waitUntil([&] { return server.portNames().contains(sourcePort); }))
        << server.portNames().join(", ").toStdString();
    ASSERT_TRUE(output());
    EXPECT_EQ(output()->uniqueID(), id);
}

// Each round publishes the source, keeps JACK's process thread busy with messages and closes the
// source at once: an output must never be torn down under that thread.
TEST_F(MidiOverJack, ClosingASourceWhileItsMessagesGoOutIsSafe)
{
    const std::array<std::uint8_t, 3> message{0xB0, 7, 100};
    for (int round = 0; round < 100; ++round) {
        KTRtMidiClient client(KTRtMidiClient::Api::jack, product, QStringLiteral("Velmora"), QStringLiteral("VelmoraApps"));
        ASSERT_TRUE(client.start()) << "round " << round;
        ASSERT_TRUE(client.addManagedVirtualOutput(product + QStringLiteral(" Output"), QStringLiteral("output"), QString()))
            << "round " << round;
        const auto output = client.managedOutputs().value(QStringLiteral("output"));
        const std::uint64_t cycle = server.cycles();
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < 200; ++i)
                (void)output->send(message);
            return server.cycles() >= cycle + 2;
        })) << "round " << round;
    }
}

// The output itself connects to another program's input, as a connection to a destination does.
TEST_F(MidiOverJack, AnOutputConnectsItselfToAnotherProgramsInput)
{
    MidiReader reader(server.clientName(QStringLiteral("reader")));
    const QString input = reader.listen();
    QString why;
    const auto output = KTJackMidiOutput::open(product, &why);
    ASSERT_TRUE(output) << why.toStdString();
    EXPECT_FALSE(output->connectTo(input)) << "not published yet";
    ASSERT_TRUE(output->publish(QStringLiteral("to reader"), 0));
    ASSERT_TRUE(output->connectTo(input));
    EXPECT_TRUE(output->connectTo(input)) << "connected already";
    EXPECT_FALSE(output->connectTo(server.clientName(QStringLiteral("nobody")) + QStringLiteral(":in")));
    ASSERT_TRUE(server.waitUntilConnected(product + QStringLiteral(":to reader")));
    ASSERT_TRUE(output->send(std::array<std::uint8_t, 3>{0x90, 60, 100}));
    ASSERT_TRUE(reader.waitForMessages(1));
    EXPECT_EQ(reader.messages(), QList<QByteArray>{hex("90 3C 64")});
}

TEST_F(MidiOverJack, SendsFailInsteadOfWaitingWhenTheServerIsGone)
{
    KTMIDIManager& manager = startShared();
    ASSERT_TRUE(manager.sendWithController(1, 1, 0, true));
    const std::shared_ptr<KTMIDIOutput> output = manager.midiManager()->managedOutputs().value(QStringLiteral("output"));
    ASSERT_TRUE(output);
    server.stop();

    // Nothing drains JACK's ring buffer any more: messages wait in the output until JACK tells the
    // client that its server is gone. Then what waits is dropped, and every send fails at once
    // rather than wait for a server that will not come back.
    int value = 0;
    EXPECT_TRUE(waitUntil([&] {
        for (int i = 0; i < 1000; ++i) {
            if (!output->send(std::array<std::uint8_t, 3>{0xB0, 1, static_cast<std::uint8_t>(value++ % 128)}))
                return true;
        }
        return false;
    }));
    EXPECT_FALSE(output->send(std::array<std::uint8_t, 3>{0xB0, 1, 1}));
    EXPECT_FALSE(manager.sendWithController(1, 1, 0, true));
}

// An output whose ring buffer holds a dozen messages, flooded with 16 controls while JACK takes a
// dozen a cycle: the rest waits in the output. Every control's last value arrives, no control's
// values arrive out of order, a note's on and off arrive in order, and nothing is refused.
TEST_F(MidiOverJack, AFloodThroughAnOutputThatFallsBehindEndsOnTheLastValueOfEveryControl)
{
    QString why;
    const auto output = KTJackMidiOutput::open(product, &why, 64);
    ASSERT_TRUE(output) << why.toStdString();
    ASSERT_TRUE(output->publish(QStringLiteral("flood"), 0));
    ASSERT_TRUE(waitUntil([&] { return output->isActive(); }));
    const QString port = product + QStringLiteral(":flood");
    MidiReader reader(server.clientName(QStringLiteral("reader")));
    ASSERT_TRUE(reader.connectTo(port)) << reader.errorString().toStdString();
    ASSERT_TRUE(server.waitUntilConnected(port));
    qsizetype sentLater = 0;
    output->setSentLaterHandler([&](std::span<const std::uint8_t>) { ++sentLater; });

    qsizetype sentAtOnce = 0;
    qsizetype waited = 0;
    for (const QByteArray& message : controllerFlood()) {
        const KTMIDIResult result =
            output->send(std::span(reinterpret_cast<const std::uint8_t*>(message.constData()), std::size_t(message.size())));
        ASSERT_TRUE(result) << result.errorDescription().toStdString();
        result.isWaiting() ? ++waited : ++sentAtOnce;
    }
    EXPECT_GT(waited, 0) << "the output never fell behind";

    ASSERT_TRUE(waitUntil([&] { return endsControllerFlood(reader.messages()); }))
        << reader.messages().size() << " messages arrived";

    const QList<QByteArray> arrived = reader.messages();
    EXPECT_EQ(arrived.size(), sentAtOnce + sentLater);
    EXPECT_EQ(arrived.first(), hex("90 3C 64"));
    EXPECT_EQ(arrived.last(), hex("80 3C 00"));
    expectControllerValuesRise(arrived);
}

TEST_F(MidiOverJack, ClockTestInputFollowsAClockFromAnotherProgram)
{
    JackMidiSource clock(server.clientName(QStringLiteral("clock")));
    ASSERT_TRUE(clock.isOpen()) << clock.errorString().toStdString();
    KTMIDIManager& manager = startClockTest();
    // Another program can also connect to the manager's own input.
    EXPECT_TRUE(waitUntil([&] { return !server.portNames(QRegularExpression::escape(" Input") + "$").isEmpty(); }))
        << server.portNames().join(", ").toStdString();

    // The manager finds the source by itself, within a second.
    ASSERT_TRUE(server.waitUntilConnected(clock.portName())) << server.portNames().join(", ").toStdString();
    EXPECT_TRUE(manager.midiManager()->managedInputConnections().firstKey().startsWith("clockSrc_"));

    // Start, a clock of about 150 BPM (a tick every 1/60 s, one per timer turn so that the ticks
    // keep their spacing), then Stop. A loaded machine can make JACK drop an event, so each step
    // is sent until the manager shows it.
    enum class Phase { start, clock, stop } phase = Phase::start;
    std::uint64_t ticks = 0;
    QTimer sender;
    sender.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        switch (phase) {
        case Phase::start:
            clock.send(hex("FA"));
            break;
        case Phase::clock:
            ticks += clock.send(hex("F8")) ? 1 : 0;
            break;
        case Phase::stop:
            clock.send(hex("FC"));
            break;
        }
    });
    sender.start(1000 / 60);

    ASSERT_TRUE(waitUntil([&] { return manager.isTempoStarted(); }));
    phase = Phase::clock;
    // A tempo needs 24 tick intervals after Start; the position moves every 6 ticks.
    ASSERT_TRUE(waitUntil([&] { return manager.tempo() > 0 && manager.position() >= 8; }, 30000))
        << "ticks sent " << ticks << ", events received " << manager.debugTotalMIDIEventsReceived();
    phase = Phase::stop;
    ASSERT_TRUE(waitUntil([&] { return !manager.isTempoStarted(); }));
    sender.stop();

    EXPECT_EQ(manager.bar(), DoubleExtensions::bar(manager.position()));
    EXPECT_EQ(manager.beat(), DoubleExtensions::beat(manager.position()));
    EXPECT_EQ(manager.beatDivision(), DoubleExtensions::beatDivision(manager.position()));
    // The tempo is measured, not asserted to a figure: the test's own timer sets it.
    EXPECT_TRUE(std::isfinite(manager.tempo()));
    EXPECT_GE(manager.debugTotalMIDIEventsReceived(), 27u);
    EXPECT_GT(manager.debugLastEventTimestamp(), 0);
}

TEST_F(MidiOverJack, FullModeReadsItsOwnSourceBackAndKeepsItsConnectionsToItself)
{
    JackMidiSource other(server.clientName(QStringLiteral("other")));
    ASSERT_TRUE(other.isOpen()) << other.errorString().toStdString();
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(product);
    KTMIDIManager::setShared(KTMIDIManager::initWithAudiobusAppData(nullptr, configuration));
    KTMIDIManager& manager = *KTMIDIManager::shared();
    const auto tags = [&] {
        return manager.midiManager()->managedInputConnections().keys() + manager.midiManager()->managedOutputConnections().keys();
    };

    ASSERT_TRUE(waitUntil([&] { return tags().contains("inputConnections"); })) << tags().join(", ").toStdString();
    ASSERT_TRUE(server.waitUntilConnected(sourcePort));
    // Sent until it is heard: a loaded machine can make JACK drop an event.
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] { manager.sendWithController(7, 100, 0, true); });
    sender.start(20);
    EXPECT_TRUE(waitUntil([&] { return manager.debugTotalMIDIEventsReceived() >= 1; }));
    sender.stop();

    // The ports of the manager's connections are no endpoints: later rounds pair nothing new.
    const QStringList settled = tags();
    const int ports = server.portNames().size();
    velmora::test::processEventsFor(2500);
    EXPECT_EQ(tags(), settled);
    EXPECT_EQ(server.portNames().size(), ports) << server.portNames().join(", ").toStdString();
}

}  // namespace
