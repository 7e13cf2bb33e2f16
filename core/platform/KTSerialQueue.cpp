#include "KTSerialQueue.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct LiveQueues {
    std::mutex mutex;
    std::vector<KTSerialQueue*> queues;
    // qAddPostRoutine's list is emptied as the application object goes; a later application
    // needs the routine again.
    bool stopRoutineAdded = false;
};

// Never destroyed: queues may be destroyed during static destruction, after a static registry.
LiveQueues& liveQueues()
{
    static auto* const registry = new LiveQueues;
    return *registry;
}

void stopAllAtApplicationEnd()
{
    KTSerialQueue::stopAll();
}

}  // namespace

KTSerialQueue::KTSerialQueue(const QString& label) : label_(label)
{
    thread_ = new QThread;
    thread_->setObjectName(label);
    context_ = new QObject;
    context_->moveToThread(thread_);
    thread_->start();

    LiveQueues& live = liveQueues();
    std::lock_guard lock(live.mutex);
    live.queues.push_back(this);
    if (!live.stopRoutineAdded) {
        live.stopRoutineAdded = true;
        qAddPostRoutine(stopAllAtApplicationEnd);
    }
}

KTSerialQueue::~KTSerialQueue()
{
    {
        LiveQueues& live = liveQueues();
        std::lock_guard lock(live.mutex);
        std::erase(live.queues, this);
    }
    stop();
    delete context_;
    delete thread_;
}

void KTSerialQueue::stop()
{
    stopped_.store(true, std::memory_order_release);
    thread_->quit();
    thread_->wait();
}

void KTSerialQueue::stopAll()
{
    std::vector<KTSerialQueue*> queues;
    {
        LiveQueues& live = liveQueues();
        std::lock_guard lock(live.mutex);
        queues = live.queues;
        live.stopRoutineAdded = false;
    }
    // Not under the lock: a block still running may make or drop a queue of its own. Queues are
    // made and destroyed on the main thread, which is here, so none goes away meanwhile.
    for (KTSerialQueue* queue : queues)
        queue->stop();
}

void KTSerialQueue::async(std::function<void()> fn)
{
    if (isStopped())
        return;
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void KTSerialQueue::sync(const std::function<void()>& fn)
{
    // Stopped (only ever from the main thread, so not while this call waits): nothing else runs
    // the queue's blocks any more.
    if (isCurrent() || isStopped()) {
        fn();
        return;
    }
    QSemaphore done;
    QMetaObject::invokeMethod(context_, [&] {
        fn();
        done.release();
    }, Qt::QueuedConnection);
    done.acquire();
}

bool KTSerialQueue::isCurrent() const
{
    return QThread::currentThread() == thread_;
}
