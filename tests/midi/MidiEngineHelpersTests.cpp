/*
 * Unit-tests helpers that the MIDI engine builds on: the shared product data, the entity observer
 * that reports connection changes from its own queue, delayed calls on the main thread, list
 * utilities that filter by type, value and position, and string utilities. Each test sets up only
 * the object it checks. The observer test shares a list with a callback running on another thread,
 * so it guards the list with a mutex and waits for calls with waitUntil.
 */
#include "ArrayExtensions.h"
#include "DispatchQueueExtensions.h"
#include "KTMIDIEntityObserver.h"
#include "KTProductData.h"
#include "KTSerialQueue.h"
#include "StringExtensions.h"
#include "TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using velmora::test::waitUntil;

namespace {

TEST(MidiProductData, StartsEmptyAndTheSharedInstanceIsSetAndCleared)
{
    const KTProductData fresh;
    // All four strings of a default instance are empty, so their concatenation is too.
    EXPECT_EQ(fresh.name() + fresh.fileVersion() + fresh.versionToSendOut() + fresh.apiVersionToSendOut(), "");
    // No shared instance is set at this point, and the test clears it again at the end so none is
    // left behind.
    EXPECT_EQ(KTProductData::sharedInstance(), nullptr);
    auto product = std::make_shared<KTProductData>();
    product->setApiVersionToSendOut(QStringLiteral("2.1"));
    KTProductData::setSharedInstance(product);
    EXPECT_EQ(KTProductData::sharedInstance()->apiVersionToSendOut(), "2.1");
    KTProductData::setSharedInstance(nullptr);
    EXPECT_EQ(KTProductData::sharedInstance(), nullptr);
}

TEST(MidiEntityObserver, ReportsOnceOnItsOwnThreadAndThenOnlyAForgottenConnection)
{
    std::mutex mutex;
    QList<std::pair<std::optional<QString>, std::optional<QString>>> calls;
    std::atomic<QThread*> callThread{nullptr};
    // The callback receives the new connection first and the old one second, and records the
    // thread it ran on.
    KTMIDIEntityObserver observer([&](const std::optional<QString>& now, const std::optional<QString>& old) {
        std::lock_guard lock(mutex);
        calls.append({now, old});
        callThread = QThread::currentThread();
    });
    const auto callCount = [&] {
        std::lock_guard lock(mutex);
        return calls.size();
    };

    // One report comes on its own after construction, with no connection on either side, on the
    // thread of the observer's queue.
    ASSERT_TRUE(waitUntil([&] { return callCount() == 1; }));
    EXPECT_EQ(calls[0], (std::pair<std::optional<QString>, std::optional<QString>>{}));
    EXPECT_EQ(callThread.load(), observer.dispatchQueue()->thread());
    velmora::test::processEventsFor(1300);  // a timer turn passes: nothing to report
    EXPECT_EQ(callCount(), 1);

    // sync runs the block on the observer's queue and waits for it. The second report has
    // therefore been made when sync returns, and no wait is needed.
    observer.dispatchQueue()->sync([&] {
        observer.setConnectionString(QStringLiteral("USB MIDI"));
        observer.checkConnection();
    });
    ASSERT_EQ(callCount(), 2);
    // The string set by hand comes back as the old value, with no new one.
    EXPECT_EQ(calls[1], (std::pair<std::optional<QString>, std::optional<QString>>{std::nullopt, QStringLiteral("USB MIDI")}));
}

TEST(MidiDispatchQueue, MainAfterCountsWholeMilliseconds)
{
    QStringList ran;
    // Delays are cut to whole milliseconds: 1.9 ms runs after 1 ms, and 0.9 ms becomes 0 and runs
    // at once.
    DispatchQueueExtensions::mainAfter(0.0019, [&] { ran.append(QStringLiteral("1 ms")); });
    DispatchQueueExtensions::mainAfter(0.0009, [&] { ran.append(QStringLiteral("at once")); });
    // A NaN delay also runs at once, after the zero-delay call that was posted before it.
    DispatchQueueExtensions::mainAfter(std::nan(""), [&] { ran.append(QStringLiteral("not a number")); });
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (QStringList{"at once", "not a number", "1 ms"}));
}

// Base has a virtual destructor, so Derived and Other are polymorphic and the type filters can
// check the dynamic type.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Other : Base {};

