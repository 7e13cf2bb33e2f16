#include "KTLoopTurnCall.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

const QEvent::Type kTurnEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// The posted event. Qt deletes a posted event after delivering it; its storage comes from a few
// fixed slots, so posting allocates nothing. Each KTLoopTurnCall has at most one event pending,
// (two when the loop served a request before its event came), and the process has a handful of
// them; should the slots ever run out, the heap serves.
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

void TurnEvent::operator delete(void* pointer, std::size_t size)
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    const auto first = reinterpret_cast<std::uintptr_t>(gSlots.data());
    if (address >= first && address < first + sizeof(gSlots)) {
        gSlotTaken[(address - first) / sizeof(Slot)].store(false, std::memory_order_release);
        return;
    }
    ::operator delete(pointer, size);
}

}  // namespace

KTLoopTurnCall::KTLoopTurnCall(std::function<void()> function) : function_(std::move(function))
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && thread() != application->thread())
        moveToThread(application->thread());
}

KTLoopTurnCall::~KTLoopTurnCall() = default;

void KTLoopTurnCall::request()
{
    if (!loopWatched_.load(std::memory_order_acquire))
        watchLoop();
    if (pending_.exchange(true, std::memory_order_acq_rel))
        return;
    QCoreApplication::postEvent(this, new TurnEvent);
}

void KTLoopTurnCall::watchLoop()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher || loopWatched_.exchange(true, std::memory_order_acq_rel))
        return;
    // The end of the turn: the loop has dispatched what was ready and is about to wait. Served
    // here, a request made by a handler of this turn costs no extra pass through the loop; the
    // posted event then finds nothing to do.
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { serve(); }, Qt::DirectConnection);
}

void KTLoopTurnCall::serve()
{
    if (!pending_.exchange(false, std::memory_order_acq_rel))
        return;
    if (function_)
        function_();
}

bool KTLoopTurnCall::event(QEvent* event)
{
    if (event->type() != kTurnEventType)
        return QObject::event(event);
    serve();
    return true;
}
