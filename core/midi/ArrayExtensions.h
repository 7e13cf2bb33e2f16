#pragma once
// List helpers of the MIDI engine's module. Lists of framework objects are lists of shared
// pointers; "of a type" means the object is of that class or a subclass, and two objects are the
// same object only when they are one (identity). Where a result has no defined order, it keeps the
// order of first appearance.

#include <QList>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>

namespace ArrayExtensions {

// The first element of type U; null when there is none.
template <class U, class T>
std::shared_ptr<U> firstOfType(const QList<std::shared_ptr<T>>& list)
{
    for (const auto& element : list) {
        if (auto typed = std::dynamic_pointer_cast<U>(element))
            return typed;
    }
    return nullptr;
}

// Every element of type U, in order.
template <class U, class T>
QList<std::shared_ptr<U>> allOfType(const QList<std::shared_ptr<T>>& list)
{
    QList<std::shared_ptr<U>> typed;
    for (const auto& element : list) {
        if (auto cast = std::dynamic_pointer_cast<U>(element))
            typed.append(std::move(cast));
    }
    return typed;
}

// Every element not of type U, in order.
template <class U, class T>
QList<std::shared_ptr<T>> allOfNotType(const QList<std::shared_ptr<T>>& list)
{
    QList<std::shared_ptr<T>> others;
    for (const auto& element : list) {
        if (!std::dynamic_pointer_cast<U>(element))
            others.append(element);
    }
    return others;
}

// The distinct objects, as U; an element that is not a U is left out.
template <class U, class T>
QList<std::shared_ptr<U>> uniqueElementArray(const QList<std::shared_ptr<T>>& list)
{
    QList<std::shared_ptr<U>> unique;
    QSet<const void*> seen;
    for (const auto& element : list) {
        auto typed = std::dynamic_pointer_cast<U>(element);
        if (typed && !seen.contains(element.get())) {
            seen.insert(element.get());
            unique.append(std::move(typed));
        }
    }
    return unique;
}

// The element at index and the one after it; nothing for the last index or one outside the list.
template <class T>
std::optional<std::pair<T, T>> atIndexAndNext(const QList<T>& list, qsizetype index)
{
    if (index < 0 || index + 1 >= list.size())
        return std::nullopt;
    return std::pair<T, T>(list[index], list[index + 1]);
}

// The elements in exactly one of the two lists, each once.
template <class T>
QList<T> difference(const QList<T>& list, const QList<T>& other)
{
    const QSet<T> mine(list.cbegin(), list.cend());
    const QSet<T> theirs(other.cbegin(), other.cend());
    QList<T> result;
    QSet<T> taken;
    for (const QList<T>* side : {&list, &other}) {
        const QSet<T>& opposite = side == &list ? theirs : mine;
        for (const T& element : *side) {
            if (!opposite.contains(element) && !taken.contains(element)) {
                taken.insert(element);
                result.append(element);
            }
        }
    }
    return result;
}

// The elements of list that are not in other, in order, duplicates kept.
template <class T>
QList<T> subtracting(const QList<T>& list, const QList<T>& other)
{
    const QSet<T> theirs(other.cbegin(), other.cend());
    QList<T> result;
    for (const T& element : list) {
        if (!theirs.contains(element))
            result.append(element);
    }
    return result;
}

// The elements in both lists, each once.
template <class T>
QList<T> intersection(const QList<T>& list, const QList<T>& other)
{
    const QSet<T> theirs(other.cbegin(), other.cend());
    QList<T> result;
    QSet<T> taken;
    for (const T& element : list) {
        if (theirs.contains(element) && !taken.contains(element)) {
            taken.insert(element);
            result.append(element);
        }
    }
    return result;
}

// Keeps each element once.
template <class T>
void removeDuplciates(QList<T>& list)
{
    QSet<T> seen;
    list.removeIf([&](const T& element) {
        if (seen.contains(element))
            return true;
        seen.insert(element);
        return false;
    });
}

// The ascending indices of the elements equal to element.
template <class T>
QList<qsizetype> allIndices(const QList<T>& list, const T& element)
{
    QList<qsizetype> indices;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i] == element)
            indices.append(i);
    }
    return indices;
}

// The lower middle element; nothing for an empty list.
template <class T>
std::optional<T> middle(const QList<T>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list[(list.size() - 1) / 2];
}

// True when the list holds both values.
inline bool isMultiple(const QList<bool>& list)
{
    return !list.isEmpty() && list.contains(!list.first());
}

}  // namespace ArrayExtensions
