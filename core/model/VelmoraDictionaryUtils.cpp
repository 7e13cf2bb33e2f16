/*
 * Implements the dictionary helpers over QVariantMap as copy-and-edit: each function builds a new
 * dictionary from its argument and leaves the argument unchanged. The exclusion and JSON filters
 * share the kind tests of VelmoraUtils::detail. The recursive exclusion walks arrays through
 * VelmoraUtils::arrayByRecursivlyCallingBlockOnDictionary, which calls back into it for each
 * nested dictionary. Rectangles and sizes round-trip through fixed nested keys. diff marks absent
 * values with a null that, unlike an empty QVariant, is valid.
 */
#include "VelmoraDictionaryUtils.h"

#include "VelmoraUtils.h"

#include <QVariantHash>

namespace VelmoraDictionaryUtils {

namespace {

// Removes a key from a dictionary held in a variant, keeping its kind (map or hash).
void removeInnerKey(QVariant& holder, const QString& key)
{
    // A hash is edited as a hash and written back, so its kind survives; any other holder is read
    // with toMap and stored back as a map.
    if (holder.typeId() == QMetaType::QVariantHash) {
        QVariantHash inner = holder.toHash();
        inner.remove(key);
        holder = inner;
    } else {
        QVariantMap inner = holder.toMap();
        inner.remove(key);
        holder = inner;
    }
}

QVariant nullValue()
{
    // A QVariant holding std::nullptr_t is valid, unlike QVariant(), so it can sit in a list as a
    // real element.
    return QVariant::fromValue(nullptr);
}

}  // namespace

QVariantMap dictionaryWithExclodedValuesFromArray(const QVariantMap& dictionary, const QStringList& keys)
{
    QVariantMap result = dictionary;
    for (const QString& key : keys) {
        result.remove(key);
        // Example: "a.b.c" gives outer "a" and inner "b"; with no second dot, as in "a.b", mid
        // with -1 takes the rest of the key.
        const qsizetype dot = key.indexOf(u'.');
        if (dot < 0)
            continue;
        const QString outer = key.left(dot);
        const qsizetype nextDot = key.indexOf(u'.', dot + 1);
        const QString inner = key.mid(dot + 1, nextDot < 0 ? -1 : nextDot - dot - 1);
        auto found = result.find(outer);
        // An absent outer key, or a value under it that is not a dictionary, is left untouched.
        if (found != result.end() && VelmoraUtils::detail::isDictionaryValue(*found))
            removeInnerKey(*found, inner);
    }
    return result;
}

QVariantMap dictionaryWithExclodedValuesFromDictionary(const QVariantMap& dictionary, const QVariantMap& other)
{
    // Only the keys of other count and its values are ignored; a dotted key among them acts as a
    // path, as above.
    return dictionaryWithExclodedValuesFromArray(dictionary, other.keys());
}

QVariantMap filteredDictionaryPassingBlock(const QVariantMap& dictionary,
                                           const std::function<QVariant(const QString&, const QVariant&)>& block)
{
    if (!block)
        return dictionary;
    QVariantMap result;
    // QVariantMap iterates in key order, so the callback sees the keys sorted.
    for (auto entry = dictionary.cbegin(); entry != dictionary.cend(); ++entry) {
        QVariant kept = block(entry.key(), entry.value());
        if (kept.isValid())
            result.insert(entry.key(), std::move(kept));
    }
    return result;
}

QVariantMap filterOutNonJSON(const QVariantMap& dictionary)
{
    return filteredDictionaryPassingBlock(dictionary, [](const QString&, const QVariant& value) {
        // QVariant() marks the entry as dropped. An invalid input value is not JSON-safe, so it is
        // dropped too.
        return VelmoraUtils::detail::isJSONSafeValue(value) ? value : QVariant();
    });
}

QVariantMap dictionaryFromJSONWithRecursivlyExclodingValuesFromArray(const QVariantMap& dictionary,
                                                                     const QStringList& keys)
{
    const auto excludeInDictionary = [&keys](const QVariantMap& inner) -> std::optional<QVariantMap> {
        return dictionaryFromJSONWithRecursivlyExclodingValuesFromArray(inner, keys);
    };
    QVariantMap result;
    for (auto entry = dictionary.cbegin(); entry != dictionary.cend(); ++entry) {
        // Keys match exactly at every depth; a dotted key has no path meaning here.
        if (keys.contains(entry.key()))
            continue;
        const QVariant& value = entry.value();
        if (VelmoraUtils::detail::isArrayValue(value)) {
            const QVariantList array = value.toList();
            QVariantList replaced = VelmoraUtils::arrayByRecursivlyCallingBlockOnDictionary(array, excludeInDictionary);
            // An unchanged array keeps its original variant, so a string list is not turned into a
            // generic list.
            result.insert(entry.key(), replaced != array ? QVariant(replaced) : value);
        } else if (VelmoraUtils::detail::isDictionaryValue(value)) {
            // A nested hash comes back as a map, through toMap.
            result.insert(entry.key(), dictionaryFromJSONWithRecursivlyExclodingValuesFromArray(value.toMap(), keys));
        } else {
            result.insert(entry.key(), value);
        }
    }
    return result;
}

QVariantMap mutableDictionaryWithInnerMutableContent(const QVariantMap& dictionary)
{
    // Qt containers detach on write: a copy is independent at every depth already.
    return dictionary;
}

QVariantMap dictionaryFromRect(VXRect rect)
{
    return {{QStringLiteral("origin"), QVariantMap{{QStringLiteral("x"), rect.origin.x}, {QStringLiteral("y"), rect.origin.y}}},
            {QStringLiteral("size"), dictionaryFromSize(rect.size)}};
}

VXRect rectFromDictionary(const QVariantMap& dictionary)
{
    const QVariantMap origin = dictionary.value(QStringLiteral("origin")).toMap();
    return {{origin.value(QStringLiteral("x")).toDouble(), origin.value(QStringLiteral("y")).toDouble()},
            sizeFromDictionary(dictionary.value(QStringLiteral("size")).toMap())};
}

VXRect rectValue(const QVariantMap& dictionary)
{
    return rectFromDictionary(dictionary);
}

QVariantMap dictionaryFromSize(VXSize size)
{
    return {{QStringLiteral("width"), size.width}, {QStringLiteral("height"), size.height}};
}

VXSize sizeFromDictionary(const QVariantMap& dictionary)
{
    return {dictionary.value(QStringLiteral("width")).toDouble(), dictionary.value(QStringLiteral("height")).toDouble()};
}

VXSize sizeValue(const QVariantMap& dictionary)
{
    return sizeFromDictionary(dictionary);
}

// Example: {a: 1, b: 2} against {b: 3, c: 4} gives a: [1, null], b: [2, 3] and c: [null, 4].
// Values compare with QVariant equality. A null value on one side against a missing key still
// appears, as [null, null].
QVariantMap diff(const QVariantMap& dictionary, const QVariantMap& other)
{
    QVariantMap result;
    for (auto entry = dictionary.cbegin(); entry != dictionary.cend(); ++entry) {
        const auto found = other.constFind(entry.key());
        if (found == other.cend())
            result.insert(entry.key(), QVariantList{entry.value(), nullValue()});
        else if (entry.value() != *found)
            result.insert(entry.key(), QVariantList{entry.value(), *found});
    }
    for (auto entry = other.cbegin(); entry != other.cend(); ++entry) {
        if (!dictionary.contains(entry.key()))
            result.insert(entry.key(), QVariantList{nullValue(), entry.value()});
    }
    return result;
}

}  // namespace VelmoraDictionaryUtils
