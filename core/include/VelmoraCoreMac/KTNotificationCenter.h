#pragma once
// The process's notification centre: named posts with a sender and a dictionary of named values,
// delivered to every observer of that name (and of that sender, when an observer asks for one).
//
// Delivery is on the main thread. A post made on the main thread reaches the observers before
// post() returns; a post made on another thread is queued to the main thread.

#include "VelmoraCoreMacExport.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

struct VELMORA_EXPORT KTNotification {
    QString name;
    // Identity of the posting object; never dereferenced by the centre.
    const void* sender = nullptr;
    QVariantMap userInfo;
};

class KTNotificationCenter;

// Removes its observer when dropped (or on reset()). Move-only.
class [[nodiscard]] VELMORA_EXPORT KTObserverToken {
public:
    KTObserverToken() = default;
    KTObserverToken(KTObserverToken&& other) noexcept;
    KTObserverToken& operator=(KTObserverToken&& other) noexcept;
    KTObserverToken(const KTObserverToken&) = delete;
    KTObserverToken& operator=(const KTObserverToken&) = delete;
    ~KTObserverToken();

    void reset();
    bool isActive() const { return id_ != 0; }

private:
    friend class KTNotificationCenter;
    KTObserverToken(KTNotificationCenter* center, quint64 id) : center_(center), id_(id) {}
    KTNotificationCenter* center_ = nullptr;
    quint64 id_ = 0;
};

class VELMORA_EXPORT KTNotificationCenter {
public:
    using Callback = std::function<void(const KTNotification&)>;

    static KTNotificationCenter& defaultCenter();

    // sender == nullptr observes the name from any sender.
    KTObserverToken addObserver(const QString& name, const void* sender, Callback callback);
    void removeObserver(KTObserverToken& token) { token.reset(); }

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});
    void post(const KTNotification& notification);

    KTNotificationCenter();
    ~KTNotificationCenter();
    KTNotificationCenter(const KTNotificationCenter&) = delete;
    KTNotificationCenter& operator=(const KTNotificationCenter&) = delete;

private:
    friend class KTObserverToken;
    void remove(quint64 id);
    void deliver(const KTNotification& notification);

    struct Private;
    std::unique_ptr<Private> d;
};
