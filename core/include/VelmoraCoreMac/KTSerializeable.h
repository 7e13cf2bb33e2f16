#pragma once
// The dictionary form shared by the records: a JSON-safe QVariantMap written by dictionary() and
// read into a blank record by initFromDictionary(). Each key absent from a dictionary takes the
// default its record gives for it.

#include "VelmoraCoreMacExport.h"

#include <QStringList>
#include <QVariantMap>

#include <memory>

class VELMORA_EXPORT KTSerializeable {
public:
    virtual ~KTSerializeable() = default;

    virtual QVariantMap dictionary() const = 0;
    // Fills a freshly made, blank record from its dictionary form.
    virtual void initFromDictionary(const QVariantMap& dictionary) = 0;

    // Optional: take the values of a dictionary into an existing record, leaving the listed keys alone.
    virtual void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues)
    {
        (void)dictionary;
        (void)excludeValues;
    }
    virtual void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                          bool forceNewID)
    {
        (void)dictionary;
        (void)excludeValues;
        (void)forceNewID;
    }
};

// A blank T read from a dictionary form.
template <class T>
std::shared_ptr<T> KTSerializeableFromDictionary(const QVariantMap& dictionary)
{
    auto record = std::make_shared<T>();
    record->initFromDictionary(dictionary);
    return record;
}

// A copy: written to the dictionary form and read back into a new record.
template <class T>
std::shared_ptr<T> KTSerializeableCopy(const T& record)
{
    return KTSerializeableFromDictionary<T>(record.dictionary());
}
