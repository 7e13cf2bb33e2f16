/*
 * Drives the manager's clock-test mode end to end against an in-memory MIDI backend: publishing
 * its input, connecting every system source, and reading the clock, transport and malformed
 * messages those sources send. Each test adds sources to the fixture's backend before
 * startClockTest, which builds the shared manager from the default connection configuration. Most
 * tests then poll with waitUntil, because connections and received messages reach the manager only
 * after start returns. The fixture clears the stored input and output IDs before each test and
 * releases the shared manager after it, so no endpoint or ID carries over. Log output is read
 * through a capture after standard output is flushed.
 */
#include "KTLog.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "KTUserDefaults.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using velmora::test::hex;
using velmora::test::MemoryMidiBackend;
using velmora::test::waitUntil;

namespace {

// The clock-test mode on the memory MIDI system: what other programs send reaches the manager
// through the same hand-over to the main thread as on ALSA or JACK.
class ClockTestMode : public ::testing::Test {
protected:
    // Removing the stored IDs makes each test start as on a first launch; one test below shows
    // that a stored input ID is read at start.
    void SetUp() override
    {
        for (const char* key : {"input", "output"})
            KTUserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(key));
    }

    // Releasing the shared manager after each test means the next test starts with no shared
    // manager and no endpoints left from this one.
    void TearDown() override { KTMIDIManager::setShared(nullptr); }

    // The product name set here is what the published input is named after ("Velmora Rezerud
    // Input"). The returned reference stays valid until TearDown or a setShared(nullptr) call.
    KTMIDIManager& startClockTest()
    {
        auto configuration = KTConnectionTypeConfiguration::defaultConfiguration();
        configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
        KTMIDIManager::initSharedClockTestWithConnectionConfiguration(configuration);
        return *KTMIDIManager::shared();
    }

    // Flushing first moves lines still buffered in standard output into the capture before they
    // are read.
    static QStringList printed(const KTLogCapture& capture)
    {
        KTLog::flushStandardOutput();
        return capture.standardOutputLines();
    }

    // Lists the tags of the backend's live connections in backend order. The mode tags each
    // connection "clockSrc_" plus the source's ID, so a source with ID -42 gives "clockSrc_-42".
    QStringList connectionTags() const
    {
        QStringList tags;
        for (const MemoryMidiBackend::Connection& connection : midi.liveConnections())
            tags.append(connection.tag);
        return tags;
    }

    MemoryMidiBackend midi;
};

TEST_F(ClockTestMode, PublishesItsInputAndConnectsEverySourceOnce)
{
    const std::int32_t clock = midi.addSystemSource(QStringLiteral("Clock"));
    // A negative unique ID is still a source to connect, and its tag keeps the sign.
    midi.addSystemSource(QStringLiteral("Negative"), -42);
    KTLogCapture capture;
    KTMIDIManager& manager = startClockTest();

    // Clock-test mode publishes exactly one destination, and its unique ID is written back as the
    // stored input ID.
    ASSERT_EQ(midi.liveDestinations().size(), 1);
    EXPECT_EQ(midi.liveDestinations()[0].name, "Velmora Rezerud Input");
    EXPECT_EQ(KTUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("input")),
              midi.liveDestinations()[0].uniqueID);
    EXPECT_TRUE(midi.liveSources().isEmpty());  // no output in this mode
    EXPECT_EQ(manager.position(), 0);
    EXPECT_FALSE(manager.isTempoStarted());
    // Nothing has been counted yet, because no source has sent anything.
    EXPECT_EQ(manager.debugTotalMIDIEventsReceived(), 0u);

    const QStringList first{QStringLiteral("clockSrc_%1").arg(clock), QStringLiteral("clockSrc_-42")};
    // Both sources are connected exactly once, in the order they were added.
    ASSERT_TRUE(waitUntil([&] { return connectionTags() == first; })) << connectionTags().join(' ').toStdString();
    // A source added after start is connected when it appears and appended to the list; the first
    // two are not connected again.
    const std::int32_t late = midi.addSystemSource(QStringLiteral("Late"));
    EXPECT_TRUE(waitUntil([&] { return connectionTags() == first + QStringList{QStringLiteral("clockSrc_%1").arg(late)}; }))
        << connectionTags().join(' ').toStdString();
    // A run in which every step succeeds prints nothing to standard output.
    EXPECT_TRUE(printed(capture).isEmpty());
}

