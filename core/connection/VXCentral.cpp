/*
 * Maps the central's four optional text fields to and from a QVariantMap under short fixed keys.
 * Building from a dictionary is handed to the shared KTSerializeableFromDictionary helper.
 */
#include "VXCentral.h"

#include "KTPeerDictionary.h"

namespace {
const QString kCentralNameKey = QStringLiteral("name");
const QString kCentralVersionKey = QStringLiteral("version");
const QString kCentralApiVersionKey = QStringLiteral("apiVersion");
const QString kCentralMinApiKey = QStringLiteral("minApi");
}  // namespace

std::shared_ptr<VXCentral> VXCentral::centralFromDictionary(const QVariantMap& dictionary)
{
    return KTSerializeableFromDictionary<VXCentral>(dictionary);
}

QVariantMap VXCentral::dictionary() const
{
    QVariantMap dictionary;
    // An absent field leaves no key at all, so the map keeps an absent field apart from a present
    // one.
    if (name_)
        dictionary.insert(kCentralNameKey, *name_);
    if (version_)
        dictionary.insert(kCentralVersionKey, *version_);
    if (apiVersion_)
        dictionary.insert(kCentralApiVersionKey, *apiVersion_);
    if (minApiVersionRequired_)
        dictionary.insert(kCentralMinApiKey, *minApiVersionRequired_);
    return dictionary;
}

void VXCentral::initFromDictionary(const QVariantMap& dictionary)
{
    using KTPeerDictionary::textForKey;
    // Every field is reassigned from the dictionary, so a value set before this call does not
    // survive it.
    name_ = textForKey(dictionary, kCentralNameKey);
    version_ = textForKey(dictionary, kCentralVersionKey);
    apiVersion_ = textForKey(dictionary, kCentralApiVersionKey);
    minApiVersionRequired_ = textForKey(dictionary, kCentralMinApiKey);
}
