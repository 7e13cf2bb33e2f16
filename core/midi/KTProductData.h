#pragma once
// The names and versions a product announces, with one process-wide instance that callers may set.
// Main thread only.

#include <QString>

#include <memory>

class KTProductData {
public:
    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    QString fileVersion() const { return fileVersion_; }
    void setFileVersion(const QString& version) { fileVersion_ = version; }
    QString versionToSendOut() const { return versionToSendOut_; }
    void setVersionToSendOut(const QString& version) { versionToSendOut_ = version; }
    QString apiVersionToSendOut() const { return apiVersionToSendOut_; }
    void setApiVersionToSendOut(const QString& version) { apiVersionToSendOut_ = version; }

    // Null until set; setting null clears it.
    static std::shared_ptr<KTProductData> sharedInstance();
    static void setSharedInstance(std::shared_ptr<KTProductData> instance);

private:
    QString name_;
    QString fileVersion_;
    QString versionToSendOut_;
    QString apiVersionToSendOut_;
};
