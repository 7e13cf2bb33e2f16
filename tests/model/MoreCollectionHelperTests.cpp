/*
 * Unit tests for the array, dictionary, cached-stack and block-timer helpers. Most tests pin exact
 * outputs through tables of cases, using SCOPED_TRACE to label each row. The cached-stack purge
 * and the timers act later, through the Qt event loop. Those tests therefore pump events with
 * waitUntil or processEventsFor from the test support header before they check the results.
 */
#include "KTCachedArrayWrapper.h"
#include "KTSwap.h"
#include "NSTimer_iOS9BlockSupport.h"
#include "TestSupport.h"
#include "VelmoraDictionaryUtils.h"
#include "VelmoraUtils.h"

#include <QPointer>

#include <gtest/gtest.h>

using velmora::test::waitUntil;

namespace {

// A QVariant holding nullptr. The diff helper pairs this placeholder with the other side when a
// key is missing or null.
const QVariant kNullVariant = QVariant::fromValue(nullptr);

TEST(ArrayHelpers, RandomOrderKeepsEveryElement)
{
    EXPECT_TRUE(VelmoraUtils::randomOrderedArray(QVariantList{}).isEmpty());
    EXPECT_EQ(VelmoraUtils::randomOrderedArray(QVariantList{"only"}), QVariantList{"only"});

    QList<int> numbers;
    for (int n = 0; n < 50; ++n)
        numbers << n;
    // Each shuffle is sorted back and compared with the input, which shows that no element is lost
    // or duplicated. Across five shuffles of 50 numbers, the test also expects at least one result
    // in a different order.
    bool sawAnotherOrder = false;
    for (int round = 0; round < 5; ++round) {
        QList<int> shuffled = VelmoraUtils::randomOrderedArray(numbers);
        sawAnotherOrder = sawAnotherOrder || shuffled != numbers;
        std::sort(shuffled.begin(), shuffled.end());
        EXPECT_EQ(shuffled, numbers);
    }
    EXPECT_TRUE(sawAnotherOrder);
}

TEST(ArrayHelpers, MovingOneElement)
{
    const QStringList abcd{"A", "B", "C", "D"};
    // A move takes the element at from and inserts it before the element that was at to. For
    // example, 3 to 1 puts D before B, and a to equal to the size (4) moves the element to the
    // end. A from with no element, or a to beyond the size, returns false and leaves the list
    // unchanged.
    const struct {
        std::size_t from;
        std::size_t to;
        bool moved;
        QStringList expected;
    } cases[] = {
        {0, 2, true, {"B", "A", "C", "D"}},
        {3, 1, true, {"A", "D", "B", "C"}},
        {1, 1, true, abcd},
        {1, 2, true, abcd},  // lands just before the element at 2, which is where it was
        {0, 4, true, {"B", "C", "D", "A"}},
        {4, 0, false, abcd},  // no element at 4
        {0, 5, false, abcd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // Each case moves within a fresh copy, so one move cannot affect the next row.
        QStringList array = abcd;
        EXPECT_EQ(KTSwap::replaceObjectAtIndex(array, c.from, c.to), c.moved);
        EXPECT_EQ(array, c.expected);
    }
}

TEST(ArrayHelpers, FlattenContainsAndNestedDictionaryReplacement)
{
    const QVariantList nested{QVariantList{1, 2}, "not an array", QStringList{"x"}, QVariantList{}, 3};
    // Only list elements, including a QStringList, are spliced in; non-list items such as "not an
    // array" and 3 are dropped, and an empty list adds nothing.
    EXPECT_EQ(VelmoraUtils::flattenedArray(nested), (QVariantList{1, 2, "x"}));
    EXPECT_EQ(VelmoraUtils::flattenedArray(QList<QList<int>>{{1}, {}, {2, 3}}), (QList<int>{1, 2, 3}));

    EXPECT_TRUE(VelmoraUtils::arrayContainsString({1, "b", "a"}, "a"));
    // Only top-level string elements match: a string inside a nested list does not, and the
    // integer 1 does not match "1".
    EXPECT_FALSE(VelmoraUtils::arrayContainsString({1, QStringList{"a"}}, "a"));
    EXPECT_FALSE(VelmoraUtils::arrayContainsString({1}, "1"));

    const QVariantList array{QVariantMap{{"n", 1}}, QVariantList{QVariantList{QVariantMap{{"n", 2}}}, "s"}, "t",
                             QVariantMap{{"skip", true}}};
    const auto renumber = [](const QVariantMap& dictionary) -> std::optional<QVariantMap> {
        if (dictionary.contains("skip"))
            return std::nullopt;
        return QVariantMap{{"n", dictionary.value("n").toInt() * 10}};
    };
    // The block reaches maps inside nested lists at any depth and replaces each one with its
    // result. When the block returns nullopt, the original map is kept, and strings are left as
    // they are.
    EXPECT_EQ(VelmoraUtils::arrayByRecursivlyCallingBlockOnDictionary(array, renumber),
              (QVariantList{QVariantMap{{"n", 10}}, QVariantList{QVariantList{QVariantMap{{"n", 20}}}, "s"}, "t",
                            QVariantMap{{"skip", true}}}));
    // An empty block returns the array unchanged.
    EXPECT_EQ(VelmoraUtils::arrayByRecursivlyCallingBlockOnDictionary(array, {}), array);
}

TEST(DictionaryHelpers, RecursiveExclusionReachesEveryDepth)
{
    const QVariantMap dictionary{
        {"id", 1},
        {"keep", QVariantMap{{"id", 2}, {"name", "x"}}},
        {"list", QVariantList{QVariantMap{{"id", 3}, {"v", 4}}, QVariantList{QVariantMap{{"id", 5}}}, "id"}},
        {"strings", QStringList{"id"}},
    };
    const QVariantMap expected{
        {"keep", QVariantMap{{"name", "x"}}},
        {"list", QVariantList{QVariantMap{{"v", 4}}, QVariantList{QVariantMap{}}, "id"}},
        {"strings", QStringList{"id"}},
    };
    // The key is removed from maps at every depth, including maps inside nested lists, which can
    // leave an empty map behind. Plain strings equal to "id", in a list or a QStringList, are
    // kept.
    EXPECT_EQ(VelmoraDictionaryUtils::dictionaryFromJSONWithRecursivlyExclodingValuesFromArray(dictionary, {"id"}),
              expected);
    EXPECT_EQ(VelmoraDictionaryUtils::dictionaryFromJSONWithRecursivlyExclodingValuesFromArray(dictionary, {}),
              dictionary);
}

TEST(DictionaryHelpers, FilterBlockAndDeepCopies)
{
    const QVariantMap dictionary{{"a", 1}, {"b", 2}, {"c", 3}};
    // A block result that is not a valid QVariant drops its key; any other result replaces the
    // value. An empty block returns the dictionary as it was.
    EXPECT_EQ(VelmoraDictionaryUtils::filteredDictionaryPassingBlock(
                  dictionary,
                  [](const QString& key, const QVariant& value) {
                      return key == "b" ? QVariant() : QVariant(value.toInt() + 1);
                  }),
              (QVariantMap{{"a", 2}, {"c", 4}}));
    EXPECT_EQ(VelmoraDictionaryUtils::filteredDictionaryPassingBlock(dictionary, {}), dictionary);

    const QVariantMap original{{"inner", QVariantMap{{"list", QVariantList{1}}}}};
    // Changing the nested list through the copy must leave the original's list at {1}.
    QVariantMap copy = VelmoraDictionaryUtils::mutableDictionaryWithInnerMutableContent(original);
    QVariantMap inner = copy["inner"].toMap();
    inner["list"] = QVariantList{1, 2};
    copy["inner"] = inner;
    EXPECT_EQ(original.value("inner").toMap().value("list"), QVariant(QVariantList{1}));
    EXPECT_NE(copy, original);
}

TEST(DictionaryHelpers, DiffPairsDifferingValues)
{
    // The diff holds only the keys whose values differ, each mapped to [receiver value, other
    // value], with the null placeholder standing for an absent side. A null value against a
    // missing key still produces an entry.
    const struct {
        const char* name;
        QVariantMap receiver;
        QVariantMap other;
        QVariantMap expected;
    } cases[] = {
        {"equal", {{"a", 1}, {"b", "x"}}, {{"a", 1}, {"b", "x"}}, {}},
        {"missing in other", {{"a", 1}}, {}, {{"a", QVariantList{1, kNullVariant}}}},
        {"missing in receiver", {}, {{"b", 2}}, {{"b", QVariantList{kNullVariant, 2}}}},
        {"changed", {{"a", 1}, {"c", 3}}, {{"a", 2}, {"c", 3}}, {{"a", QVariantList{1, 2}}}},
        {"null against missing", {{"a", kNullVariant}}, {}, {{"a", QVariantList{kNullVariant, kNullVariant}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VelmoraDictionaryUtils::diff(c.receiver, c.other), c.expected);
    }
}

TEST(DictionaryHelpers, RectAndSizeDictionaries)
{
    const VXRect rect{{1.5, -2}, {30, 40.25}};
    const QVariantMap form = VelmoraDictionaryUtils::dictionaryFromRect(rect);
    EXPECT_EQ(form, (QVariantMap{{"origin", QVariantMap{{"x", 1.5}, {"y", -2.0}}},
                                 {"size", QVariantMap{{"width", 30.0}, {"height", 40.25}}}}));
    EXPECT_EQ(VelmoraDictionaryUtils::rectFromDictionary(form), rect);
    EXPECT_EQ(VelmoraDictionaryUtils::rectValue(form), rect);
    // Missing fields, and a size that is not a map, read as 0, so only x comes through as 3.
    EXPECT_EQ(VelmoraDictionaryUtils::rectFromDictionary({{"origin", QVariantMap{{"x", 3}}}, {"size", "bad"}}),
              (VXRect{{3, 0}, {0, 0}}));
    EXPECT_EQ(VelmoraDictionaryUtils::sizeValue(VelmoraDictionaryUtils::dictionaryFromSize({4, 5})), (VXSize{4, 5}));
    // The string "7" is converted to 7, and the missing height reads as 0.
    EXPECT_EQ(VelmoraDictionaryUtils::sizeFromDictionary({{"width", "7"}}), (VXSize{7, 0}));
}

TEST(CachedArrayWrapper, StackOperationsAndLaterPurge)
{
    KTCachedArrayWrapper stack;
    EXPECT_EQ(stack.numberOfObjects(), 0u);
    EXPECT_FALSE(stack.pop().isValid());
    stack.push(1);
    // An invalid QVariant is not stored, so the stack holds only 1 and "two".
    stack.push(QVariant());
    stack.push("two");
    EXPECT_EQ(stack.array(), (QVariantList{1, "two"}));
    EXPECT_EQ(stack.objectAtIndexedSubscript(1), QVariant("two"));
    EXPECT_FALSE(stack.objectAtIndexedSubscript(2).isValid());
    EXPECT_TRUE(stack.setObject(3, 0));
    // setObject replaces only an existing index; index 2 equals the count, so it fails rather than
    // appending.
    EXPECT_FALSE(stack.setObject(4, 2));
    EXPECT_EQ(stack.pop(), QVariant("two"));
    EXPECT_EQ(stack.array(), QVariantList{3});

    // The purge happens later, not during this call, so the count stays at 1 until waitUntil lets
    // events run.
    stack.purge();
    EXPECT_EQ(stack.numberOfObjects(), 1u) << "purge empties the stack later";
    EXPECT_TRUE(waitUntil([&] { return stack.numberOfObjects() == 0; }));

    // A purge still pending when its wrapper goes away does nothing.
    auto doomed = std::make_unique<KTCachedArrayWrapper>();
    doomed->push(1);
    doomed->purge();
    doomed.reset();
    // Pumping events after the reset gives the pending purge its chance to fire against the
    // destroyed wrapper.
    velmora::test::processEventsFor(20);
}

TEST(BlockTimer, OneShotRunsOnceAndDeletesItself)
{
    int runs = 0;
    // A QPointer is used because the timer deletes itself, and the pointer turns null when that
    // happens.
    QPointer<QTimer> timer = NSTimer_iOS9BlockSupport::scheduledTimer_ios9_WithTimeInterval(0.01, false, [&] { ++runs; });
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(waitUntil([&] { return runs == 1 && timer.isNull(); }));
    EXPECT_EQ(runs, 1);
}

TEST(BlockTimer, RepeatingRunsUntilDeleted)
{
    int runs = 0;
    QTimer* timer = NSTimer_iOS9BlockSupport::scheduledTimer_ios9_WithTimeInterval(0.005, true, [&] { ++runs; });
    EXPECT_TRUE(waitUntil([&] { return runs >= 3; }));
    // Deleting the timer stops it: events pumped afterwards must not add any more runs.
    delete timer;
    const int seen = runs;
    velmora::test::processEventsFor(30);
    EXPECT_EQ(runs, seen);
}

TEST(BlockTimer, RunBlockIgnoresAnythingButACallback)
{
    QTimer plain;
    // A timer with no callback, one whose userInfo holds a plain number, and nullptr must all pass
    // through runBlock without running anything.
    NSTimer_iOS9BlockSupport::runBlock(&plain);
    plain.setProperty("userInfo", 5);
    NSTimer_iOS9BlockSupport::runBlock(&plain);
    NSTimer_iOS9BlockSupport::runBlock(nullptr);

    int runs = 0;
    QTimer* timer = NSTimer_iOS9BlockSupport::scheduledTimer_ios9_WithTimeInterval(3600, true, [&] { ++runs; });
    // runBlock runs the callback at once. The hour-long interval ensures the count of 1 comes from
    // this call and not from the timer firing.
    NSTimer_iOS9BlockSupport::runBlock(timer);
    EXPECT_EQ(runs, 1);
    delete timer;
}

}  // namespace
