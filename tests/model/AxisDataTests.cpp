/*
 * Checks how axis positions reach their MIDI range containers. A wrapper holds axes and each axis
 * holds containers; setting a position either moves a container there at once or starts a linear
 * glide sequence that the shared sequence manager runs. Changes are posted through the default
 * notification center on a later main-loop turn and are also reported to observers registered on
 * the wrapper. Reading from dictionaries, copying and updating in place are covered, as is
 * refusing wrongly typed values and positions that are not finite.
 */
#include "KTDispatch.h"
#include "KTMIDILinearSequence.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"
#include "KTNotificationCenter.h"
#include "KTSequenceManager.h"
#include "TestSupport.h"

#include <QJsonDocument>

#include <limits>

#include <gtest/gtest.h>

using velmora::test::processEventsFor;
using velmora::test::waitUntil;

namespace {

using Points = QList<std::shared_ptr<KTMidiRangeValue>>;

// Two points: position 0 maps to value 0 with no transition, and position 1 to 127 with the given
// transition time. A time of 0 makes the container jump; 0.3 and 10.0 make it glide.
std::shared_ptr<KTMidiRangeContainer> container(double topTransitionTime, quint64 controller = 7)
{
    return KTMidiRangeContainer::containerWithChannel(
        0, controller, false,
        Points{KTMidiRangeValue::valueWithRangePosition(0.0, 0, 0.0),
               KTMidiRangeValue::valueWithRangePosition(1.0, 127, topTransitionTime)});
}

std::shared_ptr<KTMidiAxisDataWrapper> wrapperWith(const QList<std::shared_ptr<KTMidiRangeContainer>>& containers)
{
    return KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray({KTMidiAxisData::axisWithRangeContainers(containers)});
}

// An unset position reads as an empty list, so comparisons need no optional checks.
QList<double> positionOf(const std::shared_ptr<KTMidiRangeContainer>& c)
{
    return c->currentRangePosition().value_or(QList<double>());
}

// Collects the change notifications, checking they arrive on the main thread.
struct ChangeLog {
    QList<KTNotification> posted;
    bool allOnMain = true;
    // Observes every range-container change from any sender and notes whether each one arrives on
    // the main thread.
    KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
        NotificationRangeContainerDidChangeValue, nullptr, [this](const KTNotification& n) {
            allOnMain = allOnMain && KTDispatch::isMainThread();
            posted.append(n);
        });

    std::shared_ptr<KTMidiRangeContainer> containerOf(qsizetype i) const
    {
        return posted.at(i).userInfo.value("rangeContainer").value<std::shared_ptr<KTMidiRangeContainer>>();
    }

    // The notifications of one container, in the order posted. Containers of one move post
    // independently: a glide's first slice can come before another container's jump.
    QList<KTNotification> of(const std::shared_ptr<KTMidiRangeContainer>& container) const
    {
        QList<KTNotification> found;
        for (qsizetype i = 0; i < posted.size(); ++i) {
            if (containerOf(i) == container)
                found.append(posted.at(i));
        }
        return found;
    }
};

