/*
 * Tests the encoded configuration, the list of control wrappers read from JSON or gzip data,
 * written back, looked up by numeric ID and changed by delete, add and update commands. Helpers
 * build each control from JSON text through the same deserializing path used for incoming data, so
 * defaults and kind checks apply. A control's top point can glide, so an animated move starts a
 * sequence in the shared sequence manager, which lets tests see whether controls leaving the
 * configuration stop it. Later cases cover the change command's own dictionary form, refused or
 * oversized data, values of the wrong kind, entry limits and the description text.
 */
#include "KTEncodedConfiguration.h"
#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"
#include "KTNotificationCenter.h"
#include "KTRangeContainerSequence.h"
#include "KTSequenceManager.h"
#include "TestSupport.h"
#include "VXDataPackagerChangeCommandDataWrapper.h"
#include "ZipUtils.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using velmora::test::processEventsFor;

namespace {

using Wrappers = QList<std::shared_ptr<KTMidiAxisDataWrapper>>;

// A parse error fails the test without stopping it; a document that is not an object gives an
// empty map.
QVariantMap fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return document.toVariant().toMap();
}

// One control: a single axis with one container whose top point glides for the given time.
QVariantMap controlDictionary(quint64 numericID, qint64 broadcastPolicy = 0, double topTransitionTime = 0.0)
{
    // The numeric ID also becomes the container's controller number, since both markers are %1,
    // and only the top point gets the transition time.
    return fromJson(QStringLiteral(R"({"numericID": %1, "broadcastPolicy": %2, "axisDataArray": [{"rangeContainers": [
        {"controllerNumber": %1, "values": [{"rangePosition": 0, "value": 0},
                                            {"rangePosition": 1, "value": 127, "transitionTime": %3}]}]}]})")
                        .arg(numericID)
                        .arg(broadcastPolicy)
                        .arg(topTransitionTime)
                        .toUtf8());
}

std::shared_ptr<KTMidiAxisDataWrapper> control(quint64 numericID, qint64 broadcastPolicy = 0, double topTransitionTime = 0.0)
{
    // Going through KTSerializeableFromDictionary makes each control exactly as incoming JSON
    // would.
    return KTSerializeableFromDictionary<KTMidiAxisDataWrapper>(controlDictionary(numericID, broadcastPolicy, topTransitionTime));
}

QList<quint64> idsOf(const KTEncodedConfiguration& configuration)
{
    QList<quint64> ids;
    for (const auto& wrapper : configuration.dataWrappers())
        ids.append(wrapper->numericID());
    return ids;
}

VXDataPackagerChangeCommandDataWrapper command(quint8 changeType, const Wrappers& wrappers)
{
    VXDataPackagerChangeCommandDataWrapper command;
    command.setChangeType(changeType);
    command.setChangedDataWrappers(wrappers);
    return command;
}

std::shared_ptr<KTMidiRangeContainer> firstContainerOf(const std::shared_ptr<KTMidiAxisDataWrapper>& wrapper)
{
    return wrapper->midiAxisForIndex(0)->rangeContainers().first();
}

// The container's transition; kept by the test, since stopping one also forgets it.
std::shared_ptr<KTRangeContainerSequence> glideOf(const std::shared_ptr<KTMidiRangeContainer>& container)
{
    const auto sequences = container->sequences();
    return sequences.isEmpty() ? nullptr : sequences.first();
}

bool playing(const std::shared_ptr<KTRangeContainerSequence>& glide)
{
    // A missing glide counts as not playing; otherwise the shared manager is asked by the
    // sequence's address.
    return glide && KTSequenceManager::sharedInstance()->isPlaying(glide.get());
}

// The first control sets only its ID and a value without a position, and the second entry is an
// empty object, so both lean on defaults.
const QByteArray kSparseConfiguration = R"({"dataWrappers": [
    {"numericID": 5, "axisDataArray": [{"rangeContainers": [{"values": [{"value": 9}]}]}]},
    {}]})";

