/*
 * Converts a file type (file extension, API version and version, all text) to and from its peer
 * dictionary.
 */
#include "KTFileType.h"

#include "KTPeerDictionary.h"

namespace {
const QString kFileExtensionKey = QStringLiteral("fileExtension");
const QString kApiVersionKey = QStringLiteral("apiVersion");
const QString kVersionKey = QStringLiteral("version");
}  // namespace

KTFileType::KTFileType(const QVariantMap& dictionary)
{
    // Starts from default members, so a key that textForKey does not yield keeps its default
    // value.
    copyValuesFromDictionary(dictionary, {}, false);
}

QVariantMap KTFileType::dictionary() const
{
    return {{kFileExtensionKey, fileExtension_}, {kApiVersionKey, apiVersion_}, {kVersionKey, version_}};
}

void KTFileType::initFromDictionary(const QVariantMap& dictionary)
{
    *this = KTFileType(dictionary);
}

// The string list and flag are ignored. Each field is overwritten only when its key yields text.
void KTFileType::copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList&, bool)
{
    using KTPeerDictionary::textForKey;
    if (auto value = textForKey(dictionary, kFileExtensionKey))
        fileExtension_ = *value;
    if (auto value = textForKey(dictionary, kApiVersionKey))
        apiVersion_ = *value;
    if (auto value = textForKey(dictionary, kVersionKey))
        version_ = *value;
}
