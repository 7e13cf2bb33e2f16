/*
 * Orders a list of shared data wrappers by numeric ID with a stable sort, so wrappers that share
 * an ID keep their relative order.
 */
#include "DataWrapperSorting.h"

#include "KTMidiAxisDataWrapper.h"

#include <algorithm>

namespace DataWrapperSorting {

void sortDataWrappersByNumericID(QList<std::shared_ptr<KTMidiAxisDataWrapper>>& dataWrappers)
{
    std::stable_sort(dataWrappers.begin(), dataWrappers.end(),
                     [](const std::shared_ptr<KTMidiAxisDataWrapper>& a, const std::shared_ptr<KTMidiAxisDataWrapper>& b) {
                         return a->numericID() < b->numericID();
                     });
}

}  // namespace DataWrapperSorting
