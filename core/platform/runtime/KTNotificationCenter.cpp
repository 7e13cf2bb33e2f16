/*
 * Keeps observers per notification name, each optionally tied to one sender, and returns a token
 * whose destruction or reset removes its observer by id. A post on the main thread is delivered
 * before post() returns; from any other thread the notification is copied into a function handed
 * to KTDispatch::async. Delivery takes the current list of a name under the lock and calls its
 * observers outside it, skipping those marked dead or tied to another sender.
 */
#include "KTNotificationCenter.h"

#include "KTDispatch.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <vector>

namespace {

struct Observer {
    quint64 id;
    const void* sender;
    KTNotificationCenter::Callback callback;
    // Cleared on removal, so an observer removed during a delivery is not called afterwards.
    std::atomic<bool> alive{true};
};

using ObserverList = std::vector<std::shared_ptr<Observer>>;

}  // namespace

// The observer list of each name is replaced, never edited in place: a delivery holds the list it
// started with, so observers added or removed by a callback take effect from the next post, and a
// post costs no copy of the list.
struct KTNotificationCenter::Private {
    QMutex mutex;
    QHash<QString, std::shared_ptr<const ObserverList>> byName;
    // Maps an id back to its name, so removal needs only the id a token holds.
    QHash<quint64, QString> nameOfId;
    // Ids start at 1 because reset() treats id 0 as a token that holds nothing.
    quint64 nextId = 1;
};

KTObserverToken::KTObserverToken(KTObserverToken&& other) noexcept
    : center_(other.center_), id_(other.id_)
{
    // The moved-from token holds no center and id 0, so its destructor removes nothing.
    other.center_ = nullptr;
    other.id_ = 0;
}

KTObserverToken& KTObserverToken::operator=(KTObserverToken&& other) noexcept
{
    if (this != &other) {
        // Removes the observer this token held before taking over the other one's.
        reset();
        center_ = other.center_;
        id_ = other.id_;
        other.center_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

KTObserverToken::~KTObserverToken()
{
    reset();
}

void KTObserverToken::reset()
{
    if (center_ && id_)
        center_->remove(id_);
    center_ = nullptr;
    id_ = 0;
}

KTNotificationCenter::KTNotificationCenter() : d(std::make_unique<Private>()) {}
KTNotificationCenter::~KTNotificationCenter() = default;

KTNotificationCenter& KTNotificationCenter::defaultCenter()
{
    // Never destroyed: tokens held by static objects may outlive any destruction order.
    static auto* center = new KTNotificationCenter;
    return *center;
}

KTObserverToken KTNotificationCenter::addObserver(const QString& name, const void* sender, Callback callback)
{
    QMutexLocker lock(&d->mutex);
    auto observer = std::make_shared<Observer>();
    observer->id = d->nextId++;
    observer->sender = sender;
    observer->callback = std::move(callback);
    auto list = std::make_shared<ObserverList>();
    // A fresh copy of the current list gets the new observer, so a delivery still walking the old
    // list is unaffected.
    if (auto existing = d->byName.value(name))
        *list = *existing;
    list->push_back(observer);
    d->byName.insert(name, std::move(list));
    d->nameOfId.insert(observer->id, name);
    return KTObserverToken(this, observer->id);
}

void KTNotificationCenter::remove(quint64 id)
{
    QMutexLocker lock(&d->mutex);
    const auto nameIt = d->nameOfId.find(id);
    if (nameIt == d->nameOfId.end())
        return;
    const QString name = nameIt.value();
    d->nameOfId.erase(nameIt);
    auto existing = d->byName.value(name);
    if (!existing)
        return;
    auto list = std::make_shared<ObserverList>();
    list->reserve(existing->size());
    for (const auto& observer : *existing) {
        // Marked dead rather than only left out, so a delivery already holding the older list
        // skips it.
        if (observer->id == id)
            observer->alive.store(false);
        else
            list->push_back(observer);
    }
    // An emptied name is dropped, so hasObservers() reports false once its last observer goes.
    if (list->empty())
        d->byName.remove(name);
    else
        d->byName.insert(name, std::move(list));
}

bool KTNotificationCenter::hasObservers(const QString& name) const
{
    QMutexLocker lock(&d->mutex);
    return d->byName.contains(name);
}

void KTNotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    post(KTNotification{name, sender, userInfo});
}

void KTNotificationCenter::post(const KTNotification& notification)
{
    if (KTDispatch::isMainThread()) {
        deliver(notification);
        return;
    }
    KTDispatch::async([this, notification] { deliver(notification); });
}

void KTNotificationCenter::deliver(const KTNotification& notification)
{
    std::shared_ptr<const ObserverList> list;
    {
        QMutexLocker lock(&d->mutex);
        // Only the shared pointer is taken under the lock; callbacks run without it, so a callback
        // may add or remove observers or post again without waiting on this non-recursive mutex.
        list = d->byName.value(notification.name);
    }
    if (!list)
        return;
    for (const auto& observer : *list) {
        if (!observer->alive.load())
            continue;
        // A null sender in the observer matches every notification of the name.
        if (observer->sender && observer->sender != notification.sender)
            continue;
        observer->callback(notification);
    }
}
