#include "KTCentralThroughputMeter.h"

#include "KTLocalizedString.h"
#include "KTSharedSlot.h"

#include <chrono>

namespace {

constexpr double kWindowSeconds = 1.0;
constexpr std::size_t kInitialCapacity = 256;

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
    timestamps_.resize(kInitialCapacity);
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
    const double now = clock_();
    std::lock_guard guard(lock_);
    append(now);
    lastKind_ = kind;
    lastFirst_ = first;
    lastSecond_ = second;
    if (raw)
        lastRaw_ = *raw;
    else
        lastRaw_.clear();
    prune(now);
}

void KTCentralThroughputMeter::append(double stamp)
{
    if (count_ == timestamps_.size()) {
        std::vector<double> grown(timestamps_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i)
            grown[i] = timestamps_[(head_ + i) % timestamps_.size()];
        timestamps_.swap(grown);
        head_ = 0;
    }
    timestamps_[(head_ + count_) % timestamps_.size()] = stamp;
    ++count_;
}

void KTCentralThroughputMeter::prune(double now)
{
    // Stamps are appended in recording order, so the ones to drop are at the front. Two threads
    // may append slightly out of order; the walk still stops at the first stamp kept.
    const double cutOff = now - kWindowSeconds;
    while (count_ > 0 && timestamps_[head_] < cutOff) {
        head_ = (head_ + 1) % timestamps_.size();
        --count_;
    }
}

std::int64_t KTCentralThroughputMeter::messagesPerSecond()
{
    const double now = clock_();
    std::lock_guard guard(lock_);
    prune(now);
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
    head_ = 0;
    count_ = 0;
    lastKind_ = Kind::none;
    lastRaw_.clear();
}
