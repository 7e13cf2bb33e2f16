/*
 * Keeps a stack of QVariants in a shared list. Push and pop work at its end, indexed reads and
 * writes check bounds and reject invalid values, and purge clears the list later through
 * KTDispatch.
 */
#include "KTCachedArrayWrapper.h"

#include "KTDispatch.h"

KTCachedArrayWrapper::KTCachedArrayWrapper() : array_(std::make_shared<QVariantList>()) {}

QVariantList KTCachedArrayWrapper::array() const
{
    return *array_;
}

void KTCachedArrayWrapper::setArray(const QVariantList& array)
{
    *array_ = array;
}

void KTCachedArrayWrapper::push(const QVariant& object)
{
    if (object.isValid())
        array_->append(object);
}

QVariant KTCachedArrayWrapper::pop()
{
    if (array_->isEmpty())
        return {};
    return array_->takeLast();
}

void KTCachedArrayWrapper::purge()
{
    // Captures only a weak pointer, so the queued task neither keeps the list alive nor touches it
    // after the wrapper is destroyed. A push made before the task runs is cleared along with the
    // rest.
    KTDispatch::async([weakArray = std::weak_ptr<QVariantList>(array_)] {
        if (auto array = weakArray.lock())
            array->clear();
    });
}

std::size_t KTCachedArrayWrapper::numberOfObjects() const
{
    return static_cast<std::size_t>(array_->size());
}

QVariant KTCachedArrayWrapper::objectAtIndexedSubscript(std::size_t index) const
{
    if (index >= numberOfObjects())
        return {};
    return array_->at(static_cast<qsizetype>(index));
}

bool KTCachedArrayWrapper::setObject(const QVariant& object, std::size_t index)
{
    if (!object.isValid() || index >= numberOfObjects())
        return false;
    (*array_)[static_cast<qsizetype>(index)] = object;
    return true;
}
