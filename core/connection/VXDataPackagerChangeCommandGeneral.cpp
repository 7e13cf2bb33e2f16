/*
 * Converts a general change command, which is a change type byte with optional text, to and from a
 * dictionary and a versioned binary archive. The archive writer and reader both pin the
 * QDataStream version with a scoped guard that restores the caller's version on return, so both
 * sides use the same encoding. The reader checks the magic, the format version and the entry count
 * before reading any entries. Every refusal is logged through one rate limiter and returned as
 * nullopt.
 */
#include "VXDataPackagerChangeCommandGeneral.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTPeerDictionary.h"

#include <QByteArray>
#include <QDataStream>

namespace {

const QString kGeneralCommandType = QStringLiteral("CommandType");
const QString kGeneralChangeData = QStringLiteral("ChangeData");
const QString kGeneralChangeType = QStringLiteral("ChangeType");

// The stream version the archive is written and read with, whatever the Qt release.
constexpr int kStreamVersion = QDataStream::Qt_6_0;

// Sets the coder's stream version for the archive and puts the caller's back afterwards.
class ArchiveStreamVersion {
public:
    // Saves the caller's version on construction and restores it in the destructor, which also
    // covers the early returns in the reader.
    explicit ArchiveStreamVersion(QDataStream& coder) : coder_(coder), callerVersion_(coder.version())
    {
        coder_.setVersion(kStreamVersion);
    }
    ~ArchiveStreamVersion() { coder_.setVersion(callerVersion_); }
    ArchiveStreamVersion(const ArchiveStreamVersion&) = delete;
    ArchiveStreamVersion& operator=(const ArchiveStreamVersion&) = delete;

private:
    QDataStream& coder_;
    const int callerVersion_;
};

// Returns nullopt so each refusal in commandWithCoder is a single return statement; the static
// limiter is shared by every refusal reason.
std::nullopt_t refuseArchive(const char* why)
{
    static KTLogRateLimiter limiter;
    limiter.write([why](const QString& held) {
        qCWarning(lcConnection).noquote() << QStringLiteral("general change command archive refused: %1%2")
                                                 .arg(QLatin1String(why), held);
    });
    return std::nullopt;
}

}  // namespace

QString VXDataPackagerChangeCommandGeneral::commandTypeIdentifier()
{
    return QStringLiteral("GeneralChangeCommand");
}

QVariantMap VXDataPackagerChangeCommandGeneral::dictionary() const
{
    // The change type is stored as an unsigned whole number. The text key is left out when there
    // is no text, rather than stored empty.
    QVariantMap dictionary{{kGeneralCommandType, commandTypeIdentifier()}, {kGeneralChangeType, uint(changeType_)}};
    if (dataString_)
        dictionary.insert(kGeneralChangeData, *dataString_);
    return dictionary;
}

void VXDataPackagerChangeCommandGeneral::initFromDictionary(const QVariantMap& dictionary)
{
    dataString_ = KTPeerDictionary::textForKey(dictionary, kGeneralChangeData);
    // Only the low 8 bits are kept: 300 becomes 44, and a missing or unreadable value becomes 0.
    changeType_ = static_cast<quint8>(KTPeerDictionary::unsignedForKey(dictionary, kGeneralChangeType).value_or(0) & 0xFF);
}

void VXDataPackagerChangeCommandGeneral::encodeWithCoder(QDataStream& coder) const
{
    const ArchiveStreamVersion version(coder);
    // The entry count matches the entries that follow: 2 with text, 1 without.
    coder << kArchiveMagic << kArchiveVersion << quint32(dataString_ ? 2 : 1);
    // The change type is written as a one-byte QByteArray, not as a number, because that is the
    // form the reader expects.
    coder << kGeneralChangeType << QByteArray(1, char(changeType_));
    if (dataString_)
        coder << kGeneralChangeData << dataString_->toUtf8();
}

std::optional<VXDataPackagerChangeCommandGeneral> VXDataPackagerChangeCommandGeneral::commandWithCoder(QDataStream& coder)
{
    const ArchiveStreamVersion version(coder);
    quint32 magic = 0;
    quint16 formatVersion = 0;
    quint32 entries = 0;
    coder >> magic >> formatVersion >> entries;
    if (coder.status() != QDataStream::Ok)
        return refuseArchive("cut short");
    if (magic != kArchiveMagic)
        return refuseArchive("not a general change command");
    if (formatVersion != kArchiveVersion)
        return refuseArchive("unknown format version");
    if (entries > kMaxArchiveEntries)
        return refuseArchive("too many entries");

    VXDataPackagerChangeCommandGeneral command;
    for (quint32 i = 0; i < entries; ++i) {
        QString key;
        QByteArray value;
        // QDataStream reads a length it is told in steps, so a false one fails at the end of the
        // data rather than allocating what it claims.
        coder >> key >> value;
        if (coder.status() != QDataStream::Ok)
            return refuseArchive("cut short");
        // Unknown keys are skipped, and a key that appears again overwrites its earlier value. The
        // byte is read as unsigned, so 0xFF gives 255.
        if (key == kGeneralChangeType)
            command.changeType_ = value.isEmpty() ? 0 : static_cast<quint8>(value.front());
        else if (key == kGeneralChangeData)
            command.dataString_ = QString::fromUtf8(value);
    }
    return command;
}
