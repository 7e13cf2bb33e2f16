#include "DoubleExtensions.h"
#include "JackMidiSource.h"
#include "JackServer.h"
#include "KTJackMidiOutput.h"
#include "KTLogCapture.h"
#include "KTMIDIManager.h"
#include "KTLinuxMidiClient.h"
#include "KTUserDefaults.h"
#include "MidiFlood.h"
#include "MidiReader.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

using velmora::test::endsMidiFlood;
using velmora::test::expectMidiFloodWhole;
using velmora::test::hex;
using velmora::test::JackMidiSource;
using velmora::test::JackServer;
using velmora::test::midiFlood;
using velmora::test::MidiReader;
using velmora::test::waitUntil;
using velmora::test::waitWhileProgressing;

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
        // libjack serves one server per process: an output whose server went (stopped by the test)
        // closes its client in the background, and the next test's server must not come up before
        // that client is closed.
        EXPECT_TRUE(waitUntil([] { return !KTMIDIClient::backgroundWorkPending(); }));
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

    // A reader connected to the source once the server lists it; null, with a failure, when not.
    std::unique_ptr<MidiReader> readSource(const QString& readerName)
    {
        auto reader = std::make_unique<MidiReader>(server.clientName(readerName));
        const QString input = reader->listen();
        if (input.isEmpty() || !server.connect(sourcePort, input)) {
            ADD_FAILURE() << "cannot read " << sourcePort.toStdString() << " (" << reader->errorString().toStdString()
                          << ") among " << server.portNames().join(", ").toStdString();
            return nullptr;
        }
        return reader;
    }

    JackServer server;
    const QString product = server.clientName(QStringLiteral("Velmora Rezerud"));
    const QString sourcePort = product + QLatin1Char(':') + product + QStringLiteral(" Output");
};

TEST_F(MidiOverJack, SynthesizerConnectedToTheSourceReadsEveryKindOfMessage)
{
    KTMIDIManager& manager = startShared();
    const std::unique_ptr<MidiReader> source = readSource(QStringLiteral("reader"));
    ASSERT_TRUE(source);
    MidiReader& reader = *source;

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
        KTLinuxMidiClient client(KTLinuxMidiClient::Api::jack, product, QStringLiteral("Velmora"), QStringLiteral("VelmoraApps"));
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
    // publish() waits only a little for the server: a loaded one activates the client later.
    ASSERT_TRUE(waitUntil([&] { return output->isActive(); }));
    ASSERT_TRUE(output->connectTo(input));
    EXPECT_TRUE(output->connectTo(input)) << "connected already";
    EXPECT_FALSE(output->connectTo(server.clientName(QStringLiteral("nobody")) + QStringLiteral(":in")));
    ASSERT_TRUE(server.waitUntilConnected(product + QStringLiteral(":to reader")));
    ASSERT_TRUE(output->send(std::array<std::uint8_t, 3>{0x90, 60, 100}));
    ASSERT_TRUE(reader.waitForMessages(1));
    EXPECT_EQ(reader.messages(), QList<QByteArray>{hex("90 3C 64")});
}

