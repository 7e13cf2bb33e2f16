/*
 * Runs functions one at a time on a thread of its own, through an object living on that thread's
 * event loop. async() queues without waiting; sync() waits on a semaphore the queued function
 * releases.
 */
#include "KTSerialQueue.h"

#include <QSemaphore>
#include <QThread>

KTSerialQueue::KTSerialQueue(const QString& label) : label_(label)
{
    thread_ = new QThread;
    thread_->setObjectName(label);
    context_ = new QObject;
    context_->moveToThread(thread_);
    thread_->start();
}

KTSerialQueue::~KTSerialQueue()
{
    thread_->quit();
    thread_->wait();
    delete context_;
    delete thread_;
}

void KTSerialQueue::async(std::function<void()> fn)
{
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void KTSerialQueue::sync(const std::function<void()>& fn)
{
    // Called from the queue's own thread, queueing and waiting would block the only thread that
    // could release the semaphore.
    if (isCurrent()) {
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