// An empty object still becomes a control, with ID 0 and no axes.
TEST(EncodedConfiguration, AbsentKeysTakeTheirDefaults)
{
    const KTEncodedConfiguration configuration(kSparseConfiguration);
    ASSERT_EQ(idsOf(configuration), (QList<quint64>{5, 0}));
    const auto first = configuration.dataWrappers().first();
    EXPECT_EQ(first->broadcastPolicy(), 0);
    EXPECT_FALSE(first->uuid().isEmpty());
    const auto axis = first->midiAxisForIndex(0);
    EXPECT_EQ(axis->wrapper(), first);
    // A read axis starts at 0.0, unlike the -100.0 an axis made by its factory carries.
    EXPECT_EQ(axis->previousRangePosition(), 0.0) << "read, not made: 0.0 rather than -100.0";
    const auto container = axis->rangeContainers().first();
    EXPECT_TRUE(container->transitionBetweenValues());
    EXPECT_TRUE(container->uuid().has_value());
    EXPECT_EQ(container->values().first()->rangePosition(), 0.0);
    EXPECT_TRUE(container->values().first()->isEnabled());
    EXPECT_EQ(configuration.dataWrappers().at(1)->numberOfAxes(), 0u);

    EXPECT_TRUE(KTEncodedConfiguration(QByteArray("{}")).dataWrappers().isEmpty());
}

TEST(EncodedConfiguration, RoundTripsAsJsonAndGzip)
{
    const KTEncodedConfiguration configuration(kSparseConfiguration);
    // Identifiers that were absent are made on the first read; from then on they travel.
    const QVariantMap written = configuration.dictionary();

    const QByteArray plain = QJsonDocument::fromVariant(written).toJson();
    EXPECT_EQ(KTEncodedConfiguration(plain).dictionary(), written);

    // zippedData is optional; the result must start as gzip and read back to the same dictionary
    // with new objects.
    const auto zipped = configuration.zippedData();
    ASSERT_TRUE(zipped);
    EXPECT_TRUE(ZipUtils::isGzipData(*zipped));
    const KTEncodedConfiguration unzipped(*zipped);
    EXPECT_EQ(unzipped.dictionary(), written);
    EXPECT_EQ(QJsonDocument::fromVariant(unzipped.dictionary()), QJsonDocument::fromVariant(written));
    EXPECT_NE(unzipped.dataWrappers().first(), configuration.dataWrappers().first()) << "new objects";
}

TEST(EncodedConfiguration, LookupByNumericID)
{
    KTEncodedConfiguration configuration;
    const Wrappers listed{control(3), control(1), control(3)};
    configuration.setDataWrappers(listed);

    // With duplicate IDs the lookup gives the last, while the index search gives the first.
    EXPECT_EQ(configuration.dataWrapperWithNumericID(3), listed.at(2)) << "the last with the ID";
    EXPECT_EQ(configuration.indexOfDataWrapperWithNumericID(3), 0) << "the first with the ID";
    EXPECT_EQ(configuration.dataWrapperWithNumericID(1), listed.at(1));
    EXPECT_EQ(configuration.dataWrapperWithNumericID(7), nullptr);
    EXPECT_EQ(configuration.indexOfDataWrapperWithNumericID(7), KTEncodedConfiguration::NotFound);

    // Change type add sorts the whole list by ID: 3, 1, 3 plus 2 becomes 1, 2, 3, 3, and equal IDs
    // keep their order so the lookup still finds the later 3.
    configuration.processChangeCommand(command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeAdd, {control(2)}));
    EXPECT_EQ(idsOf(configuration), (QList<quint64>{1, 2, 3, 3}));
    EXPECT_EQ(configuration.dataWrapperWithNumericID(3), listed.at(2)) << "equal IDs keep their order";
    EXPECT_EQ(configuration.indexOfDataWrapperWithNumericID(2), 1);

    // Null entries are dropped and the lookup follows the new list, so 3 is gone.
    configuration.setDataWrappers({listed.at(1), nullptr});
    EXPECT_EQ(configuration.dataWrappers(), Wrappers{listed.at(1)}) << "null entries are left out";
    EXPECT_EQ(configuration.dataWrapperWithNumericID(3), nullptr);
}

