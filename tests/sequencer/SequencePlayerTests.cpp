/*
 * Checks a player that listens for "MIDIQN" counts on a notification centre and turns each count
 * into a step position for every registered running sequence. The expected position is (count mod
 * (length × ticks per step)) / ticks per step, with 6 ticks for a 16th and 24 for a quarter.
 * WatchedSequence records every position change through a callback registered with a watcher
 * token. Tests post counts directly, or let a clock on a fake time source post them to the same
 * centre.
 */
#include "FakeClockTimeSource.h"
#include "KTClock.h"
#include "KTMIDISequence.h"
#include "KTNotificationCenter.h"
#include "KTSequencePlayer.h"
#include "StringExtraction.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using velmora::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// A running sequence of the given shape whose every position change is kept.
struct WatchedSequence {
    WatchedSequence(KTMIDINoteLength tick, quint64 length, bool running = true)
    {
        sequence->setPlayTickLength(tick);
        sequence->setLength(length);
        sequence->setIsRunning(running);
        // The callback appends to positions for every change report. Reports also come when the
        // position stays the same.
        sequence->registerForPositionChange(watcher, [this](KTMIDISequence&, quint64 position) { positions.append(position); });
    }

    std::shared_ptr<KTMIDISequence> sequence = std::make_shared<KTMIDISequence>();
    // Token handed over at registration, kept for the life of the struct.
    std::shared_ptr<int> watcher = std::make_shared<int>(0);
    QList<quint64> positions;
};

class SequencePlayer : public ::testing::Test {
protected:
    // Posts with a null sender, as the clock does.
    void post(const QVariantMap& userInfo) { center.post("MIDIQN", nullptr, userInfo); }
    void postCount(quint64 count) { post({{"MIDIQN", QVariant::fromValue<quint64>(count)}}); }

    KTNotificationCenter center;
    KTSequencePlayer player{center};
};

TEST_F(SequencePlayer, TicksBecomeStepPositions)
{
    WatchedSequence quarters(KTMIDINoteLengthQuarter, 4);
    WatchedSequence sixteenths(KTMIDINoteLength16th, 16);
    player.registerSequence(quarters.sequence);
    player.registerSequence(sixteenths.sequence);

    // Four quarters make a 96-tick bar: 150 mod 96 = 54, which is step 54/24 = 2 and 16th 54/6 =
    // 9. The largest quint64 is 63 mod 96, giving steps 2 and 10.
    const struct {
        quint64 count;
        quint64 quarter, sixteenth;
    } cases[] = {{0, 0, 0}, {23, 0, 3}, {24, 1, 4}, {95, 3, 15}, {96, 0, 0}, {100, 0, 0}, {150, 2, 9},
                 {std::numeric_limits<quint64>::max(), 2, 10}};
    for (const auto& c : cases) {
        const qsizetype heard = quarters.positions.size();
        postCount(c.count);
        // Counts 96 and 100 both leave position 0, so this waits for a new report rather than a
        // changed value.
        ASSERT_TRUE(waitUntil([&] { return quarters.positions.size() > heard; })) << c.count;
        EXPECT_EQ(player.midiQN(), c.count);
        EXPECT_EQ(quarters.sequence->position(), c.quarter) << c.count;
        EXPECT_EQ(sixteenths.sequence->position(), c.sixteenth) << c.count;
    }
}

