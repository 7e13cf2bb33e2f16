#pragma once
// Posts that wait for the next turn of the main loop, coalesced: while a post for a (name, sender)
// is pending, enqueueing another for the same pair is dropped (the first one's user info stands).

#include "KTNotificationCenter.h"

#include <memory>

class KTNotificationQueue {
public:
    static KTNotificationQueue& defaultQueue();

    explicit KTNotificationQueue(KTNotificationCenter& center);
    ~KTNotificationQueue();

    // Callable from any thread.
    void enqueue(const QString& name, const void* sender, const QVariantMap& userInfo = {});

private:
    struct Private;
    std::shared_ptr<Private> d;
};
