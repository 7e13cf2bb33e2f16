/*
 * Gathers notifications and posts them to the center later, in one batch. enqueue() drops a
 * notification whose name and sender match one already pending, so the later userInfo is lost. The
 * first enqueue after a flush schedules exactly one flush through KTDispatch::async.
 */
#include "KTNotificationQueue.h"

#include "KTDispatch.h"

#include <QMutex>
#include <QMutexLocker>

#include <vector>

struct KTNotificationQueue::Private {
    KTNotificationCenter* center = nullptr;
    QMutex mutex;
    std::vector<KTNotification> pending;
    bool flushScheduled = false;

    void flush()
    {
        std::vector<KTNotification> batch;
        {
            QMutexLocker lock(&mutex);
            // Swapping under the lock and posting outside it lets observers enqueue again during
            // the posts; those join a new batch with a new flush.
            batch.swap(pending);
            flushScheduled = false;
        }
        for (const KTNotification& notification : batch)
            center->post(notification);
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
}

KTNotificationQueue::~KTNotificationQueue() = default;

void KTNotificationQueue::enqueue(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    bool schedule = false;
    {
        QMutexLocker lock(&d->mutex);
        // A linear scan is enough while batches stay small.
        for (const KTNotification& queued : d->pending) {
            if (queued.name == name && queued.sender == sender)
                return;
        }
        d->pending.push_back(KTNotification{name, sender, userInfo});
        if (!d->flushScheduled) {
            d->flushScheduled = true;
            schedule = true;
        }
    }
    if (schedule) {
        // A weak reference: if the queue is destroyed first, the flush is skipped and the pending
        // notifications are dropped.
        std::weak_ptr<Private> weak = d;
        KTDispatch::async([weak] {
            if (auto strong = weak.lock())
                strong->flush();
        });
    }
}
