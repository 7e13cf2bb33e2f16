#pragma once
// A change of one kind with a text payload: "GeneralChangeCommand", beside the data wrapper change
// command of the configuration. Two forms:
//   dictionary  "CommandType" ("GeneralChangeCommand"), "ChangeType" (number), "ChangeData" (the
//               text; absent when there is none)
//   archive     our own keyed archive, written with QDataStream (see encodeWithCoder()), with the
//               keys "ChangeType" (exactly one raw byte) and "ChangeData" (the text, UTF-8)
// Nothing in the system builds or reads one.

#include "KTSerializeable.h"

#include <QString>

#include <cstdint>
#include <optional>

class QDataStream;

class VXDataPackagerChangeCommandGeneral : public KTSerializeable {
public:
    // The archive's first bytes and its format version: a reader refuses any other.
    static constexpr quint32 kArchiveMagic = 0x56584743;  // "VXGC"
    static constexpr quint16 kArchiveVersion = 1;

    static QString commandTypeIdentifier();

    QVariantMap dictionary() const override;
    // "ChangeData" when it is text; "ChangeType" through its whole-number value, low 8 bits (0 when
    // absent or not a whole number, with a log line for the latter).
    void initFromDictionary(const QVariantMap& dictionary) override;

    // Writes the archive: magic, format version, entry count, then each entry as a key (QString)
    // and its bytes (QByteArray), with the coder's stream version set to Qt 6.0 for the while, so
    // the bytes do not change with the Qt release.
    void encodeWithCoder(QDataStream& coder) const;
    // initWithCoder: the command of an archive. Entries of other keys are skipped; an archive
    // without "ChangeType" (or with it empty) reads as change type 0. Nothing, with a rate-limited
    // line, for another magic or version, more than kMaxArchiveEntries entries, or an archive cut short.
    static std::optional<VXDataPackagerChangeCommandGeneral> commandWithCoder(QDataStream& coder);
    // Entries one archive may hold: the two keys and room for a few added later.
    static constexpr quint32 kMaxArchiveEntries = 64;

    quint8 changeType() const { return changeType_; }
    void setChangeType(quint8 changeType) { changeType_ = changeType; }
    const std::optional<QString>& dataString() const { return dataString_; }
    void setDataString(std::optional<QString> dataString) { dataString_ = std::move(dataString); }

private:
    quint8 changeType_ = 0;
    std::optional<QString> dataString_;
};