TEST(MidiArrayExtensions, ObjectsByType)
{
    const auto derived = std::make_shared<Derived>();
    const auto other = std::make_shared<Other>();
    const QList<std::shared_ptr<Base>> list{other, derived, derived, other};
    EXPECT_EQ(ArrayExtensions::firstOfType<Derived>(list), derived);
    EXPECT_EQ(ArrayExtensions::firstOfType<Derived>(QList<std::shared_ptr<Base>>{other}), nullptr);
    // Duplicates are kept, in list order.
    EXPECT_EQ(ArrayExtensions::allOfType<Derived>(list), (QList<std::shared_ptr<Derived>>{derived, derived}));
    EXPECT_EQ(ArrayExtensions::allOfNotType<Derived>(list), (QList<std::shared_ptr<Base>>{other, other}));
    // Every element is a Base, so none is left.
    EXPECT_TRUE(ArrayExtensions::allOfNotType<Base>(list).isEmpty());
    // Duplicate pointers are removed, and first occurrences keep their order.
    EXPECT_EQ(ArrayExtensions::uniqueElementArray<Base>(list), (QList<std::shared_ptr<Base>>{other, derived}));
}

TEST(MidiArrayExtensions, ValuesAndPositions)
{
    const QList<QString> abc{"a", "b", "c"};
    // A pair comes back only when both the index and the next index exist: 2 has no next, and 7 is
    // out of range.
    EXPECT_EQ(ArrayExtensions::atIndexAndNext(abc, 0), (std::pair<QString, QString>{"a", "b"}));
    EXPECT_EQ(ArrayExtensions::atIndexAndNext(abc, 1), (std::pair<QString, QString>{"b", "c"}));
    EXPECT_EQ(ArrayExtensions::atIndexAndNext(abc, 2), std::nullopt);
    EXPECT_EQ(ArrayExtensions::atIndexAndNext(abc, 7), std::nullopt);

    struct MiddleCase {
        QList<QString> list;
        std::optional<QString> middle;
    };
    // For an even count the lower of the two middles is returned, index (n - 1) / 2, so 4 elements
    // give index 1.
    for (const MiddleCase& c : {MiddleCase{{}, std::nullopt}, MiddleCase{{"a"}, "a"}, MiddleCase{{"a", "b"}, "a"},
                                MiddleCase{{"a", "b", "c"}, "b"}, MiddleCase{{"a", "b", "c", "d"}, "b"}})
        EXPECT_EQ(ArrayExtensions::middle(c.list), c.middle) << c.list.join(',').toStdString();

    // True only when the values differ; an empty list is not multiple.
    EXPECT_FALSE(ArrayExtensions::isMultiple({true, true}));
    EXPECT_TRUE(ArrayExtensions::isMultiple({true, false, true}));
    EXPECT_FALSE(ArrayExtensions::isMultiple({}));

    const QList<int> numbers{1, 2, 2, 3};
    // Every 2 is removed, not only the first.
    EXPECT_EQ(ArrayExtensions::subtracting(numbers, {2}), (QList<int>{1, 3}));
    EXPECT_EQ(ArrayExtensions::allIndices(numbers, 2), (QList<qsizetype>{1, 2}));
    EXPECT_TRUE(ArrayExtensions::allIndices(numbers, 9).isEmpty());
    // Returns the elements found in exactly one list, each once: 1 and 2 from the first list, 4
    // from the second; 3 is in both.
    EXPECT_EQ(ArrayExtensions::difference(numbers, {3, 4, 4}), (QList<int>{1, 2, 4}));
    // Returns the common elements, each once, in the first list's order.
    EXPECT_EQ(ArrayExtensions::intersection(numbers, {2, 3, 3}), (QList<int>{2, 3}));
    QList<int> duplicates{3, 1, 3, 2, 1};
    // Later duplicates are removed, and first occurrences keep their order.
    ArrayExtensions::removeDuplciates(duplicates);
    EXPECT_EQ(duplicates, (QList<int>{3, 1, 2}));
}

TEST(MidiStringExtensions, QuotingKeepingAndRemoving)
{
    EXPECT_EQ(StringExtensions::quoted(QStringLiteral("abc")), "\"abc\"");
    // A null string is quoted as two quote marks.
    EXPECT_EQ(StringExtensions::quoted(QString()), "\"\"");
    EXPECT_EQ(StringExtensions::onlyCharacters(QStringLiteral("1a2b3"), QStringLiteral("0123456789")), "123");
    EXPECT_EQ(StringExtensions::removingCharacters(QStringLiteral("a-b-c"), QStringLiteral("-")), "abc");
    // A character of two scalars (e and a combining acute accent) is not kept; é as one scalar is.
    EXPECT_EQ(StringExtensions::onlyAlphanumerics(QStringLiteral("x-e\u0301 \u00e9\u0662!")), "x\u00e9\u0662");
    // A character beyond U+FFFF, stored as two UTF-16 units, is removed whole.
    EXPECT_EQ(StringExtensions::removingCharacters(QStringLiteral("a\U0001F3B9b"), QStringLiteral("\U0001F3B9")), "ab");
}

}  // namespace
