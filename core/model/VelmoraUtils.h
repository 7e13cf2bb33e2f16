#pragma once
// Array helpers. Arrays of plain values are QVariantList; arrays of framework objects are
// QList<std::shared_ptr<T>>, and the helpers that make sense for both are templates over QList<T>.
//
// Filter callbacks return "an object or nothing": a std::optional<R>, a QVariant (invalid means
// nothing) or a std::shared_ptr<U> (null means nothing). The element type of the result follows
// what the callback returns, so one walk can filter and map at once.

#include <QList>
#include <QMetaType>
#include <QRandomGenerator>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace VelmoraUtils {

namespace detail {

template <class R>
struct FilterResult;

template <class R>
struct FilterResult<std::optional<R>> {
    using Element = R;
    static bool present(const std::optional<R>& result) { return result.has_value(); }
    static R take(std::optional<R>&& result) { return std::move(*result); }
};

template <>
struct FilterResult<QVariant> {
    using Element = QVariant;
    static bool present(const QVariant& result) { return result.isValid(); }
    static QVariant take(QVariant&& result) { return std::move(result); }
};

template <class U>
struct FilterResult<std::shared_ptr<U>> {
    using Element = std::shared_ptr<U>;
    static bool present(const std::shared_ptr<U>& result) { return result != nullptr; }
    static std::shared_ptr<U> take(std::shared_ptr<U>&& result) { return std::move(result); }
};

// Callbacks take (element, index, stop flag) or just (element).
template <class Block, class T>
decltype(auto) callFilterBlock(Block& block, const T& element, qsizetype index, bool& stop)
{
    if constexpr (std::is_invocable_v<Block&, const T&, qsizetype, bool&>)
        return block(element, index, stop);
    else
        return block(element);
}

template <class Block, class T>
using FilterBlockResult = std::remove_cvref_t<decltype(callFilterBlock(
    std::declval<Block&>(), std::declval<const T&>(), qsizetype{}, std::declval<bool&>()))>;

// The kinds the JSON-safe filter lets through: dictionaries, arrays, strings, numbers (booleans
// included) and the null value (a QVariant holding std::nullptr_t).
bool isJSONSafeValue(const QVariant& value);
bool isDictionaryValue(const QVariant& value);
bool isArrayValue(const QVariant& value);

}  // namespace detail

// Walks the array in order; whatever the callback returns is appended, "nothing" drops the
// element. Setting the stop flag ends the walk after the current element. An empty callback
// returns the array itself.
template <class T, class Block>
auto filteredArrayFromArray(const QList<T>& array, Block&& block)
{
    using BlockType = std::remove_reference_t<Block>;
    using Result = detail::FilterResult<detail::FilterBlockResult<BlockType, T>>;
    using Element = typename Result::Element;
    if constexpr (std::is_constructible_v<bool, const BlockType&>) {
        if (!static_cast<bool>(block)) {
            if constexpr (std::is_same_v<Element, T>)
                return array;
            else
                return QList<Element>{};
        }
    }
    QList<Element> result;
    result.reserve(array.size());
    bool stop = false;
    for (qsizetype index = 0; index < array.size() && !stop; ++index) {
        auto returned = detail::callFilterBlock(block, array.at(index), index, stop);
        if (Result::present(returned))
            result.append(Result::take(std::move(returned)));
    }
    return result;
}

template <class T, class Block>
auto filteredArrayPassingBlock(const QList<T>& array, Block&& block)
{
    return filteredArrayFromArray(array, std::forward<Block>(block));
}

// The elements that are a U (or derive from it), in order.
template <class U, class T>
QList<std::shared_ptr<U>> filteredArrayWithObjectsOfClass(const QList<std::shared_ptr<T>>& array)
{
    QList<std::shared_ptr<U>> result;
    for (const auto& element : array) {
        if (auto matching = std::dynamic_pointer_cast<U>(element))
            result.append(std::move(matching));
    }
    return result;
}

// The elements holding the given type; QObject pointers also match a base class of their object.
QVariantList filteredArrayWithObjectsOfClass(const QVariantList& array, QMetaType type);

// The elements that are dictionaries, arrays, strings, numbers or null, in order. Shallow: a kept
// dictionary or array is kept with whatever it holds.
QVariantList filterOutNonJSON(const QVariantList& array);

// Each dictionary in the array, at any depth of nested arrays, replaced by what the callback
// returns for it (kept when it returns nothing). Other elements stay.
QVariantList arrayByRecursivlyCallingBlockOnDictionary(
    const QVariantList& array, const std::function<std::optional<QVariantMap>(const QVariantMap&)>& block);

// The elements of each element array, in order. Elements that are not arrays are skipped.
QVariantList flattenedArray(const QVariantList& array);

template <class T>
QList<T> flattenedArray(const QList<QList<T>>& array)
{
    QList<T> result;
    for (const auto& inner : array)
        result.append(inner);
    return result;
}

// A new array without every element equal to the object (shared pointers compare by identity).
template <class T>
QList<T> arrayByRemovingObject(const QList<T>& array, const T& object)
{
    QList<T> result;
    result.reserve(array.size());
    for (const auto& element : array) {
        if (!(element == object))
            result.append(element);
    }
    return result;
}

// True when some element is a string equal to the text; elements of other kinds never match.
bool arrayContainsString(const QVariantList& array, const QString& string);

// The same elements in a uniformly random order.
template <class T>
QList<T> randomOrderedArray(const QList<T>& array)
{
    QList<T> working = array;
    QList<T> result;
    result.reserve(array.size());
    while (!working.isEmpty()) {
        const auto index = static_cast<qsizetype>(
            QRandomGenerator::global()->bounded(static_cast<quint64>(working.size())));
        result.append(working.takeAt(index));
    }
    return result;
}

// A copy whose nested arrays and dictionaries can be changed without touching the original.
QVariantList mutableArrayWithInnerMutableContent(const QVariantList& array);

}  // namespace VelmoraUtils
