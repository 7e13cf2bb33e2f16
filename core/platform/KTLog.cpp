/*
 * Declares the program's logging categories and sends standard-output lines through one lazily
 * started writer thread, which writes them to stdout in batches and drops and counts lines when
 * its queue is full. A process-wide capture state, guarded by its own mutex, records
 * standard-output lines while a KTLogCapture is alive. Through an installed Qt message handler it
 * also records system-log messages, and the handler still forwards each message to the handler it
 * replaced. flushStandardOutput blocks until the writer has emptied its queue and finished its
 * current write.
 */
#include "KTLog.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcMidi, "velmora.midi")
Q_LOGGING_CATEGORY(lcConnection, "velmora.connection")
Q_LOGGING_CATEGORY(lcBle, "velmora.connection.ble")
Q_LOGGING_CATEGORY(lcUsb, "velmora.connection.usb")
Q_LOGGING_CATEGORY(lcModel, "velmora.model")
Q_LOGGING_CATEGORY(lcSequencer, "velmora.sequencer")
Q_LOGGING_CATEGORY(lcApp, "velmora.app")

namespace {

// How far the stdout writer may fall behind before lines are dropped: a few seconds of
// diagnostic lines at a busy controller's rate.
constexpr std::size_t kMaxPendingLines = 8192;
// How long the writer lets lines gather after the first one of a burst.
constexpr std::chrono::milliseconds kBatchDelay{2};

// One mutex guards the queue, the flags and thread creation. wake_ signals work or a stop to the
// writer, and drained_ tells flush callers that the queue is empty and nothing is mid-write. On
// destruction the writer still writes everything queued before it returns and is joined.
class StdoutWriter {
public:
    ~StdoutWriter()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void push(QByteArray line)
    {
        {
            std::lock_guard lock(mutex_);
            // The thread starts on the first push, so a process that never prints never starts it.
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
            // For example, with 8192 lines queued the next line is dropped and counted, and the
            // caller never waits for stdout.
            if (pending_.size() >= kMaxPendingLines) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            pending_.push_back(std::move(line));
            // Lines that join a waiting batch need no wake-up: the writer takes the whole batch.
            if (pending_.size() > 1)
                return;
        }
        wake_.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(mutex_);
        // Without a thread nothing was ever pushed, so there is nothing to wait for.
        if (!thread_.joinable())
            return;
        // This cuts the writer's batching delay short, so the flush does not wait out the delay.
        flushRequested_ = true;
        wake_.notify_all();
        // Waiting on writing_ as well means the batch already taken out of pending_ has also
        // reached fflush.
        drained_.wait(lock, [this] { return pending_.empty() && !writing_; });
        flushRequested_ = false;
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty() && stopping_)
                return;
            // Lets a burst gather, so a busy sender wakes this thread a few hundred times a second
            // rather than once per line (each wake-up costs the sender a system call).
            if (!stopping_)
                wake_.wait_for(lock, kBatchDelay, [this] { return stopping_ || flushRequested_; });
            std::deque<QByteArray> batch;
            // Swapping out the whole queue under the lock lets the writes run unlocked, so senders
            // keep pushing while stdout is slow.
            batch.swap(pending_);
            writing_ = true;
            lock.unlock();
            for (const QByteArray& line : batch)
                std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
            std::fflush(stdout);
            lock.lock();
            writing_ = false;
            // Only an empty queue wakes flush waiters. Lines pushed during the write are taken on
            // the next pass.
            if (pending_.empty())
                drained_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<QByteArray> pending_;
    std::thread thread_;
    bool stopping_ = false;
    bool writing_ = false;
    bool flushRequested_ = false;
    std::atomic<std::uint64_t> dropped_{0};
};

StdoutWriter& writer()
{
    static StdoutWriter instance;
    return instance;
}

// previous holds the handler that was in place before the capture, for forwarding and for
// restoring.
struct CaptureState {
    QMutex mutex;
    bool active = false;
    QStringList system;
    QStringList standardOutput;
    QtMessageHandler previous = nullptr;
};

CaptureState& capture()
{
    static CaptureState state;
    return state;
}

// The earlier handler is called after the lock is released, so a handler that logs again does not
// block on this non-recursive mutex.
void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    CaptureState& state = capture();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&state.mutex);
        if (state.active)
            state.system.append(message);
        previous = state.previous;
    }
    if (previous)
        previous(type, context, message);
}

}  // namespace

namespace KTLog {

void standardOutput(const QString& line)
{
    {
        CaptureState& state = capture();
        QMutexLocker lock(&state.mutex);
        // The line is recorded before the push, so the capture keeps it even when the writer drops
        // it.
        if (state.active)
            state.standardOutput.append(line);
    }
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    writer().push(std::move(bytes));
}

void flushStandardOutput()
{
    writer().flush();
}

std::uint64_t droppedStandardOutputLines()
{
    return writer().dropped();
}

}  // namespace KTLog

KTLogCapture::KTLogCapture()
{
    CaptureState& state = capture();
    QMutexLocker lock(&state.mutex);
    Q_ASSERT(!state.active);
    state.active = true;
    state.system.clear();
    state.standardOutput.clear();
    // This runs under the lock, so captureHandler cannot read previous before it is set.
    state.previous = qInstallMessageHandler(captureHandler);
}

KTLogCapture::~KTLogCapture()
{
    CaptureState& state = capture();
    QMutexLocker lock(&state.mutex);
    // Restoring the earlier handler here means later messages no longer pass through
    // captureHandler.
    qInstallMessageHandler(state.previous);
    state.previous = nullptr;
    state.active = false;
}

QStringList KTLogCapture::systemLines() const
{
    CaptureState& state = capture();
    QMutexLocker lock(&state.mutex);
    return state.system;
}

QStringList KTLogCapture::standardOutputLines() const
{
    CaptureState& state = capture();
    QMutexLocker lock(&state.mutex);
    return state.standardOutput;
}

bool KTLogCapture::systemContains(const QString& fragment) const
{
    // The search runs on a copy, so the mutex is not held while it scans.
    const QStringList lines = systemLines();
    for (const QString& line : lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

void KTLogCapture::clear()
{
    // Both lists are emptied, but the capture stays active and its handler stays installed.
    CaptureState& state = capture();
    QMutexLocker lock(&state.mutex);
    state.system.clear();
    state.standardOutput.clear();
}
