/*
 * Holds a configuration's list of data wrappers, decoded from JSON that may be gzipped or given
 * directly. Alongside the list it keeps a hash from numeric ID to the first and last positions
 * holding that ID. Every replacement of the list goes through replaceDataWrappers, which drops
 * null entries, rebuilds the index and stops the sequences of wrappers that left. Change commands
 * update, delete or add wrappers, but their resulting size is checked first, so an oversized
 * result is refused whole. Refusals are logged through one rate limiter.
 */
#include "KTEncodedConfiguration.h"

#include "DataWrapperSorting.h"
#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTPeerDictionary.h"
#include "KTSerializableUtils.h"
#include "VXDataPackagerChangeCommandDataWrapper.h"
#include "ZipUtils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

const QString kDataWrappers = QStringLiteral("dataWrappers");

// One line a second at most: a peer can send the same bad configuration or command over and over.
void logDropped(const QString& text)
{
    // One limiter is shared by every refusal in this file, so all kinds count against the same
    // budget. held comes back as the number of lines it suppressed.
    static KTLogRateLimiter limiter;
    quint64 held = 0;
    if (!limiter.allow(&held))
        return;
    qCWarning(lcModel).noquote() << text << (held ? QStringLiteral("(%1 more not logged)").arg(held) : QString());
}

// Counted in the dictionary form before anything is built: the wrappers, and everything they hold.
bool holdsTooMuch(const QVariantMap& dictionary)
{
    const auto list = KTPeerDictionary::presentValue(dictionary, kDataWrappers);
    // A missing key, or a value that is not a list, counts as zero wrappers here.
    const auto count = list ? KTPeerDictionary::listValue(*list).value_or(QVariantList()).size() : 0;
    if (static_cast<std::size_t>(count) > KTInputLimits::kMaxDataWrappers) {
        logDropped(QStringLiteral("refused a configuration of %1 data wrappers; at most %2 are taken")
                       .arg(count)
                       .arg(KTInputLimits::kMaxDataWrappers));
        return true;
    }
    return KTPeerDictionary::holdsTooManyElements(dictionary, KTInputLimits::kMaxConfigurationElements, "configuration");
}

// What a listed wrapper holds, counted as in a configuration's dictionary form (itself included).
std::size_t elementsOf(const KTMidiAxisDataWrapper& wrapper)
{
    // The added 1 is the wrapper's own entry in the list.
    return 1 + KTPeerDictionary::elementCount(wrapper.dictionary(), KTInputLimits::kMaxConfigurationElements);
}

bool wouldHoldTooMuch(std::size_t elements, const char* kind)
{
    if (elements <= KTInputLimits::kMaxConfigurationElements)
        return false;
    logDropped(QStringLiteral("refused %1 command: the configuration would hold more than %2 entries")
                   .arg(QLatin1String(kind))
                   .arg(KTInputLimits::kMaxConfigurationElements));
    return true;
}

}  // namespace

KTEncodedConfiguration::KTEncodedConfiguration() = default;

KTEncodedConfiguration::KTEncodedConfiguration(const QByteArray& data)
{
    // Data that fails to decode or is over a limit leaves an empty configuration instead of
    // failing construction.
    if (const auto dictionary = dictionaryFromData(data))
        initFromDictionary(*dictionary);
}

KTEncodedConfiguration::~KTEncodedConfiguration() = default;

std::optional<QVariantMap> KTEncodedConfiguration::dictionaryFromData(const QByteArray& data)
{
    // Checked before inflating, so oversized input costs no decompression.
    if (static_cast<std::size_t>(data.size()) > KTInputLimits::kMaxFramePayload) {
        logDropped(QStringLiteral("refused configuration data of %1 bytes, larger than a message").arg(data.size()));
        return std::nullopt;
    }
    QByteArray json = data;
    if (ZipUtils::isGzipData(data)) {
        // A stream that is damaged or would inflate past the limit yields nothing and is refused.
        auto inflated = ZipUtils::gzipInflate(data, KTInputLimits::kMaxInflatedConfiguration);
        if (!inflated) {
            logDropped(QStringLiteral("refused gzip configuration data of %1 bytes: damaged, or over %2 bytes inflated")
                           .arg(data.size())
                           .arg(KTInputLimits::kMaxInflatedConfiguration));
            return std::nullopt;
        }
        json = std::move(*inflated);
    }
    auto dictionary = KTPeerDictionary::dictionaryFromJSON(json, "configuration");
    // The limits are checked again after parsing, because a compressed payload under the byte
    // limit may still carry many wrappers.
    if (!dictionary || holdsTooMuch(*dictionary))
        return std::nullopt;
    return dictionary;
}

