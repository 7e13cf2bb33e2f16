/*
 * Tests small collection helpers one behaviour at a time: the observation container's weak
 * observer slot, removal and filtering of list elements, turning serializable objects into
 * dictionaries, filtering by class, shallow JSON filtering, key exclusion by plain and dotted
 * keys, and reading a variant as a floating-point number. Record is the smallest serializable with
 * one integer field, and SpecialRecord exists only so class filtering has a subclass to find.
 */
#include "KTObservationContainer.h"
#include "KTSerializableUtils.h"
#include "Number_2Bit.h"
#include "VelmoraDictionaryUtils.h"
#include "VelmoraUtils.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A null-pointer variant passes the JSON filter as JSON null, whereas an invalid QVariant is
// dropped; the date is the non-JSON kind used throughout.
const QVariant kNull = QVariant::fromValue(nullptr);
const QVariant kDate = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// Serializes to a one-entry map and reads the same key back; equality between records is never by
// this content.
struct Record : KTSerializeable {
    explicit Record(int id = 0) : id(id) {}
    QVariantMap dictionary() const override { return {{"id", id}}; }
    void initFromDictionary(const QVariantMap& map) override { id = map.value("id").toInt(); }
    int id;
};

struct SpecialRecord : Record {
    using Record::Record;
};

// The container holds the observer without owning it: the use count stays 1 while set, and once
// the last owner lets go the container answers null.
TEST(ObservationContainer, HoldsItsObserverWeakly)
{
    KTObservationContainer container;
    EXPECT_EQ(container.observer(), nullptr);

    auto observer = std::make_shared<int>(7);
    container.setObserver(observer);
    EXPECT_EQ(container.observer(), observer);
    EXPECT_EQ(observer.use_count(), 1) << "the container must not keep its observer alive";

    std::weak_ptr<int> watch = observer;
    observer.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(container.observer(), nullptr);
}

TEST(ArrayHelpers, RemovingAnObjectRemovesEveryEqualElement)
{
    const QVariantList values{1, "a", 1, 2.0, 1.0};
    // QVariant(1) matches both 1 and 1.0, so both go while 2.0 stays; removing something absent
    // returns the list unchanged.
    EXPECT_EQ(VelmoraUtils::arrayByRemovingObject(values, QVariant(1)), (QVariantList{"a", 2.0}));
    EXPECT_EQ(VelmoraUtils::arrayByRemovingObject(values, QVariant("b")), values);

    // Records compare by identity: an equal copy is another object.
    auto a = std::make_shared<Record>(1);
    auto b = std::make_shared<Record>(2);
    auto copyOfA = std::make_shared<Record>(1);
    const QList<std::shared_ptr<Record>> records{a, b, a, copyOfA};
    // Shared pointers compare by the object they point to, so copyOfA, though holding the same id,
    // survives.
    EXPECT_EQ(VelmoraUtils::arrayByRemovingObject(records, a), (QList<std::shared_ptr<Record>>{b, copyOfA}));
}

TEST(ArrayHelpers, FilterMapsDropsAndStops)
{
    const QVariantList values{1, 2, 3, 4, 5};
    QList<qsizetype> seenIndexes;
    // The block sees element, index and a stop flag and returns an invalid QVariant to drop the
    // element; stopping on 3 still keeps its result 30 but visits no later index.
    const QVariantList doubledOdd = VelmoraUtils::filteredArrayPassingBlock(
        values, [&](const QVariant& element, qsizetype index, bool& stop) {
            seenIndexes << index;
            stop = element.toInt() == 3;
            return element.toInt() % 2 ? QVariant(element.toInt() * 10) : QVariant();
        });
    EXPECT_EQ(doubledOdd, (QVariantList{10, 30}));
    EXPECT_EQ(seenIndexes, (QList<qsizetype>{0, 1, 2}));

    // An empty block returns the input as it is.
    const std::function<QVariant(const QVariant&, qsizetype, bool&)> none;
    EXPECT_EQ(VelmoraUtils::filteredArrayFromArray(values, none), values);

    const QList<int> numbers{4, 5, 6};
    // The typed form drops elements whose block returns nullopt and maps the rest.
    const QList<QString> texts = VelmoraUtils::filteredArrayPassingBlock(numbers, [](int n) {
        return n == 5 ? std::nullopt : std::optional<QString>(QString::number(n));
    });
    EXPECT_EQ(texts, (QStringList{"4", "6"}));
}

TEST(ArrayHelpers, SerializableArrayBecomesDictionaries)
{
    // Null entries are skipped rather than written as empty maps.
    const QList<std::shared_ptr<Record>> records{std::make_shared<Record>(3), nullptr, std::make_shared<Record>(1)};
    EXPECT_EQ(KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(records),
              (QVariantList{QVariantMap{{"id", 3}}, QVariantMap{{"id", 1}}}));
    EXPECT_TRUE(KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(QList<std::shared_ptr<Record>>{}).isEmpty());
}