TEST(EncodedConfiguration, ChangeCommandsOnALiveConfiguration)
{
    struct Case {
        const char* name;
        QList<quint64> listed;
        quint8 changeType;
        QList<quint64> commandIDs;
        QList<quint64> expectedIDs;
        // A negative entry means the object at that place must be one of the command's own
        // wrappers.
        QList<qsizetype> keptObjects;  // indexes into the listed wrappers, in the expected order
    };
    // Change type 1 deletes, 2 adds and 0 updates, going by the case names. Worked add: 3, 1 plus
    // 2, 0 sorts to 0, 1, 2, 3, where 0 and 2 are the command's objects and 1 and 3 the listed
    // ones. A delete naming an absent 9 removes nothing at all.
    const Case cases[] = {
        {"delete removes the last of several with the ID", {3, 1, 3}, 1, {3}, {3, 1}, {0, 1}},
        {"delete is all or nothing", {1, 2}, 1, {1, 9}, {1, 2}, {0, 1}},
        {"delete of the same ID twice removes it once", {1, 2}, 1, {2, 2}, {1}, {0}},
        {"delete without wrappers changes nothing", {2, 1}, 1, {}, {2, 1}, {0, 1}},
        {"add sorts the whole list", {3, 1}, 2, {2, 0}, {0, 1, 2, 3}, {-1, 1, -1, 0}},
        {"add without wrappers only sorts", {3, 1}, 2, {}, {1, 3}, {1, 0}},
        {"update keeps every object", {4, 5}, 0, {5, 8}, {4, 5}, {0, 1}},
        {"an unknown kind changes nothing", {2, 1}, 7, {1}, {2, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wrappers listed;
        for (const quint64 id : c.listed)
            listed.append(control(id));
        KTEncodedConfiguration configuration;
        configuration.setDataWrappers(listed);
        Wrappers changed;
        for (const quint64 id : c.commandIDs)
            changed.append(control(id, 2));
        configuration.processChangeCommand(command(c.changeType, changed));

        EXPECT_EQ(idsOf(configuration), c.expectedIDs);
        ASSERT_EQ(configuration.dataWrappers().size(), c.keptObjects.size());
        for (qsizetype i = 0; i < c.keptObjects.size(); ++i) {
            const qsizetype kept = c.keptObjects.at(i);
            if (kept >= 0)
                EXPECT_EQ(configuration.dataWrappers().at(i), listed.at(kept)) << "at " << i;
            else
                EXPECT_TRUE(changed.contains(configuration.dataWrappers().at(i))) << "added itself, at " << i;
        }
        // After every command the lookup for each ID must return the entry at that ID's last
        // position.
        for (qsizetype i = 0; i < configuration.dataWrappers().size(); ++i)
            EXPECT_EQ(configuration.dataWrapperWithNumericID(c.expectedIDs.at(i)),
                      configuration.dataWrappers().at(c.expectedIDs.lastIndexOf(c.expectedIDs.at(i))))
                << "the index follows the list";
    }
}

// An update replaces a control's axes and containers in place: the wrapper object and its
// observers stay, its running glide stops, and the new containers move as configured.
TEST(EncodedConfiguration, UpdateInPlaceStopsTheReplacedContainers)
{
    KTEncodedConfiguration configuration;
    const auto gliding = control(5, 0, 10.0);
    const auto other = control(6);
    configuration.setDataWrappers({gliding, other});
    int calls = 0;
    auto observer = std::make_shared<int>(0);
    // The observer is an owned int whose lifetime is the registration's token; each position
    // change bumps the count.
    gliding->registerForRangePositionChange(observer, [&](const auto&, const auto&, double) { ++calls; });
    // Moving to 1.0 with animation starts the top point's 10-second glide.
    gliding->setCurrentRangePosition(1.0, 0, true);
    const auto replaced = firstContainerOf(gliding);
    const auto glide = glideOf(replaced);
    ASSERT_TRUE(playing(glide));
    const auto untouched = firstContainerOf(other);

    const auto update = control(5, 2);
    // Controller 42 marks the new container so the test can tell it from the replaced one.
    update->midiAxisForIndex(0)->rangeContainers().first()->setControllerNumber(42);
    // Control 9 is not in the configuration, so the update ignores it rather than adding it.
    configuration.processChangeCommand(command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeUpdate, {update, control(9)}));

    EXPECT_EQ(configuration.dataWrappers(), (Wrappers{gliding, other}));
    EXPECT_EQ(configuration.dataWrapperWithNumericID(5), gliding);
    EXPECT_EQ(gliding->broadcastPolicy(), 2);
    EXPECT_EQ(gliding->uuid(), update->uuid());
    EXPECT_FALSE(playing(glide));
    const auto fresh = firstContainerOf(gliding);
    EXPECT_NE(fresh, replaced);
    EXPECT_EQ(fresh->controllerNumber(), 42u);
    EXPECT_EQ(firstContainerOf(other), untouched);
    gliding->setCurrentRangePosition(0.5, 0, false);
    // Two calls: the animated move before the update and this one, proving the registration
    // survived.
    EXPECT_EQ(calls, 2) << "the observer is still registered";
    EXPECT_EQ(fresh->currentRangePosition(), QList<double>{0.5});
}

// Controls that leave the configuration (deleted, replaced, or the whole configuration dropped)
// stop gliding, and then post nothing more.
TEST(EncodedConfiguration, ControlsThatLeaveStopGliding)
{
    KTEncodedConfiguration configuration;
    const auto deleted = control(1, 0, 10.0);
    const auto replaced = control(2, 0, 10.0);
    const auto kept = control(3, 0, 10.0);
    configuration.setDataWrappers({deleted, replaced, kept});
    for (const auto& wrapper : configuration.dataWrappers())
        wrapper->setCurrentRangePosition(1.0, 0, true);
    const auto deletedGlide = glideOf(firstContainerOf(deleted));
    const auto replacedGlide = glideOf(firstContainerOf(replaced));
    const auto keptGlide = glideOf(firstContainerOf(kept));
    ASSERT_TRUE(playing(deletedGlide) && playing(replacedGlide) && playing(keptGlide));

    // Deleting control 1 stops its glide while control 2 keeps gliding until the list itself is
    // replaced.
    configuration.processChangeCommand(command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeDelete, {control(1)}));
    EXPECT_EQ(idsOf(configuration), (QList<quint64>{2, 3}));
    EXPECT_FALSE(playing(deletedGlide));
    EXPECT_TRUE(playing(replacedGlide));

    configuration.setDataWrappers({kept, control(4)});
    EXPECT_FALSE(playing(replacedGlide));
    EXPECT_TRUE(playing(keptGlide)) << "still listed";

    // Stopping all sequences also leaves the shared manager's timer paused.
    configuration.stopAllSequences();
    EXPECT_FALSE(playing(keptGlide));
    EXPECT_TRUE(KTSequenceManager::sharedInstance()->timerIsPaused());

    // Notifications queued before now are flushed first, so the observer added after sees only
    // later posts.
    processEventsFor(20);  // notifications already queued are delivered
    int posted = 0;
    auto token = KTNotificationCenter::defaultCenter().addObserver(
        NotificationRangeContainerDidChangeValue, nullptr, [&](const KTNotification&) { ++posted; });
    processEventsFor(50);
    EXPECT_EQ(posted, 0);
}

