/*
 * Defines the kind tests and the array helpers that are not templates. The three detail tests
 * classify a QVariant by its exact type id. The JSON filters and the recursive walks, both here
 * and in the dictionary helpers, build on those tests. Each helper returns a new list and leaves
 * its input unchanged.
 */
#include "VelmoraUtils.h"

#include <QObject>
#include <QStringList>
#include <QVariantHash>

namespace VelmoraUtils {

namespace detail {

bool isDictionaryValue(const QVariant& value)
{
    // Only the exact map and hash type ids count; a variant that merely converts to a map does
    // not.
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

bool isArrayValue(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

bool isJSONSafeValue(const QVariant& value)
{
    // The character and integer kinds all count as numbers. An invalid QVariant, or any kind not
    // listed here such as a byte array, gives false.
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QString:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

}  // namespace detail

QVariantList filteredArrayWithObjectsOfClass(const QVariantList& array, QMetaType type)
{
    const QMetaObject* wantedClass = type.metaObject();
    // Base-class matching applies only when the wanted type is a QObject pointer with a
    // meta-object; otherwise the meta types must be equal.
    const bool wantsObject = (type.flags() & QMetaType::PointerToQObject) && wantedClass;
    QVariantList result;
    for (const auto& element : array) {
        bool matches = element.metaType() == type;
        if (!matches && wantsObject && (element.metaType().flags() & QMetaType::PointerToQObject)) {
            const QObject* object = element.value<QObject*>();
            // A null object pointer can match only through the exact type test above.
            matches = object && object->metaObject()->inherits(wantedClass);
        }
        if (matches)
            result.append(element);
    }
    return result;
}

QVariantList filterOutNonJSON(const QVariantList& array)
{
    return filteredArrayFromArray(array, [](const QVariant& element) {
        return detail::isJSONSafeValue(element) ? element : QVariant();
    });
}

QVariantList arrayByRecursivlyCallingBlockOnDictionary(
    const QVariantList& array, const std::function<std::optional<QVariantMap>(const QVariantMap&)>& block)
{
    // The walk starts from a copy and replaces elements by index, so unchanged elements keep their
    // kind.
    QVariantList result = array;
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QVariant& element = array.at(index);
        if (detail::isArrayValue(element)) {
            const QVariantList inner = element.toList();
            QVariantList replaced = arrayByRecursivlyCallingBlockOnDictionary(inner, block);
            // An array without dictionaries keeps its own kind (a string list stays one).
            if (replaced != inner)
                result[index] = std::move(replaced);
        } else if (detail::isDictionaryValue(element) && block) {
            // A hash element reaches the callback as a map, and is stored back as a map only when
            // the callback replaces it. With no callback, arrays are still walked and every
            // dictionary stays as it is.
            if (std::optional<QVariantMap> replaced = block(element.toMap()))
                result[index] = std::move(*replaced);
        }
    }
    return result;
}

QVariantList flattenedArray(const QVariantList& array)
{
    QVariantList result;
    for (const auto& element : array) {
        // Only one level is removed: [[1, 2], 3, [[4]]] gives [1, 2, [4]].
        if (detail::isArrayValue(element))
            result.append(element.toList());
    }
    return result;
}

bool arrayContainsString(const QVariantList& array, const QString& string)
{
    for (const auto& element : array) {
        // The exact QString type is required, so a number 5 never matches the text "5".
        if (element.typeId() == QMetaType::QString && element.toString() == string)
            return true;
    }
    return false;
}

QVariantList mutableArrayWithInnerMutableContent(const QVariantList& array)
{
    // Qt containers and strings are values that detach on write, so a copy is already mutable at
    // every depth without ever changing the original.
    return array;
}

}  // namespace VelmoraUtils
