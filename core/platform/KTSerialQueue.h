#pragma once
// A named serial queue: a thread with its own event loop that runs the blocks given to it one at a
// time, in order. Used where a library call blocks (connecting to a USB device port) and for the
// playback loop of transitions.
//
// A queue's thread delivers Qt events, which must not happen once the application object is gone:
// every live queue is stopped (its loop quit after the block running then, its thread joined) as
// the QCoreApplication is destroyed, before anything of it is torn down. Some queues belong to
// objects that live for the whole process (the playback queue), so nothing else would stop them.
// A stopped queue drops what async() gives it and runs sync() blocks on the caller's thread.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

class KTSerialQueue {
public:
    explicit KTSerialQueue(const QString& label);
    // Stops the loop after the block running now (blocks still queued are dropped) and joins.
    ~KTSerialQueue();
    KTSerialQueue(const KTSerialQueue&) = delete;
    KTSerialQueue& operator=(const KTSerialQueue&) = delete;

    QString label() const { return label_; }

    void async(std::function<void()> fn);
    // Runs fn on the queue and waits for it; runs it at once when called from the queue itself.
    void sync(const std::function<void()>& fn);

    // Quits the loop after the block running now and waits for the thread to end. Main thread.
    void stop();
    bool isStopped() const { return stopped_.load(std::memory_order_acquire); }
    // Stops every live queue (done by itself when the application object is destroyed).
    static void stopAll();

    bool isCurrent() const;
    // An object living on the queue's thread, as the context of timers and queued calls there.
    QObject* context() const { return context_; }
    QThread* thread() const { return thread_; }

private:
    QString label_;
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
    std::atomic<bool> stopped_{false};
};
