/*
 * Tests KTMidiRangeContainer and KTMidiRangeValue: how positions map to MIDI values in linear and
 * radial containers, how points are searched and swapped, how dictionaries are read with defaults
 * and written back, and the texts a container gives. Small helpers build points and containers,
 * and most tests are case tables checked in a loop, with each case's name or JSON added to the
 * failure message. The radial error test swaps in a log capture and resets the rate limiter first,
 * so the expected line is not held back by earlier logging.
 */
#include "KTLog.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"

#include <QDateTime>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Points = QList<std::shared_ptr<KTMidiRangeValue>>;

// Points are enabled unless asked otherwise; the mapping cases show that a disabled point is never
// used as a value, neither when hit exactly nor as a neighbour.
std::shared_ptr<KTMidiRangeValue> rangePoint(double position, quint64 value, bool enabled = true)
{
    auto p = KTMidiRangeValue::valueWithRangePosition(position, value);
    p->setIsEnabled(enabled);
    return p;
}

// Channel 0, controller 7; blend sets transitionBetweenValues, which decides whether a position
// between two points is interpolated or takes the lower point.
std::shared_ptr<KTMidiRangeContainer> linearContainer(const Points& points, bool blend = true)
{
    auto container = KTMidiRangeContainer::containerWithChannel(0, 7, false, points);
    container->setTransitionBetweenValues(blend);
    return container;
}

// Rim (value 0, radius 0.5) first, centre (value 127 at [0.5, 0.5]) second.
std::shared_ptr<KTMidiRangeContainer> radialContainer(bool blend = true)
{
    auto rim = rangePoint(0.0, 0);
    // The case table clears this point's additionalData to remove the radius, and the round trip
    // stores a point's length as additionalData "Length", so the radius lives there.
    rim->setLength(0.5);
    auto centre = rangePoint(0.0, 127);
    // The stored y is flipped on read (see RadialCentreIsFlippedAndPaddedOnRead), but 0.5 reads
    // back as 0.5, so this centre sits at (0.5, 0.5).
    centre->setMultiRangePosition({0.5, 0.5});
    auto container = linearContainer({rim, centre}, blend);
    container->setContainerType(KTMidiRangeContainer::ContainerTypeRadial);
    return container;
}