TEST(AxisPosition, GlideOrJumpPerContainer)
{
    const auto gliding = container(0.3);
    const auto jumping = container(0.0);
    const auto wrapper = wrapperWith({gliding, jumping});
    ChangeLog log;

    // The jumping container is set synchronously; the gliding one only gets a linear sequence from
    // 0 to 1 lasting 0.3, its point's transition time, and nothing has been posted yet.
    wrapper->setCurrentRangePosition(1.0, 0, true);
    EXPECT_EQ(positionOf(jumping), QList<double>{1.0}) << "no transition time: at once";
    ASSERT_EQ(gliding->sequences().size(), 1);
    const auto glide = std::dynamic_pointer_cast<KTMIDILinearSequence>(gliding->sequences().first());
    ASSERT_TRUE(glide);
    EXPECT_EQ(glide->startRange(), 0.0);
    EXPECT_EQ(glide->endRange(), 1.0);
    EXPECT_EQ(glide->duration(), 0.3);
    EXPECT_TRUE(log.posted.isEmpty()) << "posted on a later turn of the main loop";

    ASSERT_TRUE(waitUntil([&] { return positionOf(gliding) == QList<double>{1.0}; }));
    // 129 is one notification for the jump plus 128 glide slices, each slice posting its own.
    ASSERT_TRUE(waitUntil([&] { return log.posted.size() == 129; })) << "one for the jump, 128 for the glide";
    EXPECT_TRUE(log.allOnMain);
    const QList<KTNotification> jump = log.of(jumping);
    ASSERT_EQ(jump.size(), 1);
    EXPECT_EQ(jump.first().userInfo.value("newValue").value<QList<double>>(), QList<double>{1.0});
    // The old value is an empty list because the container had no position before; the sender is
    // null and the wrapper travels in userInfo.
    EXPECT_EQ(jump.first().userInfo.value("oldValue").value<QList<double>>(), QList<double>());
    EXPECT_EQ(jump.first().userInfo.value("dataWrapper").value<std::shared_ptr<KTMidiAxisDataWrapper>>(), wrapper);
    EXPECT_EQ(jump.first().sender, nullptr);
    const QList<KTNotification> glideSlices = log.of(gliding);
    ASSERT_EQ(glideSlices.size(), 128);
    EXPECT_EQ(glideSlices.last().userInfo.value("newValue").value<QList<double>>(), QList<double>{1.0});

    // A new move stops the glide first; the position set at once is never overwritten by a late slice.
    wrapper->setCurrentRangePosition(0.0, 0, false);
    wrapper->setCurrentRangePosition(1.0, 0, false);
    // Once the glide to 1 is partway, a move to 0.5 removes the glide and sets the new position at
    // once.
    ASSERT_TRUE(waitUntil([&] { return positionOf(gliding).value(0) > 0.1; }));
    wrapper->setCurrentRangePosition(0.5, 0, false);
    EXPECT_EQ(positionOf(gliding), QList<double>{0.5});
    // 60 ms lets any slice still queued reach the main loop. The position must still read 0.5, and
    // with no sequence left the manager's timer pauses.
    processEventsFor(60);
    EXPECT_EQ(positionOf(gliding), QList<double>{0.5});
    EXPECT_TRUE(gliding->sequences().isEmpty());
    EXPECT_TRUE(KTSequenceManager::sharedInstance()->timerIsPaused());
}

TEST(AxisPosition, TransitionsDoNotPileUp)
{
    const auto gliding = container(0.3);
    const auto wrapper = wrapperWith({gliding});
    // 1000 alternating moves must leave at most one sequence on the container and at most one
    // playing in the manager, so each move replaces the previous glide.
    for (int i = 0; i < 1000; ++i)
        wrapper->setCurrentRangePosition(i % 2 ? 0.0 : 1.0, 0, false);
    EXPECT_LE(gliding->sequences().size(), 1);
    EXPECT_LE(KTSequenceManager::sharedInstance()->playingSequences().size(), 1);
}

TEST(AxisPosition, SetAsBroadcastedRecordsWithoutSending)
{
    // Points 0 → 64 and 1 → 127. This call records the value as the last one broadcast and posts
    // no notification.
    const auto c = KTMidiRangeContainer::containerWithChannel(
        0, 1, false, Points{KTMidiRangeValue::valueWithRangePosition(0.0, 64), KTMidiRangeValue::valueWithRangePosition(1.0, 127)});
    const auto axis = KTMidiAxisData::axisWithRangeContainers({c});
    ChangeLog log;
    axis->setCurrentRangePosition(0.0, false, true);
    EXPECT_EQ(c->lastValueBroadcasted(), 64u);
    // Halfway gives 64 + 0.5 × 63 = 95.5, recorded as 96.
    axis->setCurrentRangePosition(0.5, false, true);
    EXPECT_EQ(c->lastValueBroadcasted(), 96u) << "no point there: the value mapped at the position";
    processEventsFor(20);
    EXPECT_TRUE(log.posted.isEmpty());
}