TEST(ChangeCommand, DictionaryForm)
{
    struct Case {
        const char* name;
        QByteArray json;
        quint8 changeType;
        std::optional<QList<quint64>> ids;
    };
    const Case cases[] = {
        {"another command type text, change type 258", R"({"CommandType": "Other", "changeType": 258, "changedDataWrapper": [{"numericID": 4}]})", 2, QList<quint64>{4}},
        {"no change type is an update", R"({"changedDataWrapper": []})", 0, QList<quint64>{}},
        {"a null change type is an update", R"({"changeType": null})", 0, std::nullopt},
        {"numeric text", R"({"changeType": "1"})", 1, std::nullopt},
        {"a change type that is no number is ignored", R"({"changeType": "delete"})", 0xFF, std::nullopt},
        {"a negative change type is ignored", R"({"changeType": -1})", 0xFF, std::nullopt},
        {"a list as change type is ignored", R"({"changeType": [1]})", 0xFF, std::nullopt},
        {"wrappers that are not a list are none", R"({"changedDataWrapper": {"numericID": 4}})", 0, std::nullopt},
        {"elements that are not dictionaries are left out", R"({"changedDataWrapper": [4, "x", null, {"numericID": 6}]})", 0, QList<quint64>{6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = KTSerializeableFromDictionary<VXDataPackagerChangeCommandDataWrapper>(fromJson(c.json));
        EXPECT_EQ(read->changeType(), c.changeType);
        ASSERT_EQ(read->changedDataWrappers().has_value(), c.ids.has_value());
        if (c.ids) {
            QList<quint64> ids;
            for (const auto& wrapper : *read->changedDataWrappers())
                ids.append(wrapper->numericID());
            EXPECT_EQ(ids, *c.ids);
        }
    }

    // Writing a control whose numeric ID is 0 leaves that key out of its map and logs one line;
    // the command type text is always written.
    KTLogCapture capture;
    const auto written = command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeAdd,
                                 {control(0), control(7)}).dictionary();
    EXPECT_EQ(capture.systemLines().filter("this shouldnt be!").size(), 1);
    EXPECT_EQ(written.value("CommandType"), VXDataPackagerChangeCommandDataWrapper::commandTypeIdentifier());
    EXPECT_EQ(written.value("CommandType"), "ComponentChangeCommand");
    EXPECT_EQ(written.value("changeType").toUInt(), 2u);
    const QVariantList wrappers = written.value("changedDataWrapper").toList();
    ASSERT_EQ(wrappers.size(), 2);
    EXPECT_FALSE(wrappers.at(0).toMap().contains("numericID"));
    EXPECT_EQ(wrappers.at(1).toMap().value("numericID").toULongLong(), 7u);
    // A command with no wrapper list writes no wrapper key.
    EXPECT_FALSE(VXDataPackagerChangeCommandDataWrapper().dictionary().contains("changedDataWrapper"));
}

// A command read from a peer's JSON drives the configuration as the kind it names.
TEST(ChangeCommand, UnreadableKindLeavesTheConfigurationAlone)
{
    KTEncodedConfiguration configuration;
    const Wrappers listed{control(1), control(2)};
    configuration.setDataWrappers(listed);
    for (const QByteArray& json : {QByteArray(R"({"changeType": "delete", "changedDataWrapper": [{"numericID": 1}]})"),
                                  QByteArray(R"({"changeType": 3, "changedDataWrapper": [{"numericID": 1}]})")}) {
        SCOPED_TRACE(json.constData());
        configuration.processChangeCommand(
            *KTSerializeableFromDictionary<VXDataPackagerChangeCommandDataWrapper>(fromJson(json)));
        EXPECT_EQ(configuration.dataWrappers(), listed);
        // Had the command acted as an update, control 1 would have taken the sent control's empty
        // axis list.
        EXPECT_EQ(listed.at(0)->numberOfAxes(), 1u) << "not taken for an update that empties the control";
    }
}

// An add whose list is absent (or not a list, which reads as absent) still sorts the configuration.
TEST(ChangeCommand, AnAddWithoutItsListOnlySorts)
{
    for (const QByteArray& json : {QByteArray(R"({"changeType": 2})"), QByteArray(R"({"changeType": 2, "changedDataWrapper": {"numericID": 4}})")}) {
        SCOPED_TRACE(json.constData());
        KTEncodedConfiguration configuration;
        const Wrappers listed{control(3), control(1)};
        configuration.setDataWrappers(listed);
        configuration.processChangeCommand(
            *KTSerializeableFromDictionary<VXDataPackagerChangeCommandDataWrapper>(fromJson(json)));
        // 3, 1 sorts to 1, 3 with the same objects, so the add sorted without adding anything.
        EXPECT_EQ(configuration.dataWrappers(), (Wrappers{listed.at(1), listed.at(0)}));
        EXPECT_EQ(configuration.dataWrapperWithNumericID(3), listed.at(0));
    }
}

QByteArray gzip(const QByteArray& data)
{
    // A failed compression gives empty bytes, which the refusal cases treat as bad data too.
    return ZipUtils::gzipDeflate(data).value_or(QByteArray());
}

QByteArray manyControls(std::size_t count)
{
    QByteArray json = "{\"dataWrappers\": [";
    for (std::size_t i = 0; i < count; ++i)
        json += i ? ", {}" : "{}";
    return json + "]}";
}

TEST(EncodedConfiguration, RefusesBadData)
{
    // Valid JSON followed by more spaces than the inflated limit allows; gzip makes it small, so
    // only the inflated size refuses it.
    QByteArray bomb(KTInputLimits::kMaxInflatedConfiguration + 1, ' ');
    bomb.prepend("{\"dataWrappers\": []}");
    // Chopping 12 bytes off the gzip output leaves a stream that cannot be read to its end.
    QByteArray damaged = gzip(kSparseConfiguration);
    damaged.chop(12);
    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not JSON", "dataWrappers"},
        {"a JSON list", "[{\"dataWrappers\": []}]"},
        {"a JSON text", "\"configuration\""},
        {"cut short", kSparseConfiguration.left(40)},
        {"damaged gzip", damaged},
        {"gzip magic and nothing else", QByteArray("\x1f\x8b", 2)},
        {"inflates past the limit", gzip(bomb)},
        {"gzip of no JSON", gzip("not json")},
        {"larger than a message", QByteArray(KTInputLimits::kMaxFramePayload + 1, ' ') + "{}"},
        {"more data wrappers than allowed", manyControls(KTInputLimits::kMaxDataWrappers + 1)},
    };
    KTLogCapture capture;
    // Every case must fail both as a dictionary and as a configuration, which ends up with no
    // controls.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KTEncodedConfiguration::dictionaryFromData(c.data));
        EXPECT_TRUE(KTEncodedConfiguration(c.data).dataWrappers().isEmpty());
    }
    EXPECT_FALSE(capture.systemLines().isEmpty());

    // Exactly the allowed number of controls is still read.
    EXPECT_EQ(KTEncodedConfiguration(manyControls(KTInputLimits::kMaxDataWrappers)).dataWrappers().size(),
              qsizetype(KTInputLimits::kMaxDataWrappers));
    EXPECT_EQ(KTEncodedConfiguration(gzip(kSparseConfiguration)).dataWrappers().size(), 2);
}

