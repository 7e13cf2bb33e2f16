#pragma once
// A stack over one array, bottom first. Its operations are not synchronised; purge() empties the
// stack later, on the main loop.

#include <QVariant>
#include <QVariantList>

#include <cstddef>
#include <memory>

class KTCachedArrayWrapper {
public:
    KTCachedArrayWrapper();
    KTCachedArrayWrapper(const KTCachedArrayWrapper&) = delete;
    KTCachedArrayWrapper& operator=(const KTCachedArrayWrapper&) = delete;

    QVariantList array() const;
    void setArray(const QVariantList& array);

    // Appends the object; an invalid QVariant (nothing) is ignored.
    void push(const QVariant& object);
    // Removes and returns the top object; an invalid QVariant when the stack is empty.
    QVariant pop();
    // Empties the stack on a later turn of the main loop; returns at once.
    void purge();
    std::size_t numberOfObjects() const;

    // The object at the index; an invalid QVariant when the index is outside the stack.
    QVariant objectAtIndexedSubscript(std::size_t index) const;
    // Replaces the object at the index; refused (false) for an index outside the stack or nothing.
    bool setObject(const QVariant& object, std::size_t index);

private:
    // Shared with a pending purge, which must not outlive the wrapper's storage.
    std::shared_ptr<QVariantList> array_;
};
