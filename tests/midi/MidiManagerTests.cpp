/*
 * Tests the shared MIDI manager against an in-memory MIDI backend, checking the client and source
 * it publishes, the bytes it sends, and the lines it prints. Starting in minimal mode publishes
 * one client and one source, and the source's unique ID is stored in user defaults under "output".
 * Sends clamp out-of-range arguments, print a notice for each, and encode plain MIDI bytes, while
 * failed sends print rate-limited error lines. Before each test the fixture clears the stored ID
 * and turns on the per-message log category. After each test it resets the filter rules, drops the
 * shared manager and clears the ID again.
 */
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "KTUserDefaults.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using velmora::test::hex;
using velmora::test::MemoryMidiBackend;

namespace {

// The per-message line printed for a control change sent to the managed output tagged "output". In
// the tables only control-change rows expect it, so the other message kinds print no such line.
const QString kDiagnostic = QStringLiteral("[KTMIDIDiag]   sending CC to managedOutput tag=output");

// The fixture's MemoryMidiBackend lives for the whole test. Each test inspects the clients,
// sources and bytes it records after starting the manager.
class MidiManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the stored ID first makes the first start create a new unique ID instead of
        // reusing one left by an earlier test.
        KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("output"));
        // The per-message line is printed only when asked for; these tests ask.
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.midi.messages.debug=true"));
    }

    void TearDown() override
    {
        // Empty rules restore the categories' defaults, so the debug line turned on in SetUp does
        // not carry over into other suites.
        QLoggingCategory::setFilterRules(QString());
        // Clearing the shared manager removes its source from the backend, as the first test
        // checks. This runs before the fixture's backend member is destroyed.
        KTMIDIManager::setShared(nullptr);
        KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("output"));
    }

    // The product name becomes the client name. The default gives the client "Velmora Rezerud" and
    // the source "Velmora Rezerud Output".
    static std::shared_ptr<KTConnectionTypeConfiguration> configuration(const QString& product = QStringLiteral("Velmora Rezerud"))
    {
        auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
        configuration->setProductToSendOut(product);
        return configuration;
    }

    // Installs a minimal-mode manager as the shared one and returns it. Calling it again replaces
    // the earlier shared manager, as the last fixture test shows.
    static KTMIDIManager& startShared()
    {
        KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration());
        return *KTMIDIManager::shared();
    }

    static QStringList printed(const KTLogCapture& capture)
    {
        // Flushing before reading makes lines still held in buffered standard output part of what
        // the capture returns.
        KTLog::flushStandardOutput();
        return capture.standardOutputLines();
    }

    MemoryMidiBackend midi;
};

// A restart finds the ID stored by the first start, so the new source carries the same unique ID
// as the old one.
TEST_F(MidiManagerTest, MinimalModePublishesOneSourceWhoseUniqueIDComesBackAtTheNextStart)
{
    EXPECT_EQ(KTMIDIManager::shared(), nullptr);
    KTLogCapture capture;
    KTMIDIManager& manager = startShared();

    ASSERT_EQ(midi.clientsMade().size(), 1);
    EXPECT_EQ(midi.clientsMade()[0].name, "Velmora Rezerud");
    EXPECT_EQ(midi.clientsMade()[0].model, "Velmora");
    EXPECT_EQ(midi.clientsMade()[0].manufacturer, "VelmoraApps");
    ASSERT_EQ(midi.liveSources().size(), 1);
    const MemoryMidiBackend::Source source = midi.liveSources()[0];
    EXPECT_EQ(source.name, "Velmora Rezerud Output");
    EXPECT_EQ(manager.midiManager()->managedOutputs().keys(), QStringList{"output"});
    EXPECT_EQ(KTUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("output")), source.uniqueID);
    // The per-message category is on, yet start-up itself prints nothing.
    EXPECT_TRUE(printed(capture).isEmpty());

    KTMIDIManager::setShared(nullptr);
    EXPECT_TRUE(midi.liveSources().isEmpty());
    startShared();
    ASSERT_EQ(midi.liveSources().size(), 1);
    EXPECT_EQ(midi.liveSources()[0].uniqueID, source.uniqueID);
}