void KTEncodedConfiguration::initFromDictionary(const QVariantMap& dictionary)
{
    // Checked here too, because a dictionary passed in directly has not gone through
    // dictionaryFromData.
    if (holdsTooMuch(dictionary))
        return;
    replaceDataWrappers(KTPeerDictionary::recordsForKey<KTMidiAxisDataWrapper>(
        dictionary, kDataWrappers, &KTSerializeableFromDictionary<KTMidiAxisDataWrapper>));
}

QVariantMap KTEncodedConfiguration::dictionary() const
{
    return {{kDataWrappers, KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(dataWrappers_)}};
}

std::optional<QByteArray> KTEncodedConfiguration::zippedData() const
{
    return ZipUtils::gzipDeflate(QJsonDocument(QJsonObject::fromVariantMap(dictionary())).toJson(QJsonDocument::Compact));
}

void KTEncodedConfiguration::setDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& dataWrappers)
{
    replaceDataWrappers(dataWrappers);
}

void KTEncodedConfiguration::replaceDataWrappers(QList<std::shared_ptr<KTMidiAxisDataWrapper>> dataWrappers)
{
    // Null entries are removed first, so every later loop can dereference each wrapper.
    dataWrappers.removeAll(nullptr);
    // Object identity, not numeric ID, decides who stays. A wrapper replaced by a different object
    // with the same ID still has its sequences stopped.
    QSet<const KTMidiAxisDataWrapper*> staying;
    staying.reserve(dataWrappers.size());
    for (const auto& wrapper : std::as_const(dataWrappers))
        staying.insert(wrapper.get());
    // previous holds the old shared pointers until the loop ends, so departing wrappers stay alive
    // while their sequences are stopped.
    const auto previous = std::exchange(dataWrappers_, std::move(dataWrappers));
    rebuildIndex();
    for (const auto& wrapper : previous) {
        if (!staying.contains(wrapper.get()))
            wrapper->stopAllSequences();
    }
}

void KTEncodedConfiguration::rebuildIndex()
{
    index_.clear();
    index_.reserve(dataWrappers_.size());
    // Example: IDs 3, 5, 5, 7 at positions 0 to 3 give ID 5 the entry first 1, last 2. Lookups
    // return position 2, while indexOf reports position 1.
    for (qsizetype i = 0; i < dataWrappers_.size(); ++i) {
        const quint64 numericID = dataWrappers_.at(i)->numericID();
        const auto entry = index_.find(numericID);
        if (entry == index_.end())
            index_.insert(numericID, IndexEntry{i, i});
        else
            entry->last = i;
    }
}

std::shared_ptr<KTMidiAxisDataWrapper> KTEncodedConfiguration::dataWrapperWithNumericID(quint64 numericID) const
{
    const auto entry = index_.constFind(numericID);
    // With duplicate IDs the last one wins; after a stable sort, that is the one added latest.
    return entry == index_.constEnd() ? nullptr : dataWrappers_.at(entry->last);
}

qint64 KTEncodedConfiguration::indexOfDataWrapperWithNumericID(quint64 numericID) const
{
    const auto entry = index_.constFind(numericID);
    return entry == index_.constEnd() ? NotFound : static_cast<qint64>(entry->first);
}

void KTEncodedConfiguration::processChangeCommand(const VXDataPackagerChangeCommandDataWrapper& command)
{
    // No list carries no wrappers: an update or a delete changes nothing, an add only sorts.
    static const QList<std::shared_ptr<KTMidiAxisDataWrapper>> none;
    // Binding to a static empty list keeps the reference valid whether or not the command carries
    // a list.
    const auto& changed = command.changedDataWrappers() ? *command.changedDataWrappers() : none;
    switch (command.changeType()) {
    case VXDataPackagerChangeCommandDataWrapper::ChangeTypeUpdate:
        updateDataWrappers(changed);
        break;
    case VXDataPackagerChangeCommandDataWrapper::ChangeTypeDelete:
        deleteDataWrappers(changed);
        break;
    case VXDataPackagerChangeCommandDataWrapper::ChangeTypeAdd:
        addDataWrappers(changed);
        break;
    default:
        logDropped(QStringLiteral("ignored a change command of unknown kind %1").arg(int(command.changeType())));
        break;
    }
}