TEST(AxisPosition, MultiAxialContainersFollowTheirAxes)
{
    const auto x = std::make_shared<KTMidiAxisData>();
    x->setUuid(QString("x"));
    const auto y = std::make_shared<KTMidiAxisData>();
    y->setUuid(QString("y"));
    const auto wrapper = KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray({x, y});
    const auto both = KTMidiRangeContainer::containerWithChannel(0, 1);
    const auto partial = KTMidiRangeContainer::containerWithChannel(0, 2);
    // both follows y, then x; partial names an unknown axis z, then x. The setter then makes these
    // two the wrapper's whole list.
    wrapper->addMultiAxialRangeContainer(both, {y, x});
    partial->setAxisUUIDs({"z", "x"});
    wrapper->setMultiAxialRangeContainers({both, partial});

    // Multi-axial containers take their positions at once, without glides.
    wrapper->setCurrentRangePosition(0.25, 0, false);
    wrapper->setCurrentRangePosition(0.75, 1, false);
    EXPECT_EQ(positionOf(both), (QList<double>{0.75, 0.25})) << "in the order of its axisUUIDs";
    EXPECT_EQ(positionOf(partial), QList<double>{0.25}) << "an unknown axis is left out";
    EXPECT_TRUE(both->sequences().isEmpty());

    // Axis index 9 does not exist, so nothing changes; index 2 is also past the two axes.
    wrapper->setCurrentRangePosition(0.5, 9, false);
    EXPECT_EQ(wrapper->currentRangePosition(), (QList<double>{0.25, 0.75})) << "no such axis: nothing moves";
    EXPECT_EQ(wrapper->midiAxisForIndex(2), nullptr);
    // Unknown UUIDs are skipped and repeated ones repeated, in the order requested.
    EXPECT_EQ(wrapper->axisWithUUIDStrings({"y", "q", "y"}), (QList<std::shared_ptr<KTMidiAxisData>>{y, y}));

    // The third position has no axis and is ignored; x gets 0.1 and y gets 0.2, so both reads
    // [0.2, 0.1].
    wrapper->setCurrentRangePositionForAllAxes({0.1, 0.2, 0.3}, false);
    EXPECT_EQ(positionOf(both), (QList<double>{0.2, 0.1}));
}

TEST(AxisPosition, ObserversAreCalledOncePerChangeAndDroppedWhenGone)
{
    const auto wrapper = wrapperWith({container(0.0)});
    auto live = std::make_shared<int>(0);
    auto gone = std::make_shared<int>(0);
    QList<double> seen;
    QList<std::shared_ptr<KTMidiAxisData>> axes;
    int goneCalls = 0;
    int lateCalls = 0;
    // Each observer is tied to an owner object; once the owner has expired, the next change drops
    // its observer instead of calling it.
    wrapper->registerForRangePositionChange(live, [&](const auto& w, const auto& axis, double position) {
        EXPECT_EQ(w, wrapper);
        axes.append(axis);
        seen.append(position);
        // Registering from inside a block must be safe; the new one is called from the next change.
        if (seen.size() == 1)
            wrapper->registerForRangePositionChange(live, [&](const auto&, const auto&, double) { ++lateCalls; });
    });
    wrapper->registerForRangePositionChange(gone, [&](const auto&, const auto&, double) { ++goneCalls; });
    gone.reset();

    wrapper->setCurrentRangePosition(0.4, 0, false);
    EXPECT_EQ(seen, QList<double>{0.4});
    EXPECT_EQ(axes, QList<std::shared_ptr<KTMidiAxisData>>{wrapper->midiAxisForIndex(0)});
    EXPECT_EQ(goneCalls, 0);
    EXPECT_EQ(lateCalls, 0);
    // Two remain: the first block registered for live and the one added during the first call.
    EXPECT_EQ(wrapper->observers().size(), 2) << "the dead one is dropped, the new one kept";
    wrapper->setCurrentRangePosition(0.6, 0, false);
    EXPECT_EQ(lateCalls, 1);

    std::shared_ptr<KTMidiAxisData> missingAxis = wrapper->midiAxisForIndex(0);
    double missingPosition = -1;
    auto probe = std::make_shared<int>(0);
    wrapper->registerForRangePositionChange(probe, [&](const auto&, const auto& axis, double position) {
        missingAxis = axis;
        missingPosition = position;
    });
    // Broadcasting for a missing axis still calls observers, with a null axis and position 0.
    wrapper->broadcastChangeForAxisNumber(5);
    EXPECT_EQ(missingAxis, nullptr);
    EXPECT_EQ(missingPosition, 0.0);
}