// The source name is the product followed by " Output", so an empty product gives exactly "
// Output".
TEST_F(MidiManagerTest, EmptyProductNameGivesAnUnnamedClientAndSource)
{
    KTMIDIManager::setShared(KTMIDIManager::initWithMinimalWithConnectionConfiguration(configuration(QString())));
    ASSERT_EQ(midi.liveSources().size(), 1);
    EXPECT_EQ(midi.liveSources()[0].clientName, "");
    EXPECT_EQ(midi.liveSources()[0].name, " Output");
}

// One table row holds the call to make, the exact standard-output lines it must print in order,
// and the raw bytes of each message the backend must record.
struct SendCase {
    const char* name;
    std::function<bool(KTMIDIManager&)> send;
    QStringList lines;
    QList<QByteArray> bytes;
};

// The status byte is the kind's high nibble plus the clamped channel: CC on channel 15 is B0 + F =
// BF, and channel 16 or 17 clamps to 15. 7-bit values clamp to 127, so controller 200 becomes 7F.
TEST_F(MidiManagerTest, SendsClampPrintAndEncodeAsMidi)
{
    // Pitch bend is sent low 7 bits then high 7 bits: 8192 gives 00 40, 16383 gives 7F 7F, and 100
    // gives 64 00. In these rows a note-off sends velocity 0 but still reports a velocity above
    // 127. sendOnOffNote reports it once and plays the note-on at 127.
    const QList<SendCase> cases = {
        {"cc in range", [](KTMIDIManager& m) { return m.sendWithController(127, 127, 15, true); },
         {kDiagnostic}, {hex("BF 7F 7F")}},
        {"cc controller too high", [](KTMIDIManager& m) { return m.sendWithController(200, 64, 3, true); },
         {"cc controller 200 out of 7-bit range — clamped", kDiagnostic}, {hex("B3 7F 40")}},
        {"cc value and channel too high", [](KTMIDIManager& m) { return m.sendWithController(10, 200, 16, true); },
         {"cc value 200 out of 7-bit range — clamped", "channel 16 out of range — clamped", kDiagnostic},
         {hex("BF 0A 7F")}},
        {"note on velocity 0 stays a note on", [](KTMIDIManager& m) { return m.sendWithNoteOn(60, 0, 1, true); },
         {}, {hex("91 3C 00")}},
        {"note on note too high", [](KTMIDIManager& m) { return m.sendWithNoteOn(200, 100, 0, true); },
         {"note 200 out of 7-bit range — clamped"}, {hex("90 7F 64")}},
        {"note off drops its velocity", [](KTMIDIManager& m) { return m.sendWithNoteOff(60, 100, 0, true); },
         {}, {hex("80 3C 00")}},
        {"note off still checks its velocity", [](KTMIDIManager& m) { return m.sendWithNoteOff(60, 200, 2, true); },
         {"velocity 200 out of 7-bit range — clamped"}, {hex("82 3C 00")}},
        {"note on and off", [](KTMIDIManager& m) { return m.sendOnOffNote(60, 100, 0, true); },
         {}, {hex("90 3C 64"), hex("80 3C 00")}},
        {"note on and off check once", [](KTMIDIManager& m) { return m.sendOnOffNote(60, 200, 0, true); },
         {"velocity 200 out of 7-bit range — clamped"}, {hex("90 3C 7F"), hex("80 3C 00")}},
        {"program change", [](KTMIDIManager& m) { return m.sendWithProgramChange(5, 2, true); },
         {}, {hex("C2 05")}},
        {"program change out of range", [](KTMIDIManager& m) { return m.sendWithProgramChange(130, 17, true); },
         {"program change 130 out of 7-bit range — clamped", "channel 17 out of range — clamped"}, {hex("CF 7F")}},
        {"pitch bend centre", [](KTMIDIManager& m) { return m.sendWithPitchBend(8192, 3, true); },
         {}, {hex("E3 00 40")}},
        {"pitch bend top", [](KTMIDIManager& m) { return m.sendWithPitchBend(16383, 15, true); },
         {}, {hex("EF 7F 7F")}},
        {"pitch bend value too high", [](KTMIDIManager& m) { return m.sendWithPitchBend(16384, 0, true); },
         {"pitch bend out of range (value 16384, channel 0) — clamped"}, {hex("E0 7F 7F")}},
        {"pitch bend channel too high", [](KTMIDIManager& m) { return m.sendWithPitchBend(100, 20, true); },
         {"pitch bend out of range (value 100, channel 20) — clamped"}, {hex("EF 64 00")}},
    };

    KTMIDIManager& manager = startShared();
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the record per row leaves sentBytes with only that row's messages.
        midi.clearMessages();
        // A fresh capture per row keeps earlier rows' lines out of the comparison.
        KTLogCapture capture;
        EXPECT_TRUE(c.send(manager));
        EXPECT_EQ(printed(capture), c.lines);
        EXPECT_EQ(midi.sentBytes(), c.bytes);
    }
}

