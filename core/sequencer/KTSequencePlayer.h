#pragma once
// Moves running step sequences with the clock: on every "MIDIQN" it takes the tick count and sets
// each running sequence's position to the step that count falls on,
// (count mod (playTickLength x length)) / playTickLength. Sequences that are not running keep
// their position.
//
// Sequences are registered once, by the text form of their identifier, and held for the player's
// life. Main thread: the notification arrives there, and a count written from another thread still
// moves the sequences on the main loop. Position updates are coalesced: however many counts
// arrive before the main loop gets to it, one update applies the newest.

#include "SequenceChangeProtocol.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class KTMIDISequence;
class KTNotificationCenter;
class KTObserverToken;
struct KTNotification;

class KTSequencePlayer : public QObject, public SequenceChangeProtocol {
public:
    // The process's player, observing the default notification centre; made on first use and
    // never destroyed.
    static KTSequencePlayer* shared();

    // Observes "MIDIQN" from any sender on the centre for the player's life.
    explicit KTSequencePlayer(KTNotificationCenter& center);
    ~KTSequencePlayer() override;

    // A sequence whose identifier is registered already is left alone (it keeps its position);
    // a new one starts at position 0.
    void registerSequence(const std::shared_ptr<KTMIDISequence>& sequence);
    // Takes the count of a "MIDIQN" posting; one without a readable count changes nothing.
    void MIDIQNDidChangeWithNotification(const KTNotification& notification);

    quint64 midiQN() const { return midiQN_; }
    // Stores the count and has the running sequences moved on the main loop. Any thread.
    void setMidiQN(quint64 midiQN);
    const QHash<QString, std::shared_ptr<KTMIDISequence>>& sequences() const { return sequences_; }

    // SequenceChangeProtocol: addSequence registers (a null sequence is ignored); the others
    // change nothing.
    void arpParamsDidChange() override;
    void addSequence(const std::shared_ptr<KTMIDISequence>& sequence) override;
    void changeSequenceStepForSequenceID(const std::optional<QString>& sequenceID, qint64 stepIndex,
                                         const std::optional<QVariantMap>& change) override;
    void changeSequenceLengthForSequenceID(const std::optional<QString>& sequenceID, quint8 length) override;
    void changeSequenceSpeedForSequenceID(const std::optional<QString>& sequenceID, quint8 speed) override;
    void removeSequence(const std::optional<QString>& sequenceID) override;

private:
    void updatePositions();

    QHash<QString, std::shared_ptr<KTMIDISequence>> sequences_;
    std::atomic<quint64> midiQN_{0};
    std::atomic<bool> updatePending_{false};
    std::unique_ptr<KTObserverToken> observation_;
};
