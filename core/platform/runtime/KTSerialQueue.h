#pragma once
// A named serial queue: a thread with its own event loop that runs the blocks given to it one at a
// time, in order. Used where a library call blocks (connecting to a USB device port) and for the
// playback loop of transitions.

#include <QObject>
#include <QString>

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

    bool isCurrent() const;
    // An object living on the queue's thread, as the context of timers and queued calls there.
    QObject* context() const { return context_; }
    QThread* thread() const { return thread_; }

private:
    QString label_;
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
};