TEST_F(ClockTestMode, ClockFromASourceMovesTheReadoutAndTheRegistrations)
{
    const std::int32_t daw = midi.addSystemSource(QStringLiteral("DAW"));
    KTMIDIManager& manager = startClockTest();
    ASSERT_TRUE(waitUntil([&] { return connectionTags().size() == 1; }));
    // The registrar only keys the registration, while the callback records each running tick
    // total.
    auto registrar = std::make_shared<int>();
    std::vector<std::uint64_t> ticks;
    manager.registerForQNChanges(registrar, [&](std::uint64_t total) { ticks.push_back(total); });

    const double before = KTMIDIEvent::referenceDateNow();
    // One Start, 30 timing clocks and a note-on make 32 messages. Every 6 clocks bring one beat,
    // so 30 clocks move the position 5 sixteenths. Position 5 reads as bar 5 / 16 + 1 = 1, beat 5
    // % 16 / 4 + 1 = 2, division 5 % 4 + 1 = 2.
    midi.sendFromSource(daw, hex("FA"));
    for (int i = 0; i < 30; ++i)
        midi.sendFromSource(daw, hex("F8"));
    midi.sendFromSource(daw, hex("90 3C 64"));  // counted, nothing more
    ASSERT_TRUE(waitUntil([&] { return manager.debugTotalMIDIEventsReceived() == 32; }));
    EXPECT_TRUE(manager.isTempoStarted());
    EXPECT_EQ(manager.position(), 5);
    EXPECT_EQ(manager.bar(), 1);
    EXPECT_EQ(manager.beat(), 2);
    EXPECT_EQ(manager.beatDivision(), 2);
    EXPECT_EQ(ticks.size(), 30u);
    // The tick callback gets the running total, one call per clock.
    EXPECT_EQ(ticks.back(), 30u);
    EXPECT_GE(manager.debugLastEventTimestamp(), before);

    // A program that writes to the manager's input is heard the same way.
    midi.sendToDestination(QStringLiteral("Velmora Rezerud Input"), hex("F2 20 00"));
    // The song position F2 20 00 is 0x20 + 0x00 * 128 = 32 sixteenths. The Stop after it halts the
    // transport but keeps that position, and the count reaches 34.
    midi.sendToDestination(QStringLiteral("Velmora Rezerud Input"), hex("FC"));
    ASSERT_TRUE(waitUntil([&] { return manager.debugTotalMIDIEventsReceived() == 34; }));
    EXPECT_EQ(manager.position(), 32);
    EXPECT_FALSE(manager.isTempoStarted());
}

TEST_F(ClockTestMode, MessagesOfTheWrongLengthAreDroppedLoggedAndCounted)
{
    const std::int32_t daw = midi.addSystemSource(QStringLiteral("DAW"));
    KTMIDIManager& manager = startClockTest();
    ASSERT_TRUE(waitUntil([&] { return connectionTags().size() == 1; }));
    // Starts the log rate limits afresh, so logging from an earlier test has no bearing on whether
    // the summary below is written.
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture capture;

    // These are seven messages the manager drops as malformed: too short and too long for F2, a
    // data byte with its top bit set, empty, no status byte, a lone F9, and two clocks in one
    // message.
    for (const char* bad : {"F2 20", "F2 20 00 00", "90 80 00", "", "20 30", "F9", "F8 F8"})
        midi.sendFromSource(daw, hex(bad));
    midi.sendFromSource(daw, hex("F0 7E 7F 06 01 F7"));  // system exclusive: not read, like active sensing
    midi.sendFromSource(daw, hex("FE"));
    // Every message received counts, also those dropped: the malformed ones, SysEx, active sensing.
    midi.sendFromSource(daw, hex("F2 10 00"));
    // The last message's song position, 0x10 = 16, shows it was handled; the count is then read at
    // once.
    ASSERT_TRUE(waitUntil([&] { return manager.position() == 16; }));
    // 7 malformed + SysEx + active sensing + the song position = 10.
    EXPECT_EQ(manager.debugTotalMIDIEventsReceived(), 10u);
    // The summary reports 0 excess messages, because nothing in this run counts as excess.
    EXPECT_TRUE(waitUntil([&] { return capture.systemContains(QStringLiteral("dropped 7 malformed and 0 excess messages")); }))
        << capture.systemLines().join('\n').toStdString();
}