TEST(DataWrapperDictionary, ReadsIdentifiersAndExclusions)
{
    const QVariantMap source{{"UUID", "7"}, {"numericID", 12}, {"broadcastPolicy", 2},
                             {"axisDataArray", QVariantList{QVariantMap{{"UUID", "a"}, {"currentRangePosition", 0.5}}}},
                             {"multiAxialRangeContainers", QVariantList{QVariantMap{{"channel", 3}}}}};
    const auto kept = KTSerializeableFromDictionary<KTMidiAxisDataWrapper>(source);
    EXPECT_EQ(kept->uuid(), "7");
    EXPECT_EQ(kept->numericID(), 12u);
    EXPECT_EQ(kept->broadcastPolicy(), 2);
    ASSERT_EQ(kept->numberOfAxes(), 1u);
    // Reading links each axis back to the wrapper that holds it.
    EXPECT_EQ(kept->midiAxisForIndex(0)->wrapper(), kept);
    EXPECT_EQ(kept->midiAxisForIndex(0)->previousRangePosition(), 0.0) << "absent reads 0.0, not -100";
    EXPECT_EQ(KTMidiAxisData().previousRangePosition(), -100.0);
    EXPECT_EQ(kept->multiAxialRangeContainers().size(), 1);

    auto forced = std::make_shared<KTMidiAxisDataWrapper>();
    // With the final flag true, neither the UUID nor the numericID is taken from the source, and
    // the excluded multi-axial list stays empty.
    forced->copyValuesFromDictionary(source, {"multiAxialRangeContainers", "axisDataArray.UUID"}, true);
    EXPECT_NE(forced->uuid(), "7");
    EXPECT_EQ(forced->numericID(), 0u);
    EXPECT_TRUE(forced->multiAxialRangeContainers().isEmpty());
    EXPECT_EQ(forced->midiAxisForIndex(0)->uuid(), QString("a")) << "a list holds no keys to remove";

    // Wrongly typed values fall back: a numeric UUID gives a generated one, a negative numericID
    // gives 0 and a string policy gives 0. Axis entries that are not maps are skipped, leaving one
    // axis, and the string "inf" reads as position 0.
    const QVariantMap hostile{{"UUID", 7}, {"numericID", -4}, {"broadcastPolicy", "nan"},
                              {"axisDataArray", QVariantList{1, "x", QVariantMap{{"currentRangePosition", "inf"}}}}};
    const auto refused = KTSerializeableFromDictionary<KTMidiAxisDataWrapper>(hostile);
    EXPECT_FALSE(refused->uuid().isEmpty());
    EXPECT_EQ(refused->numericID(), 0u);
    EXPECT_EQ(refused->broadcastPolicy(), 0);
    ASSERT_EQ(refused->numberOfAxes(), 1u);
    EXPECT_EQ(refused->midiAxisForIndex(0)->currentRangePosition(), 0.0);

    // A copy with a new UUID drops the numeric ID from its dictionary; a plain copy gives the same
    // dictionary, compared through JSON.
    auto unnumbered = kept->copyWithNewUUID(true);
    EXPECT_NE(unnumbered->uuid(), kept->uuid());
    EXPECT_FALSE(unnumbered->dictionary().contains("numericID"));
    const auto copy = kept->copy();
    EXPECT_TRUE(copy->isEqualToDataWrapper(*kept));
    EXPECT_FALSE(copy->isEqualChannelDataToDataWrapper(*kept));
    EXPECT_EQ(QJsonDocument::fromVariant(copy->dictionary()), QJsonDocument::fromVariant(kept->dictionary()));
}

// A wrapper updated in place keeps its object and observers; the containers it drops stop gliding.
TEST(DataWrapperDictionary, UpdateInPlaceStopsTheReplacedContainers)
{
    // A transition time of 10 keeps the glide playing for the rest of the test.
    const auto old = container(10.0);
    const auto wrapper = wrapperWith({old});
    auto observer = std::make_shared<int>(0);
    wrapper->registerForRangePositionChange(observer, [](const auto&, const auto&, double) {});
    wrapper->setCurrentRangePosition(1.0, 0, true);
    ASSERT_EQ(old->sequences().size(), 1);
    const auto glide = old->sequences().first();
    ASSERT_TRUE(KTSequenceManager::sharedInstance()->isPlaying(glide.get()));

    // Updating from its own dictionary with the flag false swaps in new container objects and
    // stops the replaced containers' glides, yet keeps the wrapper's observer.
    wrapper->copyValuesFromDictionary(wrapper->dictionary(), {}, false);
    EXPECT_FALSE(KTSequenceManager::sharedInstance()->isPlaying(glide.get()));
    EXPECT_NE(wrapper->midiAxisForIndex(0)->rangeContainers().first(), old);
    EXPECT_EQ(wrapper->observers().size(), 1);
    const auto frozen = positionOf(old);
    // 30 ms later the dropped container has not moved, so no slice of its glide ran after the
    // update.
    processEventsFor(30);
    EXPECT_EQ(positionOf(old), frozen);

    const auto current = wrapper->midiAxisForIndex(0)->rangeContainers().first();
    wrapper->setCurrentRangePosition(1.0, 0, true);
    ASSERT_EQ(current->sequences().size(), 1);
    // This stops the new container's glide, and with nothing playing the manager's timer pauses.
    wrapper->stopAllSequences();
    EXPECT_TRUE(KTSequenceManager::sharedInstance()->timerIsPaused());
}