TEST(ArrayHelpers, ObjectsOfAClassIncludeSubclasses)
{
    auto plain = std::make_shared<Record>(1);
    auto special = std::make_shared<SpecialRecord>(2);
    const QList<std::shared_ptr<Record>> records{plain, special, plain};
    // The check is by dynamic type, so the Record filter keeps all three entries, subclass and
    // duplicate included.
    const auto specials = VelmoraUtils::filteredArrayWithObjectsOfClass<SpecialRecord>(records);
    ASSERT_EQ(specials.size(), 1);
    EXPECT_EQ(specials.first(), special);
    EXPECT_EQ(VelmoraUtils::filteredArrayWithObjectsOfClass<Record>(records).size(), 3);

    const QVariantList mixed{1, "a", 2.5, "b"};
    EXPECT_EQ(VelmoraUtils::filteredArrayWithObjectsOfClass(mixed, QMetaType::fromType<QString>()),
              (QVariantList{"a", "b"}));
}

TEST(JSONSafeFilter, KeepsOnlyJSONKindsAtTheTopLevel)
{
    const QVariantMap nested{{"d", kDate}};
    const QVariantMap dictionary{
        {"a", kDate},
        {"b", 1},
        {"c", nested},
        {"e", "text"},
        {"f", kNull},
        {"g", QVariantList{kDate}},
        {"h", true},
        {"i", QByteArray("bytes")},
        {"j", QUrl("https://example.invalid")},
        {"k", QVariant()},
        {"l", QStringList{"x"}},
    };
    const QVariantMap filtered = VelmoraDictionaryUtils::filterOutNonJSON(dictionary);
    // Dropped are the date, the bytes, the URL and the invalid value; the list holding a date and
    // the nested map holding one stay, as only top-level values are checked.
    EXPECT_EQ(filtered.keys(), (QStringList{"b", "c", "e", "f", "g", "h", "l"}));
    EXPECT_EQ(filtered.value("c"), QVariant(nested)) << "the filter is shallow";
    EXPECT_EQ(filtered.value("g"), QVariant(QVariantList{kDate}));

    const QVariantList array{kDate, 1, "s", kNull, QVariantMap{}, QByteArray("x"), 2.5};
    EXPECT_EQ(VelmoraUtils::filterOutNonJSON(array), (QVariantList{1, "s", kNull, QVariantMap{}, 2.5}));
}

TEST(KeyExclusion, RemovesKeysAndOneLevelDottedPaths)
{
    const QVariantMap dictionary{
        {"a", QVariantMap{{"b", 1}, {"c", 2}, {"x", QVariantMap{{"b", 3}}}}},
        {"a.b", "literal"},
        {"list", QVariantList{QVariantMap{{"b", 1}}}},
        {"keep", 5},
    };
    // Dotted keys split once: a.b removes both the literal key and b inside a, a.x.b takes x out
    // of a whole, a path whose outer value is no map does nothing, and in the last case a.c finds
    // nothing once a is gone.
    const struct {
        const char* name;
        QStringList keys;
        QVariantMap expected;
    } cases[] = {
        {"plain key", {"keep"}, [&] { auto d = dictionary; d.remove("keep"); return d; }()},
        {"dotted path removes literal and inner key", {"a.b"},
         QVariantMap{{"a", QVariantMap{{"c", 2}, {"x", QVariantMap{{"b", 3}}}}},
                     {"list", dictionary.value("list")},
                     {"keep", 5}}},
        {"only one level deep", {"a.x.b"},
         QVariantMap{{"a", QVariantMap{{"b", 1}, {"c", 2}}}, {"a.b", "literal"}, {"list", dictionary.value("list")},
                     {"keep", 5}}},
        {"outer value not a dictionary", {"list.b", "keep.b"}, dictionary},
        {"missing keys", {"nothing", "nothing.at.all", ".", ""}, dictionary},
        {"several in order", {"a", "a.c", "keep"},
         QVariantMap{{"a.b", "literal"}, {"list", dictionary.value("list")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VelmoraDictionaryUtils::dictionaryWithExclodedValuesFromArray(dictionary, c.keys), c.expected);
    }
    // Only the keys of the exclusion dictionary count; its values are ignored.
    EXPECT_EQ(VelmoraDictionaryUtils::dictionaryWithExclodedValuesFromDictionary(dictionary, {{"keep", 0}, {"a", 0}}),
              (QVariantMap{{"a.b", "literal"}, {"list", dictionary.value("list")}}));
}

TEST(NumberHelpers, CgFloatReadsAnyNumber)
{
    // Integers and booleans read as numbers, true as 1.0, and an invalid variant as 0.0.
    EXPECT_DOUBLE_EQ(Number_2Bit::cgFloat(0.25), 0.25);
    EXPECT_DOUBLE_EQ(Number_2Bit::cgFloat(3), 3.0);
    EXPECT_DOUBLE_EQ(Number_2Bit::cgFloat(true), 1.0);
    EXPECT_DOUBLE_EQ(Number_2Bit::cgFloat(QVariant()), 0.0);
}

}  // namespace
