/*
 * Moves incoming MIDI messages from whatever thread calls push() to this object's own thread in
 * batches. push() decodes each message outside the lock, appends it to a bounded pending list and
 * posts one queued drain() for the batch. drain() swaps the lists under the lock and hands the
 * batch to the receiver with the count of messages received. Drop counts only grow; what was
 * already logged is tracked apart, so a rate-limited warning reports only new drops.
 */
#include "KTMIDIReceiveQueue.h"

#include "KTInputLimits.h"
#include "KTLog.h"

#include <utility>

namespace {

constexpr std::uint8_t kSystemExclusive = 0xF0;
constexpr std::uint8_t kEndOfExclusive = 0xF7;
constexpr std::uint8_t kActiveSensing = 0xFE;

}  // namespace

KTMIDIReceiveQueue::KTMIDIReceiveQueue(const QString& inputName, KTMIDIReceiver receiver)
    : inputName_(inputName), receiver_(std::move(receiver))
{
    // Both lists reserve the cap and drain() swaps them, so the list push() fills never
    // reallocates.
    pending_.reserve(KTInputLimits::kMaxPendingMIDIEvents);
    handing_.reserve(KTInputLimits::kMaxPendingMIDIEvents);
}

KTMIDIReceiveQueue::~KTMIDIReceiveQueue() = default;

void KTMIDIReceiveQueue::push(std::span<const std::uint8_t> message, double arrivalTime)
{
    // System exclusive, its end byte and active sensing are skipped without being decoded or
    // counted as malformed; they still count as received.
    const bool unread = !message.empty() && (message[0] == kSystemExclusive || message[0] == kEndOfExclusive
                                             || message[0] == kActiveSensing);
    // Decoded before taking the lock, so the lock is held only for the counters and the append.
    const std::optional<KTMIDIEvent> event = unread ? std::nullopt : KTMIDIEvent::decode(message, arrivalTime);

    std::lock_guard lock(mutex_);
    ++received_;
    if (event && pending_.size() < KTInputLimits::kMaxPendingMIDIEvents)
        pending_.push_back(*event);
    else if (event)
        ++overflow_;
    else if (!unread)
        ++malformed_;
    // One queued drain() serves everything pushed before it runs; drain() clears the flag under
    // the same lock, so a message pushed after the swap posts a fresh drain.
    if (drainQueued_)
        return;
    drainQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
}

void KTMIDIReceiveQueue::drain()
{
    std::uint64_t received = 0;
    std::uint64_t malformed = 0;
    std::uint64_t overflow = 0;
    {
        std::lock_guard lock(mutex_);
        // Hands the whole batch over and leaves pending_ empty, since handing_ was cleared at the
        // end of the last drain, so push() keeps filling it while the receiver runs unlocked.
        handing_.swap(pending_);
        drainQueued_ = false;
        received = std::exchange(received_, 0);
        // The totals only grow; subtracting what was logged gives the drops not yet reported, e.g.
        // 7 malformed in all with 4 logged reports 3.
        malformed = malformed_ - malformedLogged_;
        overflow = overflow_ - overflowLogged_;
    }
    // What is not logged now is counted into the next line that is.
    if ((malformed > 0 || overflow > 0) && logLimiter_.allow()) {
        qCWarning(lcMidi).noquote() << QStringLiteral("MIDI input \"%1\": dropped %2 malformed and %3 excess messages")
                                           .arg(inputName_)
                                           .arg(malformed)
                                           .arg(overflow);
        malformedLogged_ += malformed;
        overflowLogged_ += overflow;
    }
    // Called even when every message was skipped or dropped, as long as any arrived.
    if (received > 0 && receiver_)
        receiver_(handing_, received);
    handing_.clear();
}

std::uint64_t KTMIDIReceiveQueue::malformedCount() const
{
    std::lock_guard lock(mutex_);
    return malformed_;
}

std::uint64_t KTMIDIReceiveQueue::overflowCount() const
{
    std::lock_guard lock(mutex_);
    return overflow_;
}
