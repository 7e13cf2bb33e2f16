/*
 * Converts a file record to and from its peer dictionary, with an optional filename as text and
 * optional contents as padded Base64 text. Reading sets both fields again, so a field whose key
 * textForKey does not yield ends up empty.
 */
#include "KTFileRepresentation.h"

#include "KTPeerDictionary.h"

namespace {
const QString kFilenameKey = QStringLiteral("filename");
const QString kDataKey = QStringLiteral("data");

// The length check comes first, and then Qt stops at any other Base64 error. So unpadded "QQ"
// reads as no data instead of being decoded.
std::optional<QByteArray> strictBase64Decoding(const QString& text)
{
    // Padding is part of the format; Qt alone would also take unpadded text.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}
}  // namespace

QVariantMap KTFileRepresentation::dictionary() const
{
    QVariantMap dictionary;
    // An absent field is left out of the dictionary rather than written as empty text.
    if (filename_)
        dictionary.insert(kFilenameKey, *filename_);
    if (data_)
        dictionary.insert(kDataKey, QString::fromLatin1(data_->toBase64()));
    return dictionary;
}

void KTFileRepresentation::initFromDictionary(const QVariantMap& dictionary)
{
    filename_ = KTPeerDictionary::textForKey(dictionary, kFilenameKey);
    // Cleared first, so a second read from a dictionary without valid data never keeps the bytes
    // of an earlier read.
    data_.reset();
    if (auto text = KTPeerDictionary::textForKey(dictionary, kDataKey))
        data_ = strictBase64Decoding(*text);
}