// Transition callbacks hold their axis and container weakly: dropping a gliding control frees
// all of it, and the clock pauses.
TEST(AxisPosition, DroppedControlsAreFreedWhileGliding)
{
    std::weak_ptr<KTMidiAxisDataWrapper> weakWrapper;
    std::weak_ptr<KTMidiAxisData> weakAxis;
    std::weak_ptr<KTMidiRangeContainer> weakContainer;
    std::weak_ptr<KTRangeContainerSequence> weakGlide;
    {
        const auto c = container(10.0);
        const auto wrapper = wrapperWith({c});
        wrapper->setCurrentRangePosition(1.0, 0, true);
        weakWrapper = wrapper;
        weakAxis = wrapper->midiAxisForIndex(0);
        weakContainer = c;
        weakGlide = c->sequences().first();
        ASSERT_TRUE(waitUntil([&] { return positionOf(c).value(0) > 0.0; }));
    }
    // All four objects, the glide included, must be freed while its transition is still running.
    ASSERT_TRUE(waitUntil([&] {
        return weakWrapper.expired() && weakAxis.expired() && weakContainer.expired() && weakGlide.expired();
    }));
    EXPECT_TRUE(KTSequenceManager::sharedInstance()->timerIsPaused());
}

TEST(AxisData, DictionaryAndQueries)
{
    // A CC axis starts with one container on channel 1, found by controller 74 on channel 1 but
    // not on channel 2.
    const auto axis = KTMidiAxisData::axisDataWithCC(74);
    ASSERT_EQ(axis->rangeContainers().size(), 1);
    const auto cc = axis->rangeContainers().first();
    EXPECT_EQ(cc->channel(), 1u);
    EXPECT_EQ(axis->containerWithController(74, 1, 0), cc);
    EXPECT_EQ(axis->containerWithController(74, 2, 0), nullptr);
    const auto note = KTMidiRangeContainer::containerWithChannel(0, 60, true);
    axis->setUuid(QString("axis"));
    // Adding a container records the axis UUID in it; removing it clears that UUID, and an index
    // past the end is ignored.
    axis->addRangeContainer(note);
    EXPECT_EQ(note->axisUUIDs(), QStringList{"axis"});
    EXPECT_EQ(axis->noteMIDIRanges(), QList<std::shared_ptr<KTMidiRangeContainer>>{note});
    EXPECT_EQ(axis->controllerMIDIRanges(), QList<std::shared_ptr<KTMidiRangeContainer>>{note});
    axis->removeRangeContainerAtIndex(1);
    axis->removeRangeContainerAtIndex(5);
    EXPECT_TRUE(note->axisUUIDs().isEmpty());
    EXPECT_EQ(axis->allMIDIRanges().size(), 1);

    // An empty dictionary still gives the axis a fresh UUID, different on each read.
    const auto read = KTMidiAxisData::axisDataFromDictionary(QVariantMap{});
    EXPECT_TRUE(read->uuid().has_value());
    EXPECT_NE(read->uuid(), KTMidiAxisData::axisDataFromDictionary(QVariantMap{})->uuid());
    const auto copy = axis->copy();
    // A copy keeps the UUID but is attached to no wrapper.
    EXPECT_EQ(copy->uuid(), axis->uuid());
    EXPECT_EQ(copy->wrapper(), nullptr);
    EXPECT_FALSE(copy->isEqualData(*axis));
}

}  // namespace

namespace {

TEST(AxisPosition, PositionsThatAreNotFiniteAreRefused)
{
    const auto c = container(0.0);
    const auto wrapper = wrapperWith({c});
    auto observer = std::make_shared<int>(0);
    int calls = 0;
    wrapper->registerForRangePositionChange(observer, [&](const auto&, const auto&, double) { ++calls; });
    wrapper->setCurrentRangePosition(0.25, 0, false);
    // NaN and both infinities are refused by the single-axis and the all-axes setters: the
    // position stays 0.25, and the observer saw only the first, valid move.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        wrapper->setCurrentRangePosition(bad, 0, true);
        wrapper->setCurrentRangePositionForAllAxes({bad}, true);
    }
    EXPECT_EQ(wrapper->currentRangePositionForAxisNumber(0), 0.25);
    EXPECT_EQ(positionOf(c), QList<double>{0.25});
    EXPECT_EQ(calls, 1);
}

}  // namespace
