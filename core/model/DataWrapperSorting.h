#pragma once
// Ordering of data wrapper lists.

#include <QList>

#include <memory>

class KTMidiAxisDataWrapper;

namespace DataWrapperSorting {

// Sorts in place by numericID, smallest first. Wrappers with equal IDs keep their order, so the
// one added last stays last (the one a lookup by numericID finds).
void sortDataWrappersByNumericID(QList<std::shared_ptr<KTMidiAxisDataWrapper>>& dataWrappers);

}  // namespace DataWrapperSorting