// A patchbay or synthesizer connects to the source the moment it sees it, and JACK refuses a
// connection to a port whose client is not active: the port is listed only once it is. Watched from
// a thread of its own, since publish() holds this one while the client becomes active.
TEST_F(MidiOverJack, AnOutputsPortIsListedOnlyOnceItCanBeConnectedTo)
{
    MidiReader reader(server.clientName(QStringLiteral("reader")));
    const QString input = reader.listen();
    ASSERT_FALSE(input.isEmpty()) << reader.errorString().toStdString();
    for (int round = 0; round < 20; ++round) {
        // A client of its own each round: the last one may still be closing, and JACK would give
        // a new client of the same name another one.
        const QString client = product + QStringLiteral(" %1").arg(round);
        const QString portName = QStringLiteral("source");
        const QString port = client + QLatin1Char(':') + portName;
        std::optional<int> answer;
        std::thread patchbay([&] {
            const QDeadlineTimer deadline(30000);
            while (!server.portNames().contains(port)) {
                if (deadline.hasExpired())
                    return;
                std::this_thread::yield();
            }
            answer = server.connectOnce(port, input);
        });
        QString why;
        auto output = KTJackMidiOutput::open(client, &why);
        EXPECT_TRUE(output && output->publish(portName, 0)) << "round " << round << ": " << why.toStdString();
        patchbay.join();
        ASSERT_TRUE(answer.has_value()) << "round " << round << ": the port was never listed among "
                                        << server.portNames().join(", ").toStdString();
        ASSERT_EQ(*answer, 0) << "round " << round << ": JACK refused a connection to the listed port";
    }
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

// The user's JACK server restarts (a new buffer size, a restarted session) under the program: the
// source comes back under its name and carries MIDI again. Meanwhile every move is dropped at once,
// never kept to sound late once the server is back, and the failure lines are few and counted.
TEST_F(MidiOverJack, TheSourceComesBackUnderItsNameWhenItsServerStartsAgain)
{
    KTLogCapture capture;
    KTMIDIManager& manager = startShared();
    {
        const std::unique_ptr<MidiReader> reader = readSource(QStringLiteral("reader"));
        ASSERT_TRUE(reader);
        EXPECT_TRUE(manager.sendWithController(7, 1, 0, true));
        ASSERT_TRUE(reader->waitForMessages(1));
    }

    server.stopKeepingName();
    ASSERT_TRUE(waitUntil([&] {
        return capture.systemContains(QStringLiteral("MIDI unavailable: the JACK server shut the MIDI output"));
    })) << capture.systemLines().join('\n').toStdString();
    const auto output =
        std::dynamic_pointer_cast<KTJackMidiOutput>(manager.midiManager()->managedOutputs().value(QStringLiteral("output")));
    ASSERT_TRUE(output);
    KTLog::flushStandardOutput();
    capture.clear();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int value = 0; value < 100; ++value)
        EXPECT_FALSE(manager.sendWithController(7, static_cast<std::uint8_t>(value), 0, true));
    const qint64 seconds = elapsed.elapsed() / 1000;
    EXPECT_EQ(output->waitingCount(), 0u) << "nothing waits for the server's return";
    KTLog::flushStandardOutput();
    const QStringList lines = capture.standardOutputLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size(), 1 + seconds) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "error controller the JACK server has shut down; message dropped");

    // libjack serves one server per process: the output's old client must be closed before this
    // process opens one on the new server.
    ASSERT_TRUE(waitUntil([] { return !KTMIDIClient::backgroundWorkPending(); }));
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const std::unique_ptr<MidiReader> reader = readSource(QStringLiteral("reader again"));
    ASSERT_TRUE(reader);
    // One line says it is back, and how many moves were dropped meanwhile.
    EXPECT_TRUE(waitUntil([&] {
        return capture.systemContains(QStringLiteral("MIDI is back: the JACK MIDI output \"%1 Output\"").arg(product));
    })) << capture.systemLines().join('\n').toStdString();
    EXPECT_TRUE(capture.systemContains(QStringLiteral("; messages dropped while it was gone: 100")))
        << capture.systemLines().join('\n').toStdString();
    EXPECT_TRUE(manager.sendWithNoteOn(60, 100, 0, true));
    EXPECT_TRUE(manager.sendWithNoteOff(60, 0, 0, true));
    ASSERT_TRUE(reader->waitForMessages(2));
    EXPECT_EQ(reader->messages(), (QList<QByteArray>{hex("90 3C 64"), hex("80 3C 00")}));
    EXPECT_EQ(capture.systemLines().filter(QStringLiteral("MIDI unavailable")).size(), 0) << "said once, before";
}

