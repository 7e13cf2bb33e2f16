#include "KTRangeContainerChangeQueue.h"

#include "KTLoopTurnCall.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTNotificationCenter.h"

#include <QVariantMap>

#include <algorithm>

namespace {

// Changes one busy turn holds before the buffers grow: a flood fills a 64 KiB socket read with
// about 3,100 one-value moves, and all of them join before the next drain. Reserved, not made: the
// memory of entries no turn has used yet is never touched. The buffers grow if ever needed and
// keep what they grew to.
constexpr std::size_t kReservedEntries = 4096;

QList<double> listOf(const KTRangePosition& position)
{
    return QList<double>(position.cbegin(), position.cend());
}

}  // namespace

KTRangeContainerChangeQueue::ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : queue_(std::exchange(other.queue_, nullptr)), id_(std::exchange(other.id_, 0))
{
}

KTRangeContainerChangeQueue::ObserverToken& KTRangeContainerChangeQueue::ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        reset();
        queue_ = std::exchange(other.queue_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

KTRangeContainerChangeQueue::ObserverToken::~ObserverToken()
{
    reset();
}

void KTRangeContainerChangeQueue::ObserverToken::reset()
{
    if (queue_)
        queue_->removeObserver(id_);
    queue_ = nullptr;
    id_ = 0;
}

KTRangeContainerChangeQueue& KTRangeContainerChangeQueue::defaultQueue()
{
    // Never destroyed: a transition may still move a container while static objects go away.
    static auto* queue = new KTRangeContainerChangeQueue;
    return *queue;
}

KTRangeContainerChangeQueue::KTRangeContainerChangeQueue()
    : turn_(std::make_unique<KTLoopTurnCall>([this] { drain(); }))
{
    pending_.reserve(kReservedEntries);
    draining_.reserve(kReservedEntries);
}

KTRangeContainerChangeQueue::~KTRangeContainerChangeQueue() = default;

KTRangeContainerChangeQueue::Entry& KTRangeContainerChangeQueue::appendLocked()
{
    // Entries are made the first time a turn needs them and then kept, storage and all.
    if (pendingCount_ == pending_.size())
        pending_.emplace_back();
    return pending_[pendingCount_++];
}

void KTRangeContainerChangeQueue::enqueue(std::shared_ptr<KTMidiRangeContainer> rangeContainer,
                                          std::shared_ptr<KTMidiAxisDataWrapper> dataWrapper,
                                          std::span<const double> newValue, std::span<const double> oldValue)
{
    {
        std::lock_guard lock(mutex_);
        Entry& entry = appendLocked();
        entry.change.rangeContainer = std::move(rangeContainer);
        entry.change.dataWrapper = std::move(dataWrapper);
        assignRangePosition(entry.change.newValue, newValue);
        assignRangePosition(entry.change.oldValue, oldValue);
        entry.call = nullptr;
    }
    turn_->request();
}

void KTRangeContainerChangeQueue::enqueueCall(CallFunction function, void* context, const std::array<std::uint8_t, 3>& bytes)
{
    {
        std::lock_guard lock(mutex_);
        Entry& entry = appendLocked();
        entry.call = function;
        entry.context = context;
        entry.bytes = bytes;
    }
    turn_->request();
}

bool KTRangeContainerChangeQueue::hasPending() const
{
    std::lock_guard lock(mutex_);
    return pendingCount_ > 0 || isDraining_;
}

KTRangeContainerChangeQueue::ObserverToken KTRangeContainerChangeQueue::addObserver(Observer observer)
{
    const std::uint64_t id = nextObserverID_++;
    observers_.push_back({id, std::move(observer)});
    return ObserverToken(this, id);
}

void KTRangeContainerChangeQueue::removeObserver(std::uint64_t id)
{
    for (ObserverEntry& entry : observers_) {
        if (entry.id == id) {
            // Emptied, not erased: the list may be walked right now; it is compacted after the drain.
            entry.observer = nullptr;
            observersRemoved_ = true;
        }
    }
    if (!isDraining_)
        std::erase_if(observers_, [](const ObserverEntry& entry) { return !entry.observer; });
}

void KTRangeContainerChangeQueue::drain()
{
    // A drain reached from inside a drain (an observer that runs the loop) leaves the records to
    // the one under way, so their order holds; what joins meanwhile is asked for again when that
    // one ends.
    if (isDraining_)
        return;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        pending_.swap(draining_);
        count = std::exchange(pendingCount_, 0);
        isDraining_ = true;
        // The two buffers take turns: the one that grew in a flood hands its size to the other,
        // once, so the next flood grows neither. Nothing ever shrinks.
        if (pending_.capacity() < draining_.capacity())
            pending_.reserve(draining_.capacity());
    }
    for (std::size_t i = 0; i < count; ++i) {
        Entry& entry = draining_[i];
        if (entry.call) {
            entry.call(entry.context, entry.bytes);
            continue;
        }
        // By index: an observer may add another (it is called from the next record on).
        for (std::size_t k = 0; k < observers_.size(); ++k) {
            if (observers_[k].observer)
                observers_[k].observer(entry.change);
        }
        post(entry.change);
    }
    // The records let go of their containers now; the entries keep their storage for the next turn.
    for (std::size_t i = 0; i < count; ++i) {
        draining_[i].change.rangeContainer.reset();
        draining_[i].change.dataWrapper.reset();
    }
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        isDraining_ = false;
        more = pendingCount_ > 0;
    }
    if (std::exchange(observersRemoved_, false))
        std::erase_if(observers_, [](const ObserverEntry& entry) { return !entry.observer; });
    if (more)
        turn_->request();
}

void KTRangeContainerChangeQueue::post(const KTRangeContainerChange& change)
{
    static const QString name = QString::fromLatin1(NotificationRangeContainerDidChangeValue);
    KTNotificationCenter& center = KTNotificationCenter::defaultCenter();
    if (!center.hasObservers(name))
        return;
    static const QString kRangeContainer = QStringLiteral("rangeContainer");
    static const QString kNewValue = QStringLiteral("newValue");
    static const QString kOldValue = QStringLiteral("oldValue");
    static const QString kDataWrapper = QStringLiteral("dataWrapper");
    QVariantMap userInfo;
    userInfo.insert(kRangeContainer, QVariant::fromValue(change.rangeContainer));
    userInfo.insert(kNewValue, QVariant::fromValue(listOf(change.newValue)));
    userInfo.insert(kOldValue, QVariant::fromValue(listOf(change.oldValue)));
    if (change.dataWrapper)
        userInfo.insert(kDataWrapper, QVariant::fromValue(change.dataWrapper));
    center.post(name, nullptr, userInfo);
}