void KTEncodedConfiguration::updateDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& changed)
{
    // Each update replaces what its target holds, so the result is counted before any is applied.
    QHash<const KTMidiAxisDataWrapper*, std::size_t> updated;
    for (const auto& wrapper : changed) {
        if (const auto target = wrapper ? dataWrapperWithNumericID(wrapper->numericID()) : nullptr)
            updated.insert(target.get(), elementsOf(*wrapper));
    }
    std::size_t elements = 0;
    for (const auto& wrapper : std::as_const(dataWrappers_)) {
        const auto entry = updated.constFind(wrapper.get());
        elements += entry == updated.constEnd() ? elementsOf(*wrapper) : *entry;
    }
    if (wouldHoldTooMuch(elements, "an update"))
        return;
    for (const auto& wrapper : changed) {
        const auto target = wrapper ? dataWrapperWithNumericID(wrapper->numericID()) : nullptr;
        if (!target) {
            if (wrapper)
                logDropped(QStringLiteral("skipped an update of data wrapper %1, which the configuration does not hold")
                               .arg(wrapper->numericID()));
            continue;
        }
        // In place: the wrapper keeps its object and observers; its replaced containers stop.
        target->copyValuesFromDictionary(wrapper->dictionary(), QStringList(), false);
    }
    // The index keys on the numericID read from each wrapper, so it is rebuilt after all copies
    // are applied.
    rebuildIndex();
}

void KTEncodedConfiguration::deleteDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& changed)
{
    // Works on a copy, so one unknown ID rejects the whole command and leaves the list as it was.
    auto remaining = dataWrappers_;
    for (const auto& wrapper : changed) {
        // Looked up in the list as it was before the command, not in the one being cut down.
        const auto target = wrapper ? dataWrapperWithNumericID(wrapper->numericID()) : nullptr;
        if (!target) {
            logDropped(QStringLiteral("ignored a delete command naming data wrapper %1, which the configuration does not hold")
                           .arg(wrapper ? wrapper->numericID() : 0));
            return;
        }
        // Drops every entry that is this same object. A different object sharing its ID stays.
        remaining.removeAll(target);
    }
    replaceDataWrappers(std::move(remaining));
}

void KTEncodedConfiguration::addDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& changed)
{
    // Counted before null entries are removed, so nulls in the command count toward the limit.
    if (static_cast<std::size_t>(dataWrappers_.size() + changed.size()) > KTInputLimits::kMaxDataWrappers) {
        logDropped(QStringLiteral("refused an add command of %1 data wrappers: the configuration would exceed %2")
                       .arg(changed.size())
                       .arg(KTInputLimits::kMaxDataWrappers));
        return;
    }
    auto joined = dataWrappers_ + changed;
    joined.removeAll(nullptr);
    std::size_t elements = 0;
    for (const auto& wrapper : std::as_const(joined))
        elements += elementsOf(*wrapper);
    if (wouldHoldTooMuch(elements, "an add"))
        return;
    // A stable sort after joining keeps existing wrappers ahead of added ones with the same ID.
    // The added one therefore becomes the last, which is the one lookups find.
    DataWrapperSorting::sortDataWrappersByNumericID(joined);
    replaceDataWrappers(std::move(joined));
}

void KTEncodedConfiguration::stopAllSequences()
{
    for (const auto& wrapper : std::as_const(dataWrappers_))
        wrapper->stopAllSequences();
}

QString KTEncodedConfiguration::description() const
{
    QString text = QStringLiteral("KTEncodedConfiguration\n");
    text += QStringLiteral("data wrappers: \n");
    for (const auto& wrapper : dataWrappers_)
        text += wrapper->description() + QLatin1Char('\n');
    // The object's address, in hex, tells instances apart in logs.
    text += QStringLiteral("<KTEncodedConfiguration: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
    return text;
}
