/*
 * Turns the MIDI clock count into the step position of each registered sequence. A notification
 * carrying the count stores it and schedules one asynchronous update. That update reads the latest
 * count and, for each running sequence, sets its position to the step the count falls on within
 * the loop. Sequences are kept by the text of their identifier, one per identifier.
 */
#include "KTSequencePlayer.h"

#include "KTClock.h"
#include "KTDispatch.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMIDISequence.h"
#include "KTNotificationCenter.h"
#include "KTPeerDictionary.h"
#include "StringExtraction.h"

#include <limits>

KTSequencePlayer* KTSequencePlayer::shared()
{
    // Created once and never deleted, so it and its observation of the default notification centre
    // last for the whole process.
    static KTSequencePlayer* const instance = new KTSequencePlayer(KTNotificationCenter::defaultCenter());
    return instance;
}

KTSequencePlayer::KTSequencePlayer(KTNotificationCenter& center)
    : observation_(std::make_unique<KTObserverToken>(center.addObserver(
          QString::fromLatin1(MIDIQN), nullptr,
          [this](const KTNotification& notification) { MIDIQNDidChangeWithNotification(notification); })))
{
}

KTSequencePlayer::~KTSequencePlayer() = default;

void KTSequencePlayer::registerSequence(const std::shared_ptr<KTMIDISequence>& sequence)
{
    const QString key = StringExtraction::representativeString(sequence->identifier());
    // A second sequence with the same identifier is ignored, and the one registered first keeps
    // its position.
    if (sequences_.contains(key))
        return;
    // Setting 0 before insertion tells its observers that it starts at the first step.
    sequence->setPosition(0);
    sequences_.insert(key, sequence);
}

void KTSequencePlayer::MIDIQNDidChangeWithNotification(const KTNotification& notification)
{
    const auto value = KTPeerDictionary::presentValue(notification.userInfo, QString::fromLatin1(MIDIQN));
    // A missing value, or one that is not an unsigned number, leaves the stored count as it was.
    const auto count = value ? KTPeerDictionary::strictUnsignedValue(*value, std::numeric_limits<quint64>::max()) : std::nullopt;
    if (count)
        setMidiQN(*count);
}

void KTSequencePlayer::setMidiQN(quint64 midiQN)
{
    midiQN_ = midiQN;
    // The update reads the count when it runs, so one pending update serves every count before it.
    if (updatePending_.exchange(true))
        return;
    KTDispatch::async(this, [this] {
        // Cleared before updating, so a count that arrives during the update queues another one.
        updatePending_ = false;
        updatePositions();
    });
}

void KTSequencePlayer::updatePositions()
{
    const quint64 count = midiQN_;
    // A copy: an observer may register a sequence while positions are handed out.
    const auto sequences = sequences_;
    for (const auto& sequence : sequences) {
        if (!sequence->isRunning())
            continue;
        const quint64 tick = sequence->playTickLength();
        const quint64 length = sequence->length();
        // No step to land on (a length or tick length of 0), or a loop longer than the count
        // can express: the sequence stays where it is.
        if (tick == 0 || length == 0 || length > std::numeric_limits<quint64>::max() / tick) {
            static KTLogRateLimiter limiter;
            limiter.write([&](const QString& held) {
                qCWarning(lcSequencer).noquote()
                    << "a running sequence of" << length << "steps of" << tick << "ticks cannot be played; it stays at step"
                    << sequence->position() << held;
            });
            continue;
        }
        // For example, a tick of 6 and a length of 16 make a 96-tick loop: a count of 200 gives
        // 200 % 96 = 8, and 8 / 6 = step 1.
        sequence->setPosition((count % (tick * length)) / tick);
    }
}

void KTSequencePlayer::arpParamsDidChange() {}

void KTSequencePlayer::addSequence(const std::shared_ptr<KTMIDISequence>& sequence)
{
    if (!sequence) {
        qCWarning(lcSequencer) << "asked to add no sequence to the player; nothing changes";
        return;
    }
    registerSequence(sequence);
}

void KTSequencePlayer::changeSequenceStepForSequenceID(const std::optional<QString>& sequenceID, qint64 stepIndex,
                                                       const std::optional<QVariantMap>& change)
{
}

void KTSequencePlayer::changeSequenceLengthForSequenceID(const std::optional<QString>& sequenceID, quint8 length) {}

void KTSequencePlayer::changeSequenceSpeedForSequenceID(const std::optional<QString>& sequenceID, quint8 speed) {}

void KTSequencePlayer::removeSequence(const std::optional<QString>& sequenceID) {}
