#include "KTLoopTurnCall.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace {

const QEvent::Type kTurnEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// The posted event. Qt deletes a posted event after delivering it; its storage comes from a few
// fixed slots, so posting allocates nothing. Each KTLoopTurnCall has at most a couple of events
// pending, and the process has a handful of them; should the slots ever run out, the heap serves.
class TurnEvent : public QEvent {
public:
    TurnEvent() : QEvent(kTurnEventType) {}

    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size);
};

constexpr std::size_t kSlots = 16;
struct alignas(TurnEvent) Slot {
    std::byte bytes[sizeof(TurnEvent)];
};
std::array<Slot, kSlots> gSlots;
std::array<std::atomic<bool>, kSlots> gSlotTaken{};

void* TurnEvent::operator new(std::size_t size)
{
    if (size == sizeof(TurnEvent)) {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (!gSlotTaken[i].exchange(true, std::memory_order_acquire))
                return gSlots[i].bytes;
        }
    }
    return ::operator new(size);
}

void TurnEvent::operator delete(void* pointer, std::size_t)
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    const auto first = reinterpret_cast<std::uintptr_t>(gSlots.data());
    if (address >= first && address < first + sizeof(gSlots)) {
        gSlotTaken[(address - first) / sizeof(Slot)].store(false, std::memory_order_release);
        return;
    }
    ::operator delete(pointer);
}

// Rounds of serving at one end of a turn before what is still pending is left to posted events
// (a call that keeps asking for itself must not hold the loop).
constexpr int kRoundsPerTurn = 8;

// Every call object of the process, and the one watcher of the main loop's passes.
class Calls {
public:
    static Calls& instance()
    {
        // Never destroyed: call objects of static queues go away in any order at exit.
        static auto* calls = new Calls;
        return *calls;
    }

    void add(KTLoopTurnCall* call)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }

    void remove(KTLoopTurnCall* call)
    {
        std::lock_guard lock(mutex_);
        for (KTLoopTurnCall*& known : calls_) {
            if (known == call)
                known = nullptr;
        }
        if (serving_ == 0)
            std::erase(calls_, nullptr);
    }

    // Whether the main loop's passes serve the calls; connects the watcher on first use.
    bool watchesLoop()
    {
        if (watching_.load(std::memory_order_acquire))
            return true;
        const QCoreApplication* application = QCoreApplication::instance();
        QAbstractEventDispatcher* dispatcher = application ? QAbstractEventDispatcher::instance(application->thread()) : nullptr;
        if (!dispatcher)
            return false;
        std::lock_guard lock(mutex_);
        if (!watching_.load(std::memory_order_relaxed)) {
            // The loop signals each pass: awake when it is back from dispatching (or starts a
            // pass that does not wait), aboutToBlock before it waits. Either is the end of a turn.
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] { serveAll(); },
                             Qt::DirectConnection);
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] { serveAll(); },
                             Qt::DirectConnection);
            watching_.store(true, std::memory_order_release);
        }
        return true;
    }

private:
    // Main thread. Served under the lock (recursive: a served function may make or drop a call
    // object); a call dropped meanwhile is skipped, and the list is compacted once no pass runs.
    void serveAll()
    {
        std::lock_guard lock(mutex_);
        ++serving_;
        bool served = true;
        for (int round = 0; round < kRoundsPerTurn && served; ++round) {
            served = false;
            for (std::size_t i = 0; i < calls_.size(); ++i) {
                if (calls_[i] && calls_[i]->serve())
                    served = true;
            }
        }
        if (served) {
            for (KTLoopTurnCall* call : calls_) {
                if (call)
                    call->wakeIfPending();
            }
        }
        if (--serving_ == 0)
            std::erase(calls_, nullptr);
    }

    std::recursive_mutex mutex_;
    std::vector<KTLoopTurnCall*> calls_;
    int serving_ = 0;
    std::atomic<bool> watching_{false};
};

}  // namespace

KTLoopTurnCall::KTLoopTurnCall(std::function<void()> function) : function_(std::move(function))
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && thread() != application->thread())
        moveToThread(application->thread());
    Calls::instance().add(this);
}

KTLoopTurnCall::~KTLoopTurnCall()
{
    Calls::instance().remove(this);
}

void KTLoopTurnCall::request()
{
    if (pending_.exchange(true, std::memory_order_acq_rel))
        return;
    // Made on the main thread, the request is served when the loop comes back from the handler
    // that made it: nothing needs waking, and posting would cost a write to the loop's wake-up
    // descriptor on every value. From another thread the loop may be asleep: the event wakes it.
    if (QThread::currentThread() == thread() && Calls::instance().watchesLoop())
        return;
    post();
}

void KTLoopTurnCall::post()
{
    QCoreApplication::postEvent(this, new TurnEvent);
}

void KTLoopTurnCall::wakeIfPending()
{
    if (pending_.load(std::memory_order_acquire))
        post();
}

bool KTLoopTurnCall::serve()
{
    if (!pending_.exchange(false, std::memory_order_acq_rel))
        return false;
    if (function_)
        function_();
    return true;
}

bool KTLoopTurnCall::event(QEvent* event)
{
    if (event->type() != kTurnEventType)
        return QObject::event(event);
    serve();
    return true;
}
