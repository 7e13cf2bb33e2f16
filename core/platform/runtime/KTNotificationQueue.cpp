#include "KTNotificationQueue.h"

#include "KTLoopTurnCall.h"

#include <QMutex>
#include <QMutexLocker>

#include <vector>

namespace {

// Posts one turn holds before the buffers grow; they keep what they grew to.
constexpr std::size_t kReservedPosts = 16;

}  // namespace

struct KTNotificationQueue::Private {
    KTNotificationCenter* center = nullptr;
    QMutex mutex;
    // Two buffers taking turns, each keeping its capacity: a steady stream of posts (a client's
    // transmitting indicator on every command) allocates nothing.
    std::vector<KTNotification> pending;
    std::vector<KTNotification> flushing;
    std::unique_ptr<KTLoopTurnCall> turn;
    bool isFlushing = false;

    void flush()
    {
        // An observer that runs the loop must not start a second flush of the batch under way;
        // what it enqueues is asked for again when that one ends.
        if (isFlushing)
            return;
        isFlushing = true;
        {
            QMutexLocker lock(&mutex);
            pending.swap(flushing);
        }
        for (const KTNotification& notification : flushing)
            center->post(notification);
        flushing.clear();
        isFlushing = false;
        bool more = false;
        {
            QMutexLocker lock(&mutex);
            more = !pending.empty();
        }
        if (more)
            turn->request();
    }
};

KTNotificationQueue& KTNotificationQueue::defaultQueue()
{
    static auto* queue = new KTNotificationQueue(KTNotificationCenter::defaultCenter());
    return *queue;
}

KTNotificationQueue::KTNotificationQueue(KTNotificationCenter& center) : d(std::make_shared<Private>())
{
    d->center = &center;
    d->pending.reserve(kReservedPosts);
    d->flushing.reserve(kReservedPosts);
    // The queue owns the call, so the call never outlives the queue it flushes.
    Private* queue = d.get();
    d->turn = std::make_unique<KTLoopTurnCall>([queue] { queue->flush(); });
}

KTNotificationQueue::~KTNotificationQueue() = default;

void KTNotificationQueue::enqueue(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    {
        QMutexLocker lock(&d->mutex);
        for (const KTNotification& queued : d->pending) {
            if (queued.name == name && queued.sender == sender)
                return;
        }
        d->pending.push_back(KTNotification{name, sender, userInfo});
    }
    d->turn->request();
}
