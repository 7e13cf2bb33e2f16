#pragma once
// Helpers for arrays of records that have a dictionary form.

#include "KTSerializeable.h"
#include "VelmoraUtils.h"

#include <QVariantList>

#include <memory>

namespace KTSerializableUtils {

// The dictionary form of each record, in order; a null entry is skipped.
template <class T>
QVariantList dictionaryArrayFromKTSeralizableArray(const QList<std::shared_ptr<T>>& array)
{
    return VelmoraUtils::filteredArrayPassingBlock(array, [](const std::shared_ptr<T>& record) {
        return record ? QVariant(record->dictionary()) : QVariant();
    });
}

}  // namespace KTSerializableUtils
