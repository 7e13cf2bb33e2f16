#include "KTCentralThroughputMeter.h"

#include "KTLocalizedString.h"
#include "KTSharedSlot.h"

#include <chrono>
#include <cmath>

namespace {

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

KTCentralThroughputMeter* KTCentralThroughputMeter::shared()
{
    static KTSharedSlot<KTCentralThroughputMeter> slot;
    return slot.getOrMake([] { return std::make_unique<KTCentralThroughputMeter>(); });
}

KTCentralThroughputMeter::KTCentralThroughputMeter(Clock clock) : clock_(std::move(clock))
{
    // A wall clock would break the window: set back, it would keep every stamp for as long as
    // it was set back, and the list would grow without bound.
    if (!clock_)
        clock_ = monotonicSeconds;
}

std::int64_t KTCentralThroughputMeter::millisecondOf(double seconds)
{
    // A clock that gives no number counts as its start rather than as a wild millisecond.
    if (!std::isfinite(seconds))
        return 0;
    return std::llround(seconds * 1000.0);
}

void KTCentralThroughputMeter::recordController(std::uint64_t controller, std::uint64_t value, std::uint64_t)
{
    record(Kind::controller, controller, value, nullptr);
}

void KTCentralThroughputMeter::recordNote(std::uint64_t note, std::uint64_t velocity, std::uint64_t, bool isNoteOn)
{
    record(isNoteOn ? Kind::noteOn : Kind::noteOff, note, velocity, nullptr);
}

void KTCentralThroughputMeter::recordProgramChange(std::uint64_t program, std::uint64_t)
{
    record(Kind::programChange, program, 0, nullptr);
}

void KTCentralThroughputMeter::recordPitchBend(std::uint64_t value, std::uint64_t)
{
    record(Kind::pitchBend, value, 0, nullptr);
}

void KTCentralThroughputMeter::recordRaw(const QString& description)
{
    record(Kind::raw, 0, 0, &description);
}

void KTCentralThroughputMeter::record(Kind kind, std::uint64_t first, std::uint64_t second, const QString* raw)
{
    const std::int64_t now = millisecondOf(clock_());
    std::lock_guard guard(lock_);
    advanceTo(now);
    // Two threads may read the clock in one order and take the lock in the other: a stamp a little
    // older than the newest still counts in its own millisecond, one already out of the window not.
    if (now >= newest_ - kWindowMilliseconds) {
        ++perMillisecond_[static_cast<std::uint64_t>(now) % kRingSize];
        ++count_;
    }
    lastKind_ = kind;
    lastFirst_ = first;
    lastSecond_ = second;
    if (raw)
        lastRaw_ = *raw;
    else
        lastRaw_.clear();
}

void KTCentralThroughputMeter::advanceTo(std::int64_t now)
{
    if (!hasNewest_) {
        newest_ = now;
        hasNewest_ = true;
        return;
    }
    if (now <= newest_)
        return;
    // The counters outside the window are zero; the ones leaving it now are emptied. The ring has
    // more slots than the window, so the slots of the new milliseconds are among those.
    if (now - newest_ > kWindowMilliseconds) {
        perMillisecond_.fill(0);
        count_ = 0;
    } else {
        for (std::int64_t leaving = newest_ - kWindowMilliseconds; leaving < now - kWindowMilliseconds; ++leaving) {
            std::uint32_t& counter = perMillisecond_[static_cast<std::uint64_t>(leaving) % kRingSize];
            count_ -= counter;
            counter = 0;
        }
    }
    newest_ = now;
}

std::int64_t KTCentralThroughputMeter::messagesPerSecond()
{
    const std::int64_t now = millisecondOf(clock_());
    std::lock_guard guard(lock_);
    advanceTo(now);
    return static_cast<std::int64_t>(count_);
}

std::optional<QString> KTCentralThroughputMeter::lastMessageDescription() const
{
    Kind kind;
    std::uint64_t first;
    std::uint64_t second;
    QString raw;
    {
        std::lock_guard guard(lock_);
        kind = lastKind_;
        first = lastFirst_;
        second = lastSecond_;
        raw = lastRaw_;
    }
    switch (kind) {
    case Kind::none:
        return std::nullopt;
    case Kind::controller:
        return QString::asprintf(KTLocalizedString("CC %lu · %lu").toUtf8().constData(),
                                 static_cast<unsigned long>(first), static_cast<unsigned long>(second));
    case Kind::noteOn:
    case Kind::noteOff:
        return KTLocalizedString(kind == Kind::noteOn ? "Note On" : "Note Off") + QLatin1Char(' ')
            + QString::number(first) + QStringLiteral(" · ") + QString::number(second);
    case Kind::programChange:
        return QStringLiteral("PC %1").arg(first);
    case Kind::pitchBend:
        return QStringLiteral("Bend %1").arg(first);
    case Kind::raw:
        return raw;
    }
    return std::nullopt;
}

void KTCentralThroughputMeter::reset()
{
    std::lock_guard guard(lock_);
    perMillisecond_.fill(0);
    count_ = 0;
    hasNewest_ = false;
    lastKind_ = Kind::none;
    lastRaw_.clear();
}