// The program starts before the user's JACK server: its source appears once the server runs.
TEST_F(MidiOverJack, TheSourceAppearsWhenItsServerStartsAfterTheProgram)
{
    server.stopKeepingName();
    KTLogCapture capture;
    KTMIDIManager& manager = startShared();
    EXPECT_TRUE(waitUntil([&] { return capture.systemContains(QStringLiteral("MIDI unavailable: the JACK MIDI output")); }))
        << capture.systemLines().join('\n').toStdString();
    EXPECT_FALSE(manager.sendWithController(7, 1, 0, true));

    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const std::unique_ptr<MidiReader> reader = readSource(QStringLiteral("reader"));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(manager.sendWithController(7, 2, 0, true));
    ASSERT_TRUE(reader->waitForMessages(1));
    EXPECT_EQ(reader->messages(), QList<QByteArray>{hex("B0 07 02")});
    EXPECT_TRUE(capture.systemContains(QStringLiteral("MIDI is back")));
}

// An output whose ring buffer holds a dozen messages, flooded with 16 faders, notes, a pedal and
// program changes while JACK takes a dozen a cycle: the rest waits in the output. Every fader's last
// value arrives, no fader's values arrive out of order, the notes, pedal and programs arrive as
// sent, and nothing is refused.
TEST_F(MidiOverJack, AFloodThroughAnOutputThatFallsBehindEndsOnTheLastValueOfEveryControl)
{
    QString why;
    const auto output =
        KTJackMidiOutput::open(product, &why, KTJackMidiOutput::Reopen::never, KTJackClientNames::Naming::asked, 64);
    ASSERT_TRUE(output) << why.toStdString();
    ASSERT_TRUE(output->publish(QStringLiteral("flood"), 0));
    ASSERT_TRUE(waitUntil([&] { return output->isActive(); }));
    const QString port = product + QStringLiteral(":flood");
    MidiReader reader(server.clientName(QStringLiteral("reader")));
    ASSERT_TRUE(server.connect(port, reader.listen())) << reader.errorString().toStdString();
    qsizetype sentLater = 0;
    output->setSentLaterHandler([&](std::span<const std::uint8_t>) { ++sentLater; });

    qsizetype sentAtOnce = 0;
    qsizetype waited = 0;
    for (const QByteArray& message : midiFlood()) {
        const KTMIDIResult result =
            output->send(std::span(reinterpret_cast<const std::uint8_t*>(message.constData()), std::size_t(message.size())));
        ASSERT_TRUE(result) << result.errorDescription().toStdString();
        result.isWaiting() ? ++waited : ++sentAtOnce;
    }
    EXPECT_GT(waited, 0) << "the output never fell behind";

    // As long as messages keep coming: a loaded machine starves JACK's cycles, each of which takes
    // only what the ring holds. (Beside a second copy of the JACK tests on two cores that two busy
    // loops share, each cycle took a full ring, about a dozen: the output keeps up with the cycles
    // JACK runs.)
    const std::uint64_t cycles = server.cycles();
    QElapsedTimer draining;
    draining.start();
    const bool ended = waitWhileProgressing([&] { return endsMidiFlood(reader.messages()); },
                                            [&] { return reader.messages().size(); });
    ASSERT_TRUE(ended) << reader.messages().size() << " messages arrived (" << sentAtOnce << " at once, then " << sentLater
                       << " of those that waited), " << output->waitingCount() << " still wait in the output, after "
                       << draining.elapsed() / 1000.0 << " s and " << server.cycles() - cycles
                       << " JACK cycles; nothing more came in the last 30 s";

    const QList<QByteArray> arrived = reader.messages();
    EXPECT_EQ(arrived.size(), sentAtOnce + sentLater);
    expectMidiFloodWhole(arrived);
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

// A busy machine answers the output's opening late (held back here until the others are open),
// and the program's other clients reach the server first: the one that lists ports, then an
// input's. The output still gets the program's name, by which other programs and a patchbay's
// saved connections find the source.
TEST_F(MidiOverJack, TheSourceKeepsItsNameWhenTheProgramsOtherClientsReachTheServerFirst)
{
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    const auto answer = [answered] {
        answered->store(true);
        answered->notify_all();
    };
    KTJackMidiOutput::setOpeningWaitForTesting([answered] { answered->wait(false); });
    const auto restore = qScopeGuard([&] {
        answer();
        KTJackMidiOutput::setOpeningWaitForTesting({});
    });

    KTLinuxMidiClient client(KTLinuxMidiClient::Api::jack, product, QStringLiteral("Velmora"), QStringLiteral("VelmoraApps"));
    ASSERT_TRUE(client.start());
    // Nothing to find yet: only the listing's client matters here.
    (void)client.sources();
    ASSERT_TRUE(client.addManagedVirtualInput(product + QStringLiteral(" Input"), QStringLiteral("input"), QString(), {}));
    answer();
    ASSERT_TRUE(client.addManagedVirtualOutput(product + QStringLiteral(" Output"), QStringLiteral("output"), QString()));
    const auto output = std::dynamic_pointer_cast<KTJackMidiOutput>(client.managedOutputs().value(QStringLiteral("output")));
    ASSERT_TRUE(output);
    ASSERT_TRUE(waitUntil([&] { return output->isActive(); }));
    EXPECT_TRUE(server.portNames().contains(sourcePort)) << server.portNames().join(", ").toStdString();
    EXPECT_EQ(server.portNames(QRegularExpression::escape(" Input") + "$").size(), 1)
        << server.portNames().join(", ").toStdString();
}

// A JACK server that takes a client's connection and never answers, until it hangs up: the
// client's opening outlasts open()'s short wait and then fails. It listens where libjack looks for
// a server's socket; no jackd runs under its name.
class UnansweringJackServer {
public:
    UnansweringJackServer()
        : name_(QStringLiteral("velmora-unanswering-") + QUuid::createUuid().toString(QUuid::Id128)),
          path_(QFile::encodeName(QStringLiteral("/dev/shm/jack_%1_%2_0").arg(name_).arg(::getuid())))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.constData(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0))
            hangUp();
    }
    ~UnansweringJackServer() { hangUp(); }
    UnansweringJackServer(const UnansweringJackServer&) = delete;
    UnansweringJackServer& operator=(const UnansweringJackServer&) = delete;

    bool isListening() const { return fd_ >= 0; }
    QString name() const { return name_; }
    // Every client still waiting for an answer is refused.
    void hangUp()
    {
        if (fd_ < 0)
            return;
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.constData());
    }

