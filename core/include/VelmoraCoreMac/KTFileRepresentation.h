#pragma once
// A file in transit. data holds the file's contents gzip-compressed by the sender; in the dictionary
// form it travels as standard base64 with padding. filename is the name as the peer sent it: the
// receiver reduces it to a plain base name before it is shown or used.

#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

class VELMORA_EXPORT KTFileRepresentation : public KTSerializeable {
public:
    const std::optional<QString>& filename() const { return filename_; }
    void setFilename(std::optional<QString> filename) { filename_ = std::move(filename); }
    const std::optional<QByteArray>& data() const { return data_; }
    void setData(std::optional<QByteArray> data) { data_ = std::move(data); }

    // "filename" and "data" (base64); an absent field leaves its key out.
    QVariantMap dictionary() const override;
    // "data" that is not text or not strict, padded base64 leaves data absent.
    void initFromDictionary(const QVariantMap& dictionary) override;

private:
    std::optional<QString> filename_;
    std::optional<QByteArray> data_;
};
