#pragma once
// Moving one element of an array.

#include <QList>

#include <cstddef>

namespace KTSwap {

// Takes the element at source out and inserts it at destination - 1 when source < destination,
// else at destination: it lands just before the element that stood at the destination (0 to 2 in
// A B C D gives B A C D; 3 to 1 gives A D B C). Refused, leaving the array as it is, when source is
// not an element or destination lies beyond the end.
template <class T>
bool replaceObjectAtIndex(QList<T>& array, std::size_t sourceIndex, std::size_t destinationIndex)
{
    const auto count = static_cast<std::size_t>(array.size());
    if (sourceIndex >= count || destinationIndex > count)
        return false;
    const std::size_t target = sourceIndex < destinationIndex ? destinationIndex - 1 : destinationIndex;
    array.move(static_cast<qsizetype>(sourceIndex), static_cast<qsizetype>(target));
    return true;
}

}  // namespace KTSwap