TEST(EncodedConfiguration, WrongKindsReadAsAbsent)
{
    struct Case {
        const char* name;
        QByteArray json;
        QList<quint64> ids;
    };
    const Case cases[] = {
        {"data wrappers that are no list", R"({"dataWrappers": {"numericID": 1}})", {}},
        {"a null list", R"({"dataWrappers": null})", {}},
        {"elements that are no dictionaries", R"({"dataWrappers": [1, "two", null, [], {"numericID": 4}]})", {4}},
        {"identifiers of the wrong kind", R"({"dataWrappers": [{"numericID": -2}, {"numericID": "x"}, {"numericID": 1.5e300}, {"numericID": true}]})", {0, 0, 0, 1}},
        {"axes and containers of the wrong kind", R"({"dataWrappers": [{"numericID": 2, "axisDataArray": [7, {"rangeContainers": "no"}],
            "broadcastPolicy": "all", "multiAxialRangeContainers": [null]}]})", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dictionary = KTEncodedConfiguration::dictionaryFromData(c.json);
        ASSERT_TRUE(dictionary);
        KTEncodedConfiguration configuration;
        configuration.initFromDictionary(*dictionary);
        EXPECT_EQ(idsOf(configuration), c.ids);
        for (const auto& wrapper : configuration.dataWrappers())
            EXPECT_EQ(wrapper->broadcastPolicy(), 0);
    }

    KTEncodedConfiguration configuration;
    configuration.setDataWrappers({control(1)});
    // A list past the limit is refused whole, and the configuration keeps what it held.
    configuration.initFromDictionary(fromJson(manyControls(KTInputLimits::kMaxDataWrappers + 1)));
    EXPECT_EQ(idsOf(configuration), QList<quint64>{1}) << "refused whole; the list held stays";

    configuration.setDataWrappers({control(1)});
    Wrappers flood;
    // One held control plus the limit's worth of new ones would exceed the limit by one.
    for (std::size_t i = 0; i < KTInputLimits::kMaxDataWrappers; ++i)
        flood.append(std::make_shared<KTMidiAxisDataWrapper>());
    configuration.processChangeCommand(command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeAdd, flood));
    EXPECT_EQ(idsOf(configuration), QList<quint64>{1}) << "an add past the limit is refused";
}

