#include "VXCentral.h"

#include "KTPeerDictionary.h"

namespace {
const QString kNameKey = QStringLiteral("name");
const QString kVersionKey = QStringLiteral("version");
const QString kApiVersionKey = QStringLiteral("apiVersion");
const QString kMinApiKey = QStringLiteral("minApi");
}  // namespace

std::shared_ptr<VXCentral> VXCentral::centralFromDictionary(const QVariantMap& dictionary)
{
    return KTSerializeableFromDictionary<VXCentral>(dictionary);
}

QVariantMap VXCentral::dictionary() const
{
    QVariantMap dictionary;
    if (name_)
        dictionary.insert(kNameKey, *name_);
    if (version_)
        dictionary.insert(kVersionKey, *version_);
    if (apiVersion_)
        dictionary.insert(kApiVersionKey, *apiVersion_);
    if (minApiVersionRequired_)
        dictionary.insert(kMinApiKey, *minApiVersionRequired_);
    return dictionary;
}

void VXCentral::initFromDictionary(const QVariantMap& dictionary)
{
    using KTPeerDictionary::textForKey;
    name_ = textForKey(dictionary, kNameKey);
    version_ = textForKey(dictionary, kVersionKey);
    apiVersion_ = textForKey(dictionary, kApiVersionKey);
    minApiVersionRequired_ = textForKey(dictionary, kMinApiKey);
}
