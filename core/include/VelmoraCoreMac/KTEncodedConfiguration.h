#pragma once
// A client's configuration (its scene): the list of its controls as data wrappers, sent as JSON
// that may be gzip-compressed, edited by change commands. Every value of a range command finds
// its wrapper by numericID through an index that is rebuilt whenever the list changes, so that
// lookup is constant time. The index follows the list and the edits made here; a numericID set
// on a listed wrapper from outside counts from the next change of the list.
//
// A wrapper that leaves the list (replaced, deleted) stops its running transitions, so it neither
// glides on nor posts changes; stopAllSequences() does the same for all of them when the whole
// configuration is dropped.
//
// Threads: main thread only.

#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <limits>
#include <memory>
#include <optional>

class KTMidiAxisDataWrapper;
class VXDataPackagerChangeCommandDataWrapper;

class VELMORA_EXPORT KTEncodedConfiguration : public KTSerializeable {
public:
    // What indexOfDataWrapperWithNumericID() answers when no wrapper has the ID.
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    KTEncodedConfiguration();
    // From configuration data as dictionaryFromData() reads it; empty when the data is refused.
    explicit KTEncodedConfiguration(const QByteArray& data);
    ~KTEncodedConfiguration() override;
    KTEncodedConfiguration(const KTEncodedConfiguration&) = delete;
    KTEncodedConfiguration& operator=(const KTEncodedConfiguration&) = delete;

    // The dictionary form in configuration data from a peer: JSON, gzip-compressed or not.
    // Nothing, with a rate-limited line, for data larger than a message, gzip that does not
    // inflate within KTInputLimits::kMaxInflatedConfiguration, text that is not a JSON object,
    // more than KTInputLimits::kMaxDataWrappers wrappers, or more than
    // KTInputLimits::kMaxConfigurationElements entries in all; the caller then keeps what it had.
    // reason, when given, receives why the data was refused (the JSON parser's error, a limit).
    static std::optional<QVariantMap> dictionaryFromData(const QByteArray& data, QString* reason = nullptr);

    // {"dataWrappers": [the wrappers' dictionary forms, in order]}. Reading starts from an empty
    // list (an absent key leaves it empty), does not sort and keeps wrappers that share an ID;
    // a dictionary over either limit above is refused whole and the list held stays.
    void initFromDictionary(const QVariantMap& dictionary) override;
    QVariantMap dictionary() const override;
    // The dictionary form as compact JSON, gzip-compressed; nothing when compression fails.
    std::optional<QByteArray> zippedData() const;

    const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& dataWrappers() const { return dataWrappers_; }
    // Null entries are left out; wrappers no longer listed stop their transitions.
    void setDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& dataWrappers);

    // The last listed wrapper with the ID, or null. Constant time.
    std::shared_ptr<KTMidiAxisDataWrapper> dataWrapperWithNumericID(quint64 numericID) const;
    // The index of the first listed wrapper with the ID, or NotFound. Constant time.
    qint64 indexOfDataWrapperWithNumericID(quint64 numericID) const;

    // Update (0): each listed wrapper with a command wrapper's ID (the last one) takes that
    // wrapper's values in place, keeping its object and observers; unknown IDs are skipped.
    // Delete (1): all or nothing; an ID the configuration does not hold leaves it unchanged.
    // Add (2): the command's wrappers join the list, which is then sorted by numericID.
    // An update or add that would leave more than kMaxDataWrappers wrappers or
    // kMaxConfigurationElements entries is refused whole. Any other kind, or no list: nothing.
    void processChangeCommand(const VXDataPackagerChangeCommandDataWrapper& command);

    // Stops the transitions of every wrapper: the configuration is replaced or its client is gone.
    void stopAllSequences();

    QString description() const;

private:
    void replaceDataWrappers(QList<std::shared_ptr<KTMidiAxisDataWrapper>> dataWrappers);
    void rebuildIndex();
    void updateDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& changed);
    void deleteDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& changed);
    void addDataWrappers(const QList<std::shared_ptr<KTMidiAxisDataWrapper>>& changed);

    struct IndexEntry {
        qsizetype first;
        qsizetype last;
    };

    QList<std::shared_ptr<KTMidiAxisDataWrapper>> dataWrappers_;
    QHash<quint64, IndexEntry> index_;
};