TEST_F(MidiManagerTest, PerMessageLineIsOffUnlessItsCategoryIsOn)
{
    KTMIDIManager& manager = startShared();
    // With empty rules the per-message category is at its default, under which the diagnostic is
    // not printed.
    QLoggingCategory::setFilterRules(QString());
    {
        KTLogCapture capture;
        EXPECT_TRUE(manager.sendWithController(7, 64, 0, true));
        EXPECT_EQ(printed(capture), QStringList()) << "by default nothing is printed per message";
    }
    // Asking for the whole MIDI area at debug level asks for these lines too.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.midi*.debug=true"));
    KTLogCapture capture;
    EXPECT_TRUE(manager.sendWithController(7, 65, 0, true));
    EXPECT_EQ(printed(capture), QStringList{kDiagnostic});
    // Both sends reach the backend whatever the log setting. Values 64 and 65 are 40 and 41 in
    // hex.
    EXPECT_EQ(midi.sentBytes(), (QList<QByteArray>{hex("B0 07 40"), hex("B0 07 41")}));
}

// A false final argument makes these calls return false and record no bytes. Clamping runs before
// that, so controller 200 still prints its notice.
TEST_F(MidiManagerTest, WhatSendsNothingReportsThatNothingWentOut)
{
    KTMIDIManager& manager = startShared();
    KTLogCapture capture;

    // The network route has no outputs in the minimal mode: only the clamp notice.
    EXPECT_FALSE(manager.sendWithController(200, 1, 0, false));
    EXPECT_FALSE(manager.sendWithNoteOn(1, 2, 0, false));
    // A raw status send returns false here even with true. The Audiobus send returns nothing and
    // records nothing.
    EXPECT_FALSE(manager.sendWithPureMIDIWithStatus(0x90, 60, 100, true));
    manager.sendToAudiobusWithPureMIDIWithStatus(0x90, 60, 100);
    EXPECT_EQ(printed(capture), QStringList{"cc controller 200 out of 7-bit range — clamped"});
    EXPECT_TRUE(midi.sentBytes().isEmpty());

    // With no MIDI manager set, a send returns false.
    manager.setMidiManager(nullptr);
    EXPECT_FALSE(manager.sendWithController(1, 2, 0, true));
}

TEST_F(MidiManagerTest, FailedSendsPrintTheirLineAndReportFailure)
{
    // In the CC row the diagnostic is printed before the error line, since it is printed before
    // the send's result is known.
    const QList<SendCase> cases = {
        {"cc", [](KTMIDIManager& m) { return m.sendWithController(1, 2, 0, true); },
         {kDiagnostic, "error controller memory send refused"}, {}},
        {"note on", [](KTMIDIManager& m) { return m.sendWithNoteOn(1, 2, 0, true); },
         {"error sendNoteOn memory send refused"}, {}},
        {"note off", [](KTMIDIManager& m) { return m.sendWithNoteOff(1, 2, 0, true); },
         {"error noteOff memory send refused"}, {}},
        {"program change", [](KTMIDIManager& m) { return m.sendWithProgramChange(1, 0, true); },
         {"error programChange memory send refused"}, {}},
        {"pitch bend", [](KTMIDIManager& m) { return m.sendWithPitchBend(1, 0, true); },
         {"error pitchBend memory send refused"}, {}},
    };

    KTMIDIManager& manager = startShared();
    // Every backend send now fails. Each error line names the operation and carries the backend's
    // refusal text.
    midi.setSendsFail(true);
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Failure lines are rate-limited (below): each case's line gets through at once.
        KTLogRateLimiter::resetAllForTesting();
        KTLogCapture capture;
        EXPECT_FALSE(c.send(manager));
        EXPECT_EQ(printed(capture), c.lines);
    }
    // Failed sends leave no message in the backend.
    EXPECT_EQ(midi.messageCount(), 0u);
}

