#pragma once
// A change command from a client: data wrappers to update, delete or add in its configuration
// (KTEncodedConfiguration::processChangeCommand()). The system only reads these; it builds none.

#include "KTSerializeable.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class KTMidiAxisDataWrapper;

class VXDataPackagerChangeCommandDataWrapper : public KTSerializeable {
public:
    enum : quint8 { ChangeTypeUpdate = 0, ChangeTypeDelete = 1, ChangeTypeAdd = 2 };
    // What a "changeType" that is present but not a number reads as, and the kind of a command
    // whose list was refused: a kind the configuration ignores, because taking it for the absent
    // default (update) could overwrite controls.
    static constexpr quint8 kUnreadableChangeType = 0xFF;

    // "ComponentChangeCommand", written under "CommandType".
    static QString commandTypeIdentifier();

    // Keys: "CommandType" (written, never read), "changedDataWrapper" (a list, despite the
    // singular; a list over KTInputLimits::kMaxDataWrappers wrappers or kMaxConfigurationElements
    // entries refuses the whole command), "changeType" (low 8 bits kept; absent is an update).
    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;

    const std::optional<QList<std::shared_ptr<KTMidiAxisDataWrapper>>>& changedDataWrappers() const
    {
        return changedDataWrappers_;
    }
    void setChangedDataWrappers(const std::optional<QList<std::shared_ptr<KTMidiAxisDataWrapper>>>& dataWrappers)
    {
        changedDataWrappers_ = dataWrappers;
    }
    // 0 update, 1 delete, 2 add; any other value is ignored by the configuration.
    quint8 changeType() const { return changeType_; }
    void setChangeType(quint8 changeType) { changeType_ = changeType; }

    QString description() const;

private:
    std::optional<QList<std::shared_ptr<KTMidiAxisDataWrapper>>> changedDataWrappers_;
    quint8 changeType_ = ChangeTypeUpdate;
};
