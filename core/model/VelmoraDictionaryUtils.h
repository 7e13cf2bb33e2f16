#pragma once
// Dictionary helpers on QVariantMap, the dictionary form of the records.

#include "VXGeometry.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace VelmoraDictionaryUtils {

// The dictionary less the listed keys. A key "outer.inner" also removes "inner" from the dictionary
// held under "outer" (one level only; further parts of the path are ignored), and a key that is
// literally "outer.inner" goes too.
QVariantMap dictionaryWithExclodedValuesFromArray(const QVariantMap& dictionary, const QStringList& keys);
QVariantMap dictionaryWithExclodedValuesFromDictionary(const QVariantMap& dictionary, const QVariantMap& other);

// For each entry, what the callback returns under the entry's key; an invalid QVariant drops the
// entry. An empty callback returns the dictionary itself.
QVariantMap filteredDictionaryPassingBlock(const QVariantMap& dictionary,
                                           const std::function<QVariant(const QString&, const QVariant&)>& block);

// The entries whose value is a dictionary, array, string, number or null. Shallow: nested
// collections are kept as they are.
QVariantMap filterOutNonJSON(const QVariantMap& dictionary);

// The dictionary less every listed key at every depth of nested dictionaries and arrays.
QVariantMap dictionaryFromJSONWithRecursivlyExclodingValuesFromArray(const QVariantMap& dictionary,
                                                                     const QStringList& keys);

// A copy whose nested collections can be changed without touching the original.
QVariantMap mutableDictionaryWithInnerMutableContent(const QVariantMap& dictionary);

// {"origin": {"x", "y"}, "size": {"width", "height"}} and back; a missing or unreadable value reads 0.
QVariantMap dictionaryFromRect(VXRect rect);
VXRect rectFromDictionary(const QVariantMap& dictionary);
VXRect rectValue(const QVariantMap& dictionary);
// {"width", "height"} and back.
QVariantMap dictionaryFromSize(VXSize size);
VXSize sizeFromDictionary(const QVariantMap& dictionary);
VXSize sizeValue(const QVariantMap& dictionary);

// For each key whose values differ, [receiver's value, other's value], with null (a QVariant
// holding std::nullptr_t) for a missing one. Empty when both hold the same entries.
QVariantMap diff(const QVariantMap& dictionary, const QVariantMap& other);

}  // namespace VelmoraDictionaryUtils