// A MIDI system that refuses every move (one that went away) must not print a line per move: at
// most one a second, and the next one that gets through says how many it held back.
TEST_F(MidiManagerTest, FailureLinesAreAtMostOneASecondAndCountTheOthers)
{
    // Per-message lines are turned off so that only failure lines are counted.
    QLoggingCategory::setFilterRules(QString());
    KTMIDIManager& manager = startShared();
    midi.setSendsFail(true);
    KTLogCapture capture;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int value = 0; value < 100; ++value)
        EXPECT_FALSE(manager.sendWithController(1, static_cast<std::uint8_t>(value), 0, true));
    // This is the whole seconds the 100 sends took. Besides the first line, at most one line per
    // second got through, which gives the bound 2 + seconds.
    const qint64 seconds = elapsed.elapsed() / 1000;
    // Resetting the limiter lets the note-on's line through at once, carrying the count of CC
    // failures held back.
    KTLogRateLimiter::resetAllForTesting();
    EXPECT_FALSE(manager.sendWithNoteOn(60, 100, 0, true));

    const QStringList lines = printed(capture);
    ASSERT_GE(lines.size(), 2);
    EXPECT_LE(lines.size(), 2 + seconds) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "error controller memory send refused");
    EXPECT_TRUE(lines.last().startsWith("error sendNoteOn memory send refused (")) << lines.last().toStdString();
    // Every failure is a line of its own or counted in a later one.
    static const QRegularExpression held(QStringLiteral(" \\((\\d+) more not logged\\)$"));
    qint64 failures = 0;
    for (const QString& line : lines)
        failures += 1 + held.match(line).captured(1).toLongLong();
    EXPECT_EQ(failures, 101);
}

TEST_F(MidiManagerTest, ClientThatCannotStartIsLoggedAndDropsEverySend)
{
    midi.setStartFails(true);
    KTLogCapture capture;
    KTMIDIManager& manager = startShared();

    // The start failure goes to the system log, and standard output gets a single error line. The
    // manager still becomes the shared one.
    EXPECT_TRUE(capture.systemContains(QStringLiteral("MIDI unavailable: the MIDI client \"Velmora Rezerud\" cannot start "
                                                      "(memory client refused to start)")));
    const QStringList lines = printed(capture);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "error the MIDI client \"Velmora Rezerud\" is not started");
    EXPECT_EQ(KTMIDIManager::shared(), &manager);

    capture.clear();
    // Clamping still prints its notice before the send is dropped, and no source was ever created.
    EXPECT_FALSE(manager.sendWithController(130, 1, 0, true));
    EXPECT_EQ(printed(capture), QStringList{"cc controller 130 out of 7-bit range — clamped"});
    EXPECT_TRUE(midi.liveSources().isEmpty());
}

TEST_F(MidiManagerTest, OutputThatCannotBeAddedPrintsItsErrorAndTheManagerStays)
{
    midi.setAddOutputFails(true);
    KTLogCapture capture;
    KTMIDIManager& manager = startShared();
    // Only the add-output error is printed. The manager object stays shared, but its sends return
    // false.
    EXPECT_EQ(printed(capture), QStringList{"error memory source refused"});
    EXPECT_FALSE(manager.sendWithNoteOn(60, 1, 0, true));
}

