/*
 * Checks which range containers are picked for broadcasting under each numeric broadcast policy.
 * The cases cover a single axis, then each axis through a wrapper, then multi-axial containers
 * read across two named axes. Small builders make points, linear containers, a radial disc and
 * named axes, and place fixes an axis's previous and current positions so each selection meets
 * known values. The disc cases test the radial decision against the last value sent, and the last
 * case reads the MIDI values each axis maps a location to.
 */
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"

#include <gtest/gtest.h>

namespace {

using Containers = QList<std::shared_ptr<KTMidiRangeContainer>>;
using Points = QList<std::shared_ptr<KTMidiRangeValue>>;

// Points are enabled unless told otherwise; lostValue's disabled top point still bounds its range
// for policy 1 but leaves it with no value at 0.51.
std::shared_ptr<KTMidiRangeValue> point(double position, quint64 value, bool enabled = true)
{
    auto p = KTMidiRangeValue::valueWithRangePosition(position, value);
    p->setIsEnabled(enabled);
    return p;
}

std::shared_ptr<KTMidiRangeContainer> linear(const Points& points)
{
    return KTMidiRangeContainer::containerWithChannel(0, 1, false, points);
}

// Rim (value 0, radius 0.5) first, centre (value 127) at (0.5, 0.5) second.
std::shared_ptr<KTMidiRangeContainer> radial(const QStringList& axisUUIDs = {"x", "y"})
{
    auto rim = point(0.0, 0);
    rim->setLength(0.5);
    auto centre = point(0.0, 127);
    centre->setMultiRangePosition({0.5, 0.5});
    auto container = linear({rim, centre});
    // The points are laid out as for a linear container and only then switched to radial; the axis
    // UUIDs tie the disc to axes, and naming one that no axis carries makes the wrapper refuse it.
    container->setContainerType(KTMidiRangeContainer::ContainerTypeRadial);
    container->setAxisUUIDs(axisUUIDs);
    return container;
}

std::shared_ptr<KTMidiAxisData> axisNamed(const QString& uuid, const Containers& containers = {})
{
    auto axis = KTMidiAxisData::axisWithRangeContainers(containers);
    axis->setUuid(uuid);
    return axis;
}

// Positions without moving the containers: these selections only read the axes.
void place(const std::shared_ptr<KTMidiAxisData>& axis, double previous, double current)
{
    // The previous position is written last, so it holds the given value whatever setting the
    // current one does to it.
    axis->setCurrentRangePosition(current, false);
    axis->setPreviousRangePosition(previous);
}

// A freshly made axis carries the previous position -100.0, and with it every policy, unknown ones
// such as -1 and 99 included, returns every container in order, the empty one too.
TEST(BroadcastPolicy, NeverBroadcastAxisSelectsEverything)
{
    const Containers containers{linear({}), linear({point(0.0, 5)})};
    const auto axis = KTMidiAxisData::axisWithRangeContainers(containers);
    ASSERT_EQ(axis->previousRangePosition(), -100.0);
    for (const qint64 policy : {0, 1, 2, 3, -1, 99})
        EXPECT_EQ(axis->rangeContainersThatShouldBeBroadcastedForPolicy(policy), containers) << policy;
}

TEST(BroadcastPolicy, SelectionOfOneAxis)
{
    const auto same = linear({point(0.0, 64)});                         // 64 before and after
    const auto changed = linear({point(0.0, 0), point(1.0, 127)});      // 64 (63.5) before, 65 (64.77) after
    const auto noneBefore = linear({});                                 // no value before
    const auto lostValue = linear({point(0.0, 10), point(0.51, 90, false)});  // 10 before, none after
    const auto enclosing = linear({point(0.0, 0), point(1.0, 127)});
    const auto above = linear({point(0.6, 0), point(0.9, 127)});
    const auto axis = KTMidiAxisData::axisWithRangeContainers({same, changed, noneBefore, lostValue, enclosing, above});
    place(axis, 0.5, 0.51);

    // Under policy 0, same stays 64, lostValue goes from 10 to nothing and above has no value
    // either time, so these drop out; changed and enclosing go from 64 to 65, and the container
    // without points is kept as having had no value before.
    EXPECT_EQ(axis->rangeContainersThatShouldBeBroadcastedForPolicy(0), (Containers{changed, noneBefore, enclosing}));
    // A single point is both bottom and top; no points count as both at 0.
    EXPECT_EQ(axis->rangeContainersThatShouldBeBroadcastedForPolicy(1), (Containers{changed, lostValue, enclosing}));
    // Policy 1 kept changed, lostValue and enclosing because 0.51 lies between their first and
    // last points (lostValue's top sits exactly at 0.51), while above starts at 0.6; policy 2
    // returns the axis's own list.
    EXPECT_EQ(axis->rangeContainersThatShouldBeBroadcastedForPolicy(2), axis->rangeContainers());
    EXPECT_TRUE(axis->rangeContainersThatShouldBeBroadcastedForPolicy(3).isEmpty());

    // At exactly 0 the single point of same counts as both bottom and top and the pointless
    // container counts too, so only above stays out.
    place(axis, 0.5, 0.0);
    EXPECT_EQ(axis->rangeContainersThatShouldBeBroadcastedForPolicy(1), (Containers{same, changed, noneBefore, lostValue, enclosing}))
        << "at exactly 0 also the single point at 0 and the container without points";
}

// The wrapper starts on policy 0, so an axis at 0.2 both before and after gives nothing until the
// policy becomes within-range, where 0.2 lies inside moving's 0 to 1.
TEST(BroadcastPolicy, WrapperAppliesItsPolicyPerAxis)
{
    const auto moving = linear({point(0.0, 0), point(1.0, 127)});
    const auto wrapper = KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray(
        {KTMidiAxisData::axisWithRangeContainers({moving}), KTMidiAxisData::axisWithRangeContainers({})});
    place(wrapper->midiAxisForIndex(0), 0.2, 0.2);

    EXPECT_TRUE(wrapper->rangeContainersThatShouldBeBroadcastedForAxis(0).isEmpty()) << "policy 0, nothing changed";
    EXPECT_FALSE(wrapper->shouldBroadcastValueForAxis(0));
    wrapper->setBroadcastPolicy(KTMidiAxisDataWrapper::BroadcastPolicyWithinRange);
    EXPECT_EQ(wrapper->rangeContainersThatShouldBeBroadcastedForAxis(0), Containers{moving});
    EXPECT_TRUE(wrapper->shouldBroadcastValueForAxis(0));
    // Axis 1 has no containers and axis 2 does not exist; both answer empty and false rather than
    // failing.
    for (const quint64 axisNumber : {1u, 2u}) {
        EXPECT_TRUE(wrapper->rangeContainersThatShouldBeBroadcastedForAxis(axisNumber).isEmpty()) << axisNumber;
        EXPECT_FALSE(wrapper->shouldBroadcastValueForAxis(axisNumber)) << axisNumber;
    }
}

TEST(BroadcastPolicy, MultiAxialSelection)
{
    const auto disc = radial();
    const auto flat = linear({point(0.0, 0), point(1.0, 127)});  // a linear one has no radial value (-1)
    flat->setAxisUUIDs({"x", "y"});
    const auto x = axisNamed("x");
    const auto y = axisNamed("y");
    const auto wrapper = KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray({x, y});
    wrapper->setMultiAxialRangeContainers({disc, flat, disc});

    // Fresh axes still carry the never-broadcast previous position, so even the unknown policy 7
    // selects everything, and the twice-listed disc appears once.
    for (const qint64 policy : {0, 2, 7}) {
        wrapper->setBroadcastPolicy(policy);
        EXPECT_EQ(wrapper->multiAxialRangeContainersThatShouldBeBroadcasted(), (Containers{disc, flat}))
            << "never broadcast axes select each container once, policy " << policy;
    }

    place(x, 0.5, 0.5);
    place(y, 0.5, 0.5);
    wrapper->setBroadcastPolicy(0);
    EXPECT_EQ(wrapper->multiAxialRangeContainersThatShouldBeBroadcasted(), Containers{flat})
        << "the centre both times: unchanged; the linear one has no previous value";
    // Moving x to 0.75 takes the disc off its centre value, so policy 0 picks it; under policy 1
    // flat drops out, having no radial value.
    place(x, 0.5, 0.75);
    EXPECT_EQ(wrapper->multiAxialRangeContainersThatShouldBeBroadcasted(), (Containers{disc, flat}));
    wrapper->setBroadcastPolicy(1);
    EXPECT_EQ(wrapper->multiAxialRangeContainersThatShouldBeBroadcasted(), Containers{disc});
    wrapper->setBroadcastPolicy(2);
    EXPECT_EQ(wrapper->multiAxialRangeContainersThatShouldBeBroadcasted(), (Containers{disc, flat}));
    wrapper->setBroadcastPolicy(3);
    EXPECT_TRUE(wrapper->multiAxialRangeContainersThatShouldBeBroadcasted().isEmpty());
}

TEST(BroadcastPolicy, DiscTests)
{
    const auto x = axisNamed("x");
    const auto y = axisNamed("y");
    const auto disc = radial();
    const auto wrapper = KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray({x, y});
    wrapper->setMultiAxialRangeContainers({linear({}), disc});

    place(x, 0.0, 0.75);
    place(y, 0.0, 0.5);
    EXPECT_TRUE(disc->shouldBroadcastForMultiAxialValues({x, y})) << "half a radius out";
    EXPECT_TRUE(wrapper->shouldBroadcastForMultiAxialValues());

    place(x, 0.0, 1.25);  // 1.5 radii from the centre: the rim value (0) is what it maps to
    EXPECT_TRUE(disc->shouldBroadcastForMultiAxialValues({x, y})) << "nothing sent yet";
    // The disc broadcasts unless its mapped value equals the last one sent: 5 differs from the
    // rim's 0, so it goes out, while 0 matches and stops it, for the wrapper too.
    disc->setLastValueBroadcasted(5);
    EXPECT_TRUE(disc->shouldBroadcastForMultiAxialValues({x, y}));
    disc->setLastValueBroadcasted(0);
    EXPECT_FALSE(disc->shouldBroadcastForMultiAxialValues({x, y})) << "the rim value was sent";
    EXPECT_FALSE(wrapper->shouldBroadcastForMultiAxialValues());

    EXPECT_FALSE(disc->shouldBroadcastForMultiAxialValues({x})) << "two axes are needed";
    EXPECT_FALSE(linear({point(0.0, 1), point(1.0, 2)})->shouldBroadcastForMultiAxialValues({x, y}));
    wrapper->setMultiAxialRangeContainers({radial({"x", "nothing"})});
    EXPECT_FALSE(wrapper->shouldBroadcastForMultiAxialValues()) << "it names one axis only";
    wrapper->setMultiAxialRangeContainers({linear({})});
    EXPECT_FALSE(wrapper->shouldBroadcastForMultiAxialValues()) << "no radial container";

    // Each test logs, the same container's too (only a burst within a second is held back).
    KTLogCapture capture;
    // With only the rim left both the container and the wrapper refuse and log; resetting the rate
    // limiter before each call lets both lines through, hence two.
    const auto onePoint = radial();
    onePoint->setValues({onePoint->values().first()});
    wrapper->setMultiAxialRangeContainers({onePoint});
    KTLogRateLimiter::resetAllForTesting();
    EXPECT_FALSE(onePoint->shouldBroadcastForMultiAxialValues({x, y}));
    KTLogRateLimiter::resetAllForTesting();
    EXPECT_FALSE(wrapper->shouldBroadcastForMultiAxialValues());
    EXPECT_EQ(capture.systemLines().filter("error must have two values").size(), 2);
}

TEST(BroadcastPolicy, MidiValuesForALocation)
{
    const auto first = linear({point(0.0, 0), point(1.0, 127)});
    const auto empty = linear({});
    const auto second = linear({point(0.0, 100), point(1.0, 0)});
    const auto wrapper = KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray(
        {KTMidiAxisData::axisWithRangeContainers({first, empty}), KTMidiAxisData::axisWithRangeContainers({second})});
    using Values = KTMidiAxisDataWrapper::MidiValues;

    // first runs 0 to 127, so 0.5 gives 63.5, read as 64; second runs 100 down to 0, so 0.25 gives
    // 75; the pointless container fills its slot with nullopt.
    EXPECT_EQ(wrapper->midiValuesForLocation({0.5, 0.25}),
              (QList<Values>{Values{64u, std::nullopt}, Values{75u}}));
    EXPECT_EQ(wrapper->midiValuesForLocation({1.0}), (QList<Values>{Values{127u, std::nullopt}}))
        << "axes past the end of the location are left out";

    wrapper->setCurrentRangePosition(0.25, 0, false);
    wrapper->setCurrentRangePosition(1.0, 1, false);
    // Current positions read the same way: 0.25 on first gives 31.75, expected as 32, and 1.0 on
    // second gives 0.
    EXPECT_EQ(wrapper->midiValuesForCurrentLocation(), (QList<Values>{Values{32u, std::nullopt}, Values{0u}}));
}

}  // namespace
