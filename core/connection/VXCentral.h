/*
 * Describes the Mac as four optional text fields (name, version, API version and minimum API
 * version), each absent until set. It is written and read through the KTSerializeable dictionary
 * overrides, whose key mapping lives with the implementation.
 */
#pragma once
// The Mac's description, sent to a client after its own description (compact JSON).

#include "KTSerializeable.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class VXCentral : public KTSerializeable {
public:
    static std::shared_ptr<VXCentral> centralFromDictionary(const QVariantMap& dictionary);

    const std::optional<QString>& name() const { return name_; }
    void setName(std::optional<QString> name) { name_ = std::move(name); }
    const std::optional<QString>& version() const { return version_; }
    void setVersion(std::optional<QString> version) { version_ = std::move(version); }
    const std::optional<QString>& apiVersion() const { return apiVersion_; }
    void setApiVersion(std::optional<QString> apiVersion) { apiVersion_ = std::move(apiVersion); }
    // Travels under "minApi".
    const std::optional<QString>& minApiVersionRequired() const { return minApiVersionRequired_; }
    void setMinApiVersionRequired(std::optional<QString> version) { minApiVersionRequired_ = std::move(version); }

    // Only the fields that are present.
    QVariantMap dictionary() const override;
    // Replaces all four fields from the dictionary's text entries.
    void initFromDictionary(const QVariantMap& dictionary) override;

private:
    std::optional<QString> name_;
    std::optional<QString> version_;
    std::optional<QString> apiVersion_;
    std::optional<QString> minApiVersionRequired_;
};