TEST_F(MidiManagerTest, StoredUniqueIDThatCannotBeGivenAgainIsReplaced)
{
    // The backend refuses to hand out 4242 again. The manager takes a new ID, stores it in place
    // of 4242, and notes this only in the system log, so standard output stays empty and sends
    // work.
    KTUserDefaults::standardUserDefaults().setInteger(4242, QStringLiteral("output"));
    midi.refuseUniqueID(4242);
    KTLogCapture capture;
    KTMIDIManager& manager = startShared();

    ASSERT_EQ(midi.liveSources().size(), 1);
    const std::int32_t id = midi.liveSources()[0].uniqueID;
    EXPECT_NE(id, 4242);
    EXPECT_EQ(KTUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("output")), id);
    EXPECT_TRUE(capture.systemContains(QStringLiteral("cannot take its stored unique ID 4242 again")));
    EXPECT_TRUE(printed(capture).isEmpty());
    EXPECT_TRUE(manager.sendWithProgramChange(1, 0, true));
}

TEST_F(MidiManagerTest, StoredValueThatIsNoUniqueIDIsIgnored)
{
    // A string and 2^40, which does not fit a 32-bit unique ID, are both ignored, and the new
    // source's ID is stored in their place.
    for (const QVariant& stored : {QVariant(QStringLiteral("not a number")), QVariant(qint64(1) << 40)}) {
        SCOPED_TRACE(stored.toString().toStdString());
        KTUserDefaults::standardUserDefaults().setObject(stored, QStringLiteral("output"));
        startShared();
        ASSERT_EQ(midi.liveSources().size(), 1);
        EXPECT_EQ(KTUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("output")),
                  midi.liveSources()[0].uniqueID);
        // Dropping the manager before the next round leaves one live source per iteration.
        KTMIDIManager::setShared(nullptr);
    }
}

TEST_F(MidiManagerTest, SecondInitReplacesTheSharedManagerAndItsSource)
{
    KTMIDIManager& first = startShared();
    const std::int32_t firstID = midi.liveSources()[0].uniqueID;
    KTMIDIManager& second = startShared();

    EXPECT_EQ(KTMIDIManager::shared(), &second);
    EXPECT_NE(&first, &second);
    // The first source still carried the stored ID while the second was made, so the second took a
    // new one; once the first is gone, only the second's source is left.
    ASSERT_EQ(midi.liveSources().size(), 1);
    EXPECT_NE(midi.liveSources()[0].uniqueID, firstID);
    EXPECT_TRUE(second.sendWithController(1, 2, 0, true));
    // Only the second manager's source is left, so its single CC is the only message recorded.
    EXPECT_EQ(midi.messages().size(), 1);
    EXPECT_EQ(midi.messages()[0].sourceName, "Velmora Rezerud Output");
}

// defaultConfiguration turns every connection switch on, while a default-constructed configuration
// has all off. Neither names a product.
TEST(ConnectionTypeConfiguration, DefaultHasEverySwitchOnAndPlainHasNone)
{
    const auto all = KTConnectionTypeConfiguration::defaultConfiguration();
    const KTConnectionTypeConfiguration none;
    EXPECT_TRUE(all->usbEnabled() && all->btEnabled() && all->midiEnabled() && all->vmEnabled()
                && all->audiobusEnabled() && all->loggerEnabled());
    EXPECT_FALSE(none.usbEnabled() || none.btEnabled() || none.midiEnabled() || none.vmEnabled()
                 || none.audiobusEnabled() || none.loggerEnabled());
    EXPECT_TRUE(all->productToSendOut().isEmpty());
    EXPECT_TRUE(none.productToSendOut().isEmpty());
}

TEST(ConnectionTypeConfiguration, CurrentIsTheLastOneSet)
{
    // No current configuration exists until setAsCurrent is called. After that the current one is
    // whichever was set last, not the default.
    EXPECT_EQ(KTConnectionTypeConfiguration::currentConfiguration(), nullptr);
    const auto first = KTConnectionTypeConfiguration::defaultConfiguration();
    const auto second = std::make_shared<KTConnectionTypeConfiguration>();
    first->setAsCurrent();
    second->setAsCurrent();
    EXPECT_EQ(KTConnectionTypeConfiguration::currentConfiguration(), second);
}

}  // namespace