private:
    QString name_;
    QByteArray path_;
    int fd_ = -1;
};

// An output whose client failed to open has nothing to close: its end neither waits for a close
// nor says that the server kept it from closing, whether or not the output meant to try again.
// Waiting shows as time: the end comes well before a close wait would be over (its half leaves a
// loaded machine most of a second for what takes microseconds).
TEST(JackOutputOpening, AnOutputWhoseOpeningFailedEndsWithoutWaitingForAClose)
{
    const QByteArray savedServer = qgetenv("JACK_DEFAULT_SERVER");
    for (const auto reopen : {KTJackMidiOutput::Reopen::never, KTJackMidiOutput::Reopen::whenServerReturns}) {
        SCOPED_TRACE(reopen == KTJackMidiOutput::Reopen::never ? "never reopens" : "reopens");
        UnansweringJackServer server;
        ASSERT_TRUE(server.isListening()) << std::strerror(errno);
        qputenv("JACK_DEFAULT_SERVER", server.name().toUtf8());
        KTLogCapture capture;
        QString why;
        auto output = KTJackMidiOutput::open(server.name(), &why, reopen);
        ASSERT_TRUE(output) << "the opening still waits for the server: " << why.toStdString();
        server.hangUp();
        ASSERT_TRUE(waitUntil([&] { return capture.systemContains(QStringLiteral("cannot open")); }))
            << capture.systemLines().join('\n').toStdString();
        QElapsedTimer ending;
        ending.start();
        output.reset();
        EXPECT_LT(ending.elapsed(), KTJackMidiOutput::kCloseWait.count() / 2);
        EXPECT_FALSE(capture.systemContains(QStringLiteral("did not let the MIDI output")))
            << capture.systemLines().join('\n').toStdString();
    }
    if (savedServer.isNull())
        qunsetenv("JACK_DEFAULT_SERVER");
    else
        qputenv("JACK_DEFAULT_SERVER", savedServer);
}