QVariantMap json(const char* text)
{
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

// An expected value of std::nullopt means midiValueFromRange gives no value at all for that
// position.
struct MappingCase {
    const char* name;
    std::shared_ptr<KTMidiRangeContainer> container;
    QList<double> position;
    std::optional<quint64> expected;
};

TEST(RangeContainerMapping, LinearAndRadialValues)
{
    const auto rising = linearContainer({rangePoint(0.0, 0), rangePoint(1.0, 127)});
    const auto falling = linearContainer({rangePoint(0.0, 127), rangePoint(1.0, 0)});
    const auto inner = linearContainer({rangePoint(0.2, 10), rangePoint(0.8, 90)});
    const auto ladder = linearContainer({rangePoint(0.0, 0), rangePoint(0.5, 50, false), rangePoint(1.0, 100)});
    const auto bothOff = linearContainer({rangePoint(0.0, 0, false), rangePoint(1.0, 100, false)});
    auto noLength = radialContainer();
    // Emptying the rim point's additionalData drops its radius, which the two "without radius"
    // cases below check.
    noLength->values().at(0)->setAdditionalData(QVariantMap());
    auto onePoint = radialContainer();
    // Only the rim stays, leaving a radial container with one point, which the mapping rejects.
    onePoint->setValues({onePoint->values().at(0)});

    // Worked examples: rising at 0.5 gives 0.5 × 127 = 63.5, rounded up to 64; at 0.25 it gives
    // 31.75, so 32. Radial at (0.75, 0.5) lies 0.25 from the centre, half the 0.5 radius, so
    // halfway from 127 to 0 is 63.5, again 64; at (1.0, 0.5) the distance equals the radius,
    // giving 0, and (1.0, 1.0) lies beyond it, which also gives 0. On the ladder, 0.25 falls
    // between 0 and the disabled 0.5 point, so only the point at 0 is used.
    const MappingCase cases[] = {
        {"middle rounds half up", rising, {0.5}, 64},
        {"quarter", rising, {0.25}, 32},
        {"bottom point", rising, {0.0}, 0},
        {"top point", rising, {1.0}, 127},
        {"no blending takes the lower point", linearContainer({rangePoint(0.0, 0), rangePoint(1.0, 127)}, false), {0.5}, 0},
        {"falling pair", falling, {0.5}, 64},
        {"below the first point", inner, {0.1}, 10},
        {"above the last point", inner, {0.9}, 90},
        {"exactly on a disabled point", ladder, {0.5}, std::nullopt},
        {"disabled neighbour leaves the other side", ladder, {0.25}, 0},
        {"both neighbours disabled", bothOff, {0.5}, std::nullopt},
        {"no points", linearContainer({}), {0.5}, std::nullopt},
        {"empty position", rising, {}, std::nullopt},
        {"not a number", rising, {std::numeric_limits<double>::quiet_NaN()}, std::nullopt},
        {"two positions on a linear container", rising, {0.5, 0.5}, std::nullopt},
        {"radial centre", radialContainer(), {0.5, 0.5}, 127},
        {"radial halfway", radialContainer(), {0.75, 0.5}, 64},
        {"radial on the rim", radialContainer(), {1.0, 0.5}, 0},
        {"radial outside", radialContainer(), {1.0, 1.0}, 0},
        {"radial without blending", radialContainer(false), {0.75, 0.5}, 127},
        {"radial without radius off centre", noLength, {0.6, 0.5}, 0},
        {"radial without radius at the centre", noLength, {0.5, 0.5}, 127},
        {"radial with one point", onePoint, {0.5, 0.5}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.container->midiValueFromRange(c.position), c.expected) << c.name;
}

TEST(RangeContainerMapping, RadialCentreIsFlippedAndPaddedOnRead)
{
    auto container = radialContainer();
    const auto centre = container->values().at(1);
    // A stored y of 0.2 is read as 1 - 0.2 = 0.8, so the centre is hit at (0.5, 0.8).
    centre->setMultiRangePosition({0.5, 0.2});
    // The centre lies at (0.5, 0.8).
    EXPECT_EQ(container->midiValueFromRange({0.5, 0.8}), 127u);

    // With no stored coordinates the centre is padded to (-1, -1); flipping y gives (-1, 1 - (-1))
    // = (-1, 2), so the position (-1, 2) lies exactly on the centre and yields 127.
    centre->setMultiRangePosition({});
    EXPECT_EQ(container->multiAxialValuesForRangeContainerWithRangeValues({-1.0, 2.0}), 127.0);
    // The padding from the read is written back into the point, so it now shows in its dictionary.
    EXPECT_EQ(centre->dictionary().value("multiRangePosition").toList(), (QVariantList{-1.0, -1.0}));
}

TEST(RangeContainerMapping, RadialWithOnePointLogsAndGivesNoValue)
{
    KTLogCapture capture;
    // The rate limiter keeps state across tests; resetting it makes sure the expected error line
    // is not suppressed.
    KTLogRateLimiter::resetAllForTesting();
    auto container = radialContainer();
    container->setValues({container->values().at(0)});
    // -1.0 marks no value; a radial container with fewer than two points logs the error as well.
    EXPECT_EQ(container->multiAxialValuesForRangeContainerWithRangeValues({0.5, 0.5}), -1.0);
    EXPECT_TRUE(capture.systemContains("error must have two values"));
    // Not radial: -1.0 without a line.
    capture.clear();
    // A linear container asked for a two-axis value also gives -1.0, but without logging.
    EXPECT_EQ(linearContainer({rangePoint(0, 0)})->multiAxialValuesForRangeContainerWithRangeValues({0.5, 0.5}), -1.0);
    EXPECT_FALSE(capture.systemContains("error must have two values"));
}

TEST(RangeContainerMapping, PointSearchesAndEnds)
{
    const auto a = rangePoint(0.2, 1);
    const auto b = rangePoint(0.6, 2);
    const auto twin = rangePoint(0.6, 3);
    // The list order b, a, twin matters: b and twin share 0.6, and each search returns whichever
    // of them comes first.
    const auto container = linearContainer({b, a, twin});
    EXPECT_EQ(container->ktMidiRangeValueEqualToRange(0.6), b);
    EXPECT_EQ(container->bottomValueFromRange(0.7), b) << "the first of equals wins";
    EXPECT_EQ(container->topValueFromRange(0.3), b);
    // a lies exactly at 0.2, yet no point is returned, so this search looks strictly below the
    // given position.
    EXPECT_EQ(container->bottomValueFromRange(0.2), nullptr);
    EXPECT_EQ(container->topValue(), b) << "nearest below 1.0 when nothing lies at or above it";
    EXPECT_EQ(container->bottomValue(), a);
    EXPECT_DOUBLE_EQ(container->alignedRangeFromRange(0.4), 0.5);
    EXPECT_TRUE(container->hasValueForRange(0.5));

    // Swaps the MIDI values of the top point (b, value 2) and the bottom point (a, value 1),
    // leaving their positions as they were.
    container->switchTopAndBottomValues();
    EXPECT_EQ(a->value(), 2u);
    EXPECT_EQ(b->value(), 1u);
    container->removeValue(twin);
    EXPECT_EQ(container->values(), (Points{b, a}));
    // Adding a point that is already in the list leaves the list unchanged, so duplicates are not
    // added.
    container->addValue(a);
    EXPECT_EQ(container->values().size(), 2);
}

TEST(RangeContainerDictionary, ReadsWithDefaultsForAbsentKeys)
{
    struct Case {
        const char* name;
        const char* json;
        quint8 signalType;
        quint8 containerType;
        bool blend;
    };
    // 258 is 256 + 2, so keeping the low 8 bits gives 2. An isNote key, whether true or false,
    // overrides signalType; a value of the wrong JSON kind counts as absent and falls back to the
    // default.
    const Case cases[] = {
        {"isNote true wins over signalType", R"({"isNote": true, "signalType": 3})", 1, 0, true},
        {"isNote false wins over signalType", R"({"isNote": false, "signalType": 3})", 0, 0, true},
        {"signalType keeps its low 8 bits", R"({"signalType": 258})", 2, 0, true},
        {"numeric text serves", R"({"signalType": "3"})", 3, 0, true},
        {"container type is case-sensitive", R"({"containerType": "radial"})", 0, 0, true},
        {"radial", R"({"containerType": "Radial", "transitionBetweenValues": false})", 0, 1, false},
        {"wrong kinds read as absent", R"({"signalType": [1], "containerType": 1, "transitionBetweenValues": {}})", 0, 0, true},
    };
    for (const auto& c : cases) {
        const auto container = KTMidiRangeContainer::midiRangeFromDictionary(json(c.json));
        EXPECT_EQ(container->signalType(), c.signalType) << c.name;
        EXPECT_EQ(container->containerType(), c.containerType) << c.name;
        EXPECT_EQ(container->transitionBetweenValues(), c.blend) << c.name;
        EXPECT_FALSE(container->additionalData().has_value()) << c.name;
        EXPECT_TRUE(container->axisUUIDs().isEmpty()) << c.name;
        EXPECT_TRUE(container->values().isEmpty()) << c.name;
        // 266 is the default for "nothing broadcast yet";
        // NothingBroadcastedIsNotTakenForAPitchBendOf266 shows it is told apart from a real 266.
        EXPECT_EQ(container->lastValueBroadcasted(), 266u) << c.name;
    }

    const auto first = KTMidiRangeContainer::midiRangeFromDictionary({});
    const auto second = KTMidiRangeContainer::midiRangeFromDictionary({});
    ASSERT_TRUE(first->uuid() && second->uuid());
    EXPECT_NE(*first->uuid(), *second->uuid()) << "a missing UUID gives a new one on every read";

    // A malformed UUID is dropped rather than replaced, so the dictionary omits the key; copy()
    // then gives the copy a UUID.
    const auto bad = KTMidiRangeContainer::midiRangeFromDictionary(json(R"({"UUID": "not-a-uuid"})"));
    EXPECT_FALSE(bad->uuid().has_value());
    EXPECT_FALSE(bad->dictionary().contains("UUID"));
    EXPECT_TRUE(bad->copy()->uuid().has_value());
}

TEST(RangeContainerDictionary, PointDefaultsAndPeerNumbers)
{
    const auto blank = KTMidiRangeValue::valueFromDictionary({});
    EXPECT_TRUE(blank->isEnabled());
    EXPECT_TRUE(blank->multiRangePosition().isEmpty());
    EXPECT_FALSE(blank->additionalData().has_value());
    // A point read from a dictionary has no additionalData, but a default-constructed one starts
    // with an empty map.
    EXPECT_TRUE(KTMidiRangeValue().additionalData().has_value()) << "init gives an empty dictionary";
    EXPECT_EQ(blank->length(), -1.0);
    // The call is made only for its side effect: reading a radial coordinate pads an empty
    // multiRangePosition to (-1, -1) and stores it.
    blank->radialX();
    EXPECT_EQ(blank->dictionary().value("multiRangePosition").toList(), (QVariantList{-1.0, -1.0}));

    struct Case {
        const char* json;
        double rangePosition;
        quint64 value;
        double transitionTime;
        bool enabled;
    };
    // Numeric text is parsed. NaN, infinite, null and list values fall back to 0, as does a
    // negative value or 1e30. 3.9 truncates to 3, and transitionTime is clamped to ±60. isEnabled
    // reads "no" and 0 as false, while unrecognised text such as "maybe" keeps the default of
    // true.
    const Case cases[] = {
        {R"({"rangePosition": "0.25", "value": "12", "transitionTime": 0.5, "isEnabled": "no"})", 0.25, 12, 0.5, false},
        {R"({"rangePosition": "nan", "value": -3, "transitionTime": "inf"})", 0.0, 0, 0.0, true},
        {R"({"rangePosition": "Infinity", "value": 1e30, "transitionTime": 1e9})", 0.0, 0, 60.0, true},
        {R"({"rangePosition": null, "value": [1], "transitionTime": -1e9, "isEnabled": 0})", 0.0, 0, -60.0, false},
        {R"({"value": 3.9, "isEnabled": "maybe"})", 0.0, 3, 0.0, true},
    };
    for (const auto& c : cases) {
        const auto p = KTMidiRangeValue::valueFromDictionary(json(c.json));
        EXPECT_EQ(p->rangePosition(), c.rangePosition) << c.json;
        EXPECT_EQ(p->value(), c.value) << c.json;
        EXPECT_EQ(p->transitionTime(), c.transitionTime) << c.json;
        EXPECT_EQ(p->isEnabled(), c.enabled) << c.json;
    }
    const auto badList = KTMidiRangeValue::valueFromDictionary(json(R"({"multiRangePosition": [0.5, "nan"]})"));
    EXPECT_TRUE(badList->multiRangePosition().isEmpty()) << "a bad coordinate drops the list, never shifts y into x";
}

TEST(RangeContainerDictionary, RoundTripKeepsTheFormAndDropsRunTimeState)
{
    const QVariantMap original = json(R"({
        "UUID": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "title": "Fader", "transitionBetweenValues": false,
        "channel": 3, "controllerNumber": 74, "signalType": 1, "containerType": "Radial",
        "values": [{"rangePosition": 0.5, "value": 64, "isEnabled": false, "transitionTime": 0.25,
                    "multiRangePosition": [0.1, 0.2], "additionalData": {"Length": 0.5}, "title": "mid"}],
        "additionalData": {"colour": "red"}, "axisUUIDs": ["1", "2"],
        "onStartTrigger": {"UUID": "6F9619FF-8B86-D011-B42D-00C04FC964FE", "channel": 9, "values": [],
                           "axisUUIDs": [], "containerType": "Linear", "signalType": 0, "controllerNumber": 0,
                           "transitionBetweenValues": true}})");
    const auto container = KTMidiRangeContainer::midiRangeFromDictionary(original);
    // Both maps are compared as JSON documents, so equal numbers compare equal whatever QVariant
    // type holds them.
    EXPECT_EQ(QJsonDocument::fromVariant(container->dictionary()), QJsonDocument::fromVariant(original));
    EXPECT_EQ(container->onStartTrigger()->channel(), 9u);

    // The QDateTime entry does not appear in the written additionalData; only the "ok" entry
    // survives.
    container->setAdditionalData(QVariantMap{{"ok", 1}, {"date", QDateTime::currentDateTimeUtc()}});
    EXPECT_EQ(container->dictionary().value("additionalData").toMap(), (QVariantMap{{"ok", 1}}));

    container->setCurrentRangePosition({0.5}, false, nullptr);
    container->setLastValueBroadcasted(100);
    container->setAlwaysBroadcast(true);
    // copy() keeps the UUID but not the run-time state: the current position, the last broadcast
    // value and alwaysBroadcast all go back to their defaults.
    const auto copy = container->copy();
    EXPECT_EQ(copy->uuid(), container->uuid());
    EXPECT_FALSE(copy->currentRangePosition().has_value());
    EXPECT_EQ(copy->lastValueBroadcasted(), 266u);
    EXPECT_FALSE(copy->hasLastValueBroadcasted());
    EXPECT_FALSE(copy->alwaysBroadcast());
}

TEST(RangeContainerDictionary, DeeplyNestedTriggersAreCut)
{
    QVariantMap nested;
    // Builds 100 levels of triggers, each wrapping the one before it, with the outermost on
    // channel 99.
    for (int i = 0; i < 100; ++i)
        nested = QVariantMap{{"channel", i}, {"onStartTrigger", nested}};
    const auto container = KTMidiRangeContainer::midiRangeFromDictionary(nested);
    int depth = 0;
    for (auto c = container->onStartTrigger(); c; c = c->onStartTrigger())
        ++depth;
    // Reading stops after kMaxTriggerDepth nested triggers, whatever the input depth is.
    EXPECT_EQ(depth, KTMidiRangeContainer::kMaxTriggerDepth);
}

TEST(RangeContainer, NothingBroadcastedIsNotTakenForAPitchBendOf266)
{
    auto container = KTMidiRangeContainer::containerWithChannel(0, 0);
    container->setSignalType(KTMidiRangeContainer::SignalTypePitchBend);
    EXPECT_EQ(container->lastValueBroadcasted(), 266u);
    // Before any broadcast the 266 default does not count as "last broadcast 266"; only after
    // setLastValueBroadcasted(266) does it match.
    EXPECT_FALSE(container->isLastValueBroadcasted(266));
    container->setLastValueBroadcasted(266);
    EXPECT_TRUE(container->isLastValueBroadcasted(266));
    EXPECT_FALSE(container->isLastValueBroadcasted(265));
}

TEST(RangeContainer, Texts)
{
    // The octave is floor(note / 12) - 2 and the name is note mod 12: 60 gives C 3, 127 gives 10 -
    // 2 = 8 with index 7, G, and -1 gives -1 - 2 = -3 with index 11, B.
    const std::pair<qint64, const char*> notes[] = {{60, "C 3"}, {61, "C# 3"}, {0, "C -2"}, {127, "G 8"}, {-1, "B -3"}};
    for (const auto& [note, text] : notes)
        EXPECT_EQ(KTMidiRangeContainer::noteStringFromNoteValue(note), text) << note;

    auto container = linearContainer({rangePoint(0.0, 0), rangePoint(1.0, 127)});
    container->setControllerNumber(60);
    // For signal types 0 to 3 and the unknown type 9 this gives the prefixed text, the plain text
    // and the current value at position 0.5, which maps to 64. Type 9 gives empty controller texts
    // but formats its value like a note.
    const std::tuple<quint8, const char*, const char*, const char*> texts[] = {
        {0, "CC:60", "60", "64"}, {1, "C 3", "C 3", "C 3: 64"}, {2, "PC:60", "60", "60"},
        {3, "Pitch", "Pitch", "Pitch"}, {9, "", "", "C 3: 64"}};
    container->setCurrentRangePosition({0.5}, false, nullptr);
    for (const auto& [type, withPrefix, plain, current] : texts) {
        container->setSignalType(type);
        EXPECT_EQ(container->stringRepresentationOfControllerNumber(true), withPrefix) << int(type);
        EXPECT_EQ(container->stringRepresentationOfControllerNumber(false), plain) << int(type);
        EXPECT_EQ(container->stringRepresentationOfCurrentValue(), current) << int(type);
    }
    container->setSignalType(0);
    EXPECT_EQ(container->description(),
              "channel:0, controllerNumber:60, VXMIDIControllerSignal:0, stringRepresentation:CC:60\nvalues:\n"
              "position: 0.0, value:0, transitionTime:0.0, multiRangePosition:()\n"
              "position: 1.0, value:127, transitionTime:0.0, multiRangePosition:()\n");
    // An empty string gives type 0, and the unknown type 7 is written as "Linear".
    EXPECT_EQ(KTMidiRangeContainer::containerTypeFromString(QString()), 0);
    EXPECT_EQ(KTMidiRangeContainer::containerTypeToString(7), "Linear");
}

}  // namespace
