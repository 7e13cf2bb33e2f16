/*
 * Serializes a component change command. dictionary() writes the command type, each changed axis
 * data wrapper's dictionary and the change type. initFromDictionary reads these back through the
 * KTPeerDictionary helpers and marks oversized input with kUnreadableChangeType. description()
 * renders both for logs.
 */
#include "VXDataPackagerChangeCommandDataWrapper.h"

#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTPeerDictionary.h"

namespace {

const QString kCommandType = QStringLiteral("CommandType");
const QString kChangedDataWrapper = QStringLiteral("changedDataWrapper");
const QString kChangeType = QStringLiteral("changeType");

}  // namespace

QString VXDataPackagerChangeCommandDataWrapper::commandTypeIdentifier()
{
    return QStringLiteral("ComponentChangeCommand");
}

QVariantMap VXDataPackagerChangeCommandDataWrapper::dictionary() const
{
    QVariantMap dictionary;
    dictionary.insert(kCommandType, commandTypeIdentifier());
    // Absent wrappers write no key, while an empty list writes an empty array.
    if (changedDataWrappers_) {
        QVariantList wrappers;
        wrappers.reserve(changedDataWrappers_->size());
        for (const auto& wrapper : *changedDataWrappers_) {
            // Null entries are dropped from the output.
            if (!wrapper)
                continue;
            // A wrapper without a numeric ID cannot be found by the configuration it is sent to.
            if (wrapper->numericID() == 0)
                qCWarning(lcModel) << "this shouldnt be!";
            // The wrapper is still written; the warning only logs.
            wrappers.append(wrapper->dictionary());
        }
        dictionary.insert(kChangedDataWrapper, wrappers);
    }
    dictionary.insert(kChangeType, uint(changeType_));
    return dictionary;
}

void VXDataPackagerChangeCommandDataWrapper::initFromDictionary(const QVariantMap& dictionary)
{
    using namespace KTPeerDictionary;
    // Reset first, so nothing from an earlier read survives. Without the key the change type stays
    // ChangeTypeUpdate.
    changedDataWrappers_.reset();
    changeType_ = ChangeTypeUpdate;
    // Counted before any wrapper is built. A refused list refuses the command: read as none it
    // would still sort the configuration as an add.
    const auto list = listForKey(dictionary, kChangedDataWrapper);
    bool refused = false;
    // Two limits apply: the number of wrappers first, then the total count of configuration
    // elements in the list.
    if (list && static_cast<std::size_t>(list->size()) > KTInputLimits::kMaxDataWrappers) {
        reportRefused(kChangedDataWrapper, *list);
        refused = true;
    } else if (list) {
        refused = holdsTooManyElements(*list, KTInputLimits::kMaxConfigurationElements, "change command");
    }
    if (refused) {
        changeType_ = kUnreadableChangeType;
        return;
    }
    if (list)
        changedDataWrappers_ = recordsFromList<KTMidiAxisDataWrapper>(
            *list, kChangedDataWrapper, &KTSerializeableFromDictionary<KTMidiAxisDataWrapper>);
    // A readable change type keeps only its low byte, so 258 gives 2. A present value that does
    // not read as unsigned becomes kUnreadableChangeType.
    if (presentValue(dictionary, kChangeType)) {
        const auto changeType = unsignedForKey(dictionary, kChangeType);
        changeType_ = changeType ? static_cast<quint8>(*changeType & 0xFF) : kUnreadableChangeType;
    }
}

QString VXDataPackagerChangeCommandDataWrapper::description() const
{
    // "(null)" stands for an absent list. An empty list shows "()".
    QString wrappers = QStringLiteral("(null)");
    if (changedDataWrappers_) {
        QStringList descriptions;
        for (const auto& wrapper : *changedDataWrappers_)
            descriptions.append(wrapper ? wrapper->description() : QStringLiteral("(null)"));
        wrappers = QStringLiteral("(%1)").arg(descriptions.join(QStringLiteral(",\n")));
    }
    return QStringLiteral("command type: %1 dataWrapper ID: %2").arg(int(changeType_)).arg(wrappers);
}