// JACK's registry of servers has 8 places, and a server that died keeps its place until one of its
// name starts again. Eight dead servers of other programs must not keep the tests' servers from
// starting. Played in private namespaces (mount, process and IPC) with their own /dev/shm and a
// temporary folder inside it (for the fixture's server-name locks), so that this machine's other
// servers and tests are not touched: eight servers started and killed there fill the registry, then
// this test runs again as the child that starts a server. /tmp itself stays: the test program may
// live there (a clone under /tmp).
TEST(JackServerRegistry, ATestServerStartsWhenDeadServersOfOtherProgramsFillTheRegistry)
{
    constexpr const char* kChild = "VELMORA_JACK_REGISTRY_CHILD";
    if (qEnvironmentVariableIsSet(kChild)) {
        JackServer server;
        EXPECT_TRUE(server.start()) << server.errorString().toStdString();
        return;
    }
    if (!JackServer::isAvailable())
        GTEST_SKIP() << "jackd is not installed";
    // --kill-child: when unshare ends (killed at this test's time-out, or with this program), the
    // namespace's first process is killed, and the kernel ends every other one with it.
    const QStringList namespaces{QStringLiteral("--mount"), QStringLiteral("--pid"),        QStringLiteral("--ipc"),
                                 QStringLiteral("--fork"),  QStringLiteral("--kill-child"), QStringLiteral("--mount-proc")};
    QProcess probe;
    probe.start(QStringLiteral("unshare"), namespaces + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no private namespaces here (unshare needs root or user namespaces)";

    // The servers come up one at a time, each killed once it is up: side by side on a loaded
    // machine, each one's start is slowed by all the others'. Every wait is for a server's own
    // answer (its socket, its refusal, or its end), never for a time: only the test's time-out
    // bounds them.
    const QString script = QStringLiteral(R"(
set -e
mount -t tmpfs none /dev/shm
mkdir /dev/shm/tmp
export TMPDIR=/dev/shm/tmp
user=$(id -u)
# Whether a process runs (an ended one that was not waited for yet is a zombie).
running() { [ -r /proc/$1/status ] && ! grep -q '^State:[[:space:]]*Z' /proc/$1/status; }
for i in 1 2 3 4 5 6 7 8; do
  jackd --no-realtime -n dead-$i -d dummy >$TMPDIR/dead-$i.log 2>&1 &
  pid=$!
  until [ -S /dev/shm/jack_dead-${i}_${user}_0 ]; do
    if ! running $pid; then
      echo "server dead-$i ended before it came up:"
      cat $TMPDIR/dead-$i.log
      exit 4
    fi
    sleep 0.05
  done
  kill -9 $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  echo "server dead-$i came up and was killed"
done
jackd --no-realtime -n one-more -d dummy >$TMPDIR/one-more.log 2>&1 &
pid=$!
while running $pid && [ ! -S /dev/shm/jack_one-more_${user}_0 ]; do
  sleep 0.05
done
kill -9 $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
if ! grep -q "Too many servers already active" $TMPDIR/one-more.log; then
  echo "the registry of servers did not fill:"
  cat $TMPDIR/one-more.log
  exit 3
fi
echo "the registry of servers is full"
exec env %1=1 "$0" "--gtest_filter=$1"
)")
                               .arg(QLatin1String(kChild));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // What it says goes on as it comes: should the test's time-out end it, its output shows how far it got.
    QByteArray said;
    QObject::connect(&run, &QProcess::readyRead, [&] {
        const QByteArray more = run.readAll();
        said += more;
        std::cerr << more.toStdString() << std::flush;
    });
    // unshare ends with this program too (killed at ctest's time-out), and the namespace with it.
    run.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    run.start(QStringLiteral("unshare"),
              namespaces
                  + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script, QCoreApplication::applicationFilePath(),
                                QStringLiteral("JackServerRegistry.*")});
    ASSERT_TRUE(run.waitForStarted(30000)) << run.errorString().toStdString();
    QEventLoop ends;
    QObject::connect(&run, &QProcess::finished, &ends, &QEventLoop::quit);
    if (run.state() != QProcess::NotRunning)
        ends.exec();
    said += run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
}

}  // namespace
