#pragma once
// One kind of file a client accepts, from the client's description. The application compares
// fileExtension (no dot) with a dropped file's extension, both in lower case.

#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QString>

class VELMORA_EXPORT KTFileType : public KTSerializeable {
public:
    KTFileType() = default;
    // Takes each of "fileExtension", "apiVersion" and "version" only when it is a text.
    explicit KTFileType(const QVariantMap& dictionary);

    const QString& fileExtension() const { return fileExtension_; }
    void setFileExtension(const QString& fileExtension) { fileExtension_ = fileExtension; }
    const QString& apiVersion() const { return apiVersion_; }
    void setApiVersion(const QString& apiVersion) { apiVersion_ = apiVersion; }
    const QString& version() const { return version_; }
    void setVersion(const QString& version) { version_ = version; }

    // Always all three keys.
    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    // Overwrites the fields whose key holds a text; the exclusions and the flag play no part here.
    using KTSerializeable::copyValuesFromDictionary;
    void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                  bool forceNewID) override;

private:
    QString fileExtension_;
    QString apiVersion_;
    QString version_;
};