// One control whose single axis holds the given number of empty containers: each builds an object.
QByteArray controlWithContainers(quint64 numericID, std::size_t containers)
{
    QByteArray json = QByteArray(R"({"numericID": )") + QByteArray::number(numericID) + R"(, "axisDataArray": [{"rangeContainers": [)";
    for (std::size_t i = 0; i < containers; ++i)
        json += i ? ", {}" : "{}";
    return json + "]}]}";
}

TEST(EncodedConfiguration, EntriesAreLimitedOnEveryWayIn)
{
    // The control and its axis count as entries too.
    const std::size_t fits = KTInputLimits::kMaxConfigurationElements - 2;
    const auto configurationWith = [](std::size_t containers) {
        return "{\"dataWrappers\": [" + controlWithContainers(9, containers) + "]}";
    };
    const auto containersOf = [](const KTEncodedConfiguration& configuration, quint64 numericID) {
        return configuration.dataWrapperWithNumericID(numericID)->midiAxisForIndex(0)->rangeContainers().size();
    };
    KTLogCapture capture;
    EXPECT_FALSE(KTEncodedConfiguration::dictionaryFromData(gzip(configurationWith(fits + 1))));
    EXPECT_EQ(capture.systemLines().filter("entries").size(), 1);
    EXPECT_EQ(containersOf(KTEncodedConfiguration(gzip(configurationWith(fits))), 9), qsizetype(fits));

    // control() holds five entries: itself, an axis, a container and two values.
    KTEncodedConfiguration configuration;
    configuration.setDataWrappers({control(1), control(2)});
    configuration.initFromDictionary(fromJson(configurationWith(fits + 1)));
    EXPECT_EQ(idsOf(configuration), (QList<quint64>{1, 2})) << "the configuration held stays";

    const auto oversized = KTSerializeableFromDictionary<VXDataPackagerChangeCommandDataWrapper>(
        fromJson(R"({"changeType": 2, "changedDataWrapper": [)" + controlWithContainers(9, fits + 1) + "]}"));
    EXPECT_FALSE(oversized->changedDataWrappers()) << "counted before anything is built";
    configuration.processChangeCommand(*oversized);
    EXPECT_EQ(idsOf(configuration), (QList<quint64>{1, 2}));
    KTEncodedConfiguration unsorted;
    unsorted.setDataWrappers({control(2), control(1)});
    // Unlike an add whose list is simply absent, a refused one leaves even the order as it was.
    unsorted.processChangeCommand(*oversized);
    EXPECT_EQ(idsOf(unsorted), (QList<quint64>{2, 1})) << "a refused add does not even sort";

    const auto large = [](quint64 numericID, std::size_t containers) {
        return KTSerializeableFromDictionary<KTMidiAxisDataWrapper>(fromJson(controlWithContainers(numericID, containers)));
    };
    // Two held controls are 10 entries; adding fits + 2 more passes the limit, so nothing changes.
    configuration.processChangeCommand(command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeAdd, {large(9, fits)}));
    EXPECT_EQ(idsOf(configuration), (QList<quint64>{1, 2})) << "an add whose result is too large";
    // Replacing control 1 gives 5 for control 2 plus fits + 2, five over the limit, so the old
    // single container stays.
    configuration.processChangeCommand(command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeUpdate, {large(1, fits)}));
    EXPECT_EQ(containersOf(configuration, 1), 1) << "an update whose result is too large";
    // With fits - 5 containers the total is 5 + fits - 5 + 2, exactly the limit, so this update is
    // taken.
    configuration.processChangeCommand(command(VXDataPackagerChangeCommandDataWrapper::ChangeTypeUpdate, {large(1, fits - 5)}));
    EXPECT_EQ(containersOf(configuration, 1), qsizetype(fits - 5)) << "one that fits exactly";
}

TEST(EncodedConfiguration, Description)
{
    KTEncodedConfiguration configuration;
    configuration.setDataWrappers({control(12)});
    const QString text = configuration.description();
    // The text opens with the class name and a data-wrapper header, has a line per control with
    // its UUID and numeric ID, and ends with >.
    EXPECT_TRUE(text.startsWith("KTEncodedConfiguration\ndata wrappers: \nKTMidiAxisDataWrapper uuid ")) << text.toStdString();
    EXPECT_TRUE(text.contains("numericID 12\n"));
    EXPECT_TRUE(text.endsWith(">"));
    EXPECT_TRUE(command(0, {control(3)}).description().startsWith("command type: 0 dataWrapper ID: ("));
}

}  // namespace