TEST_F(ClockTestMode, FailuresArePrintedAndTheModeGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(MemoryMidiBackend&)> arrange;
        QStringList lines;
    };
    const QList<Case> cases = {
        {"client cannot start", [](MemoryMidiBackend& m) { m.setStartFails(true); },
         {"[ClockTest] manager start error: memory client refused to start",
          "[ClockTest] addInput error: the MIDI client \"Velmora Rezerud\" is not started"}},
        {"destination refused", [](MemoryMidiBackend& m) { m.setAddInputFails(true); },
         {"[ClockTest] addInput error: memory destination refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case arranges its own backend, so one case's failure flag does not reach the next.
        MemoryMidiBackend failing;
        c.arrange(failing);
        KTLogCapture capture;
        startClockTest();
        // When the client fails to start, both the start and the input are reported; a refused
        // destination reports only the input.
        EXPECT_EQ(printed(capture), c.lines);
        // Even after a failure the manager keeps a clock parser, so the mode stays up.
        EXPECT_NE(KTMIDIManager::shared()->clockParser(), nullptr);
        // Released inside the loop so the next case starts a new shared manager; TearDown would
        // release only the last one.
        KTMIDIManager::setShared(nullptr);
    }
}

TEST_F(ClockTestMode, ConnectionThatFailsIsPrintedAndTriedAgain)
{
    const std::int32_t daw = midi.addSystemSource(QStringLiteral("DAW"));
    midi.setConnectFails(true);
    KTLogCapture capture;
    startClockTest();
    // Connection attempts run after start, so the test waits for the error line.
    ASSERT_TRUE(waitUntil([&] { return !printed(capture).isEmpty(); }));
    EXPECT_EQ(printed(capture).first(), "[ClockTest] addInputConnection error: memory connection refused");

    // Once connecting works again the same source gets connected without a restart, so the mode
    // retries on its own.
    midi.setConnectFails(false);
    EXPECT_TRUE(waitUntil([&] { return connectionTags() == QStringList{QStringLiteral("clockSrc_%1").arg(daw)}; }));
}

TEST_F(ClockTestMode, StoredInputIDThatCannotBeGivenAgainIsReplaced)
{
    KTUserDefaults::standardUserDefaults().setInteger(777, QStringLiteral("input"));
    // The backend refuses 777, so the destination gets another ID. That ID replaces 777 in the
    // defaults, and the replacement prints nothing.
    midi.refuseUniqueID(777);
    KTLogCapture capture;
    startClockTest();

    ASSERT_EQ(midi.liveDestinations().size(), 1);
    EXPECT_NE(midi.liveDestinations()[0].uniqueID, 777);
    EXPECT_EQ(KTUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("input")),
              midi.liveDestinations()[0].uniqueID);
    EXPECT_TRUE(printed(capture).isEmpty());
}

TEST_F(ClockTestMode, SourceThatComesBackIsReadAgain)
{
    const std::int32_t daw = midi.addSystemSource(QStringLiteral("DAW"));
    KTMIDIManager& manager = startClockTest();
    ASSERT_TRUE(waitUntil([&] { return midi.liveConnections().size() == 1; }));

    // Removing the source drops its connection.
    midi.removeSystemSource(daw);
    ASSERT_TRUE(waitUntil([&] { return midi.liveConnections().isEmpty(); }));
    // The source is re-added under the same ID. It is connected again, and the manager still holds
    // one managed input connection, not a second.
    midi.addSystemSource(QStringLiteral("DAW"), daw);
    ASSERT_TRUE(waitUntil([&] { return midi.liveConnections().size() == 1; }));
    EXPECT_EQ(manager.midiManager()->managedInputConnections().size(), 1);

    // FB (Continue) starts the transport, which shows that messages from the returned source are
    // read.
    midi.sendFromSource(daw, hex("FB"));
    EXPECT_TRUE(waitUntil([&] { return manager.isTempoStarted(); }));
}

TEST_F(ClockTestMode, ManagerReleasedWithMessagesOnTheWayIsNoFault)
{
    const std::int32_t daw = midi.addSystemSource(QStringLiteral("DAW"));
    startClockTest();
    ASSERT_TRUE(waitUntil([&] { return midi.liveConnections().size() == 1; }));
    for (int i = 0; i < 100; ++i)
        midi.sendFromSource(daw, hex("F8"));
    // Up to 100 clocks may still be queued for the main thread when the manager is released.
    // Processing events afterwards runs whatever was queued, and that must end without a crash
    // while the endpoints are gone.
    KTMIDIManager::setShared(nullptr);
    velmora::test::processEventsFor(50);
    EXPECT_TRUE(midi.liveConnections().isEmpty());
    EXPECT_TRUE(midi.liveDestinations().isEmpty());
}

}  // namespace
