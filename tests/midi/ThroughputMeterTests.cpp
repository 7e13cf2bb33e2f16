/*
 * Tests a message-rate meter driven by an injected clock. Each record call adds a message
 * timestamped by that clock and sets the text returned by lastMessageDescription.
 * messagesPerSecond counts the messages at most 1.0 s older than the clock's current time, and
 * reset clears both the count and the description. Further tests cover recording from several
 * threads at once and the process-wide instance returned by shared().
 */
#include "KTCentralThroughputMeter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A meter on a clock the test moves by hand.
struct ManualClockMeter {
    // The clock starts at 100.0 s and changes only when a test assigns to now.
    double now = 100.0;
    // The lambda reads now on each call, so assigning to now moves the meter's time with no other
    // setup.
    KTCentralThroughputMeter meter{[this] { return now; }};
};

// At 101.0 the message from 100.0 is exactly 1.0 s old and counts; at 101.001 it has left the
// window.
TEST(ThroughputMeter, CountsTheLastSecondIncludingItsEdge)
{
    ManualClockMeter m;
    EXPECT_EQ(m.meter.messagesPerSecond(), 0);
    EXPECT_EQ(m.meter.lastMessageDescription(), std::nullopt);

    m.meter.recordRaw(QStringLiteral("PC 1"));
    m.now = 101.0;
    EXPECT_EQ(m.meter.messagesPerSecond(), 1) << "a message exactly 1.0 s old still counts";
    m.now = 101.001;
    EXPECT_EQ(m.meter.messagesPerSecond(), 0);

    // Ten messages at 200.00 to 200.45 s; at 201.5 even the newest is 1.05 s old, so none count.
    for (int i = 0; i < 10; ++i) {
        m.now = 200.0 + i * 0.05;
        m.meter.recordController(7, 64, 0);
    }
    EXPECT_EQ(m.meter.messagesPerSecond(), 10);
    m.now = 201.5;
    EXPECT_EQ(m.meter.messagesPerSecond(), 0);
}

// Three batches: 200 at 100.0, 200 at 100.5, then 700 at 101.1. At 101.1 the first batch is 1.1 s
// old, leaving 200; the third batch raises this to 900. At 101.55 the middle batch is 1.05 s old,
// leaving 700.
TEST(ThroughputMeter, WindowStaysRightWhileItsStorageWrapsAndGrows)
{
    ManualClockMeter m;
    for (int i = 0; i < 200; ++i)
        m.meter.recordRaw(QStringLiteral("old"));
    m.now += 0.5;
    for (int i = 0; i < 200; ++i)
        m.meter.recordRaw(QStringLiteral("middle"));
    m.now += 0.6;
    EXPECT_EQ(m.meter.messagesPerSecond(), 200);
    for (int i = 0; i < 700; ++i)
        m.meter.recordRaw(QStringLiteral("new"));
    EXPECT_EQ(m.meter.messagesPerSecond(), 900);
    m.now += 0.45;
    EXPECT_EQ(m.meter.messagesPerSecond(), 700);
}

// The third argument does not appear in the description. Recording a note off, or a note on with
// velocity 0, still gives "Note Off" or "Note On" as asked.
TEST(ThroughputMeter, DescribesTheLastMessage)
{
    ManualClockMeter m;
    m.meter.recordController(7, 64, 0);
    EXPECT_EQ(m.meter.lastMessageDescription(), QStringLiteral("CC 7 · 64"));
    m.meter.recordNote(60, 100, 0, false);
    EXPECT_EQ(m.meter.lastMessageDescription(), QStringLiteral("Note Off 60 · 100"));
    m.meter.recordNote(61, 0, 3, true);
    EXPECT_EQ(m.meter.lastMessageDescription(), QStringLiteral("Note On 61 · 0"));
    m.meter.recordRaw(QStringLiteral("Bend 8192"));
    EXPECT_EQ(m.meter.lastMessageDescription(), QStringLiteral("Bend 8192"));
    // Numbers are recorded as given, before any MIDI clamping.
    m.meter.recordController(300, 200, 20);
    EXPECT_EQ(m.meter.lastMessageDescription(), QStringLiteral("CC 300 · 200"));
    // All five records share one clock time, so every one of them counts.
    EXPECT_EQ(m.meter.messagesPerSecond(), 5);
}

// After reset the meter behaves as if new, then counts and describes again from the next record.
TEST(ThroughputMeter, ResetStartsTheCountAgain)
{
    ManualClockMeter m;
    m.meter.recordController(1, 2, 0);
    m.meter.reset();
    EXPECT_EQ(m.meter.messagesPerSecond(), 0);
    EXPECT_EQ(m.meter.lastMessageDescription(), std::nullopt);
    m.meter.recordRaw(QStringLiteral("PC 3"));
    EXPECT_EQ(m.meter.messagesPerSecond(), 1);
    EXPECT_EQ(m.meter.lastMessageDescription(), QStringLiteral("PC 3"));
}

TEST(ThroughputMeter, ThreadsRecordingTogetherLoseNothing)
{
    // A fixed clock keeps all 20000 records inside the window, so the final count must equal every
    // record made.
    KTCentralThroughputMeter meter([] { return 5.0; });
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&meter, t] {
            for (int i = 0; i < kEach; ++i) {
                // Odd threads record notes and even threads record controllers, so both record
                // paths run at once, with a read every 100 records.
                if (t % 2)
                    meter.recordNote(60, 1, 0, true);
                else
                    meter.recordController(1, 1, 0);
                if (i % 100 == 0)
                    meter.messagesPerSecond();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(meter.messagesPerSecond(), kThreads * kEach);
    EXPECT_TRUE(meter.lastMessageDescription().has_value());
}

// shared() returns the same non-null pointer on each call.
TEST(ThroughputMeter, SharedIsOneMeter)
{
    EXPECT_NE(KTCentralThroughputMeter::shared(), nullptr);
    EXPECT_EQ(KTCentralThroughputMeter::shared(), KTCentralThroughputMeter::shared());
}

}  // namespace