TEST_F(SequencePlayer, RegistersOnceAndLeavesStoppedSequencesAlone)
{
    WatchedSequence running(KTMIDINoteLength16th, 16);
    WatchedSequence stopped(KTMIDINoteLength16th, 16, false);
    stopped.sequence->setPosition(7);

    postCount(1000);
    ASSERT_TRUE(waitUntil([&] { return player.midiQN() == 1000; }));
    // Registering sets a running sequence to 0 whatever the current count.
    player.registerSequence(running.sequence);
    // A stopped sequence is reset to 0 as well, dropping its 7. A null sequence is not added.
    player.addSequence(stopped.sequence);
    player.addSequence(nullptr);
    EXPECT_EQ(running.sequence->position(), 0u) << "a new sequence starts at 0";
    EXPECT_EQ(stopped.sequence->position(), 0u);
    EXPECT_EQ(player.sequences().size(), 2);
    EXPECT_EQ(player.sequences().value(StringExtraction::representativeString(running.sequence->identifier())),
              running.sequence);

    postCount(1001);
    // 1001 mod 96 = 41, and 41 / 6 = 6.
    ASSERT_TRUE(waitUntil([&] { return running.sequence->position() == (1001 % 96) / 6; }));
    player.registerSequence(running.sequence);
    EXPECT_EQ(running.sequence->position(), (1001u % 96) / 6) << "registered again: keeps its position";
    EXPECT_EQ(stopped.sequence->position(), 0u);

    // The change operations accept anything and change nothing.
    const QString key = StringExtraction::representativeString(running.sequence->identifier());
    player.arpParamsDidChange();
    player.changeSequenceStepForSequenceID(key, 3, QVariantMap{{"value", 1}});
    player.changeSequenceLengthForSequenceID(key, 2);
    player.changeSequenceSpeedForSequenceID(std::nullopt, 24);
    player.removeSequence(key);
    EXPECT_EQ(player.sequences().size(), 2);
    EXPECT_EQ(running.sequence->position(), (1001u % 96) / 6);
    EXPECT_EQ(running.sequence->length(), 16u);
}

TEST_F(SequencePlayer, UnplayableSequencesAndUnreadableCountsChangeNothing)
{
    // A length of 0, a tick length of 0, and half of quint64 whole notes give no usable bar, so
    // these sequences keep position 5.
    WatchedSequence noSteps(KTMIDINoteLength16th, 0);
    WatchedSequence noTicks(static_cast<KTMIDINoteLength>(0), 16);
    WatchedSequence tooLong(KTMIDINoteLengthWhole, std::numeric_limits<quint64>::max() / 2);
    WatchedSequence fine(KTMIDINoteLength16th, 16);
    for (auto* watched : {&noSteps, &noTicks, &tooLong, &fine}) {
        player.registerSequence(watched->sequence);
        watched->sequence->setPosition(5);
    }

    postCount(13);
    // 13 / 6 = 2, so only the playable sequence moves.
    ASSERT_TRUE(waitUntil([&] { return fine.sequence->position() == 2; }));
    for (auto* watched : {&noSteps, &noTicks, &tooLong})
        EXPECT_EQ(watched->sequence->position(), 5u);

    // A text count, a negative one, a fraction, a wrong key and no count at all leave the last
    // count in place.
    for (const QVariantMap& userInfo : {QVariantMap(), QVariantMap{{"MIDIQN", "40"}}, QVariantMap{{"MIDIQN", -40}},
                                        QVariantMap{{"MIDIQN", 40.5}}, QVariantMap{{"count", 40}}})
        post(userInfo);
    center.post("MIDIQN");
    // Posted on the main thread, each was handled before post() returned.
    EXPECT_EQ(player.midiQN(), 13u);
    EXPECT_EQ(fine.sequence->position(), 2u);
}

TEST_F(SequencePlayer, FollowsTheInternalClock)
{
    auto time = std::make_shared<FakeClockTimeSource>();
    KTClock clock(center, nullptr, time);
    WatchedSequence bar(KTMIDINoteLength16th, 16);
    player.registerSequence(bar.sequence);

    clock.start();
    time->advance(1s);
    // 49 ticks: (49 mod 96) / 6 is step 8 of the bar.
    ASSERT_TRUE(waitUntil([&] { return player.midiQN() == 49 && bar.sequence->position() == 8; }));
    time->advance(1s);
    // 97 mod 96 = 1 starts a new bar, so the position returns to 0.
    ASSERT_TRUE(waitUntil([&] { return player.midiQN() == 97 && bar.sequence->position() == 0; }));
}

}  // namespace
