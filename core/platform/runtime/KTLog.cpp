#include "KTLog.h"
#include "KTLogCapture.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <vector>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Debug lines (the per-message diagnostics among them) are off unless QT_LOGGING_RULES turns them
// on, e.g. "velmora.connection.debug=true": formatting them on every control move would cost more
// than the MIDI send itself.
Q_LOGGING_CATEGORY(lcMidi, "velmora.midi", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConnection, "velmora.connection", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBle, "velmora.connection.ble", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUsb, "velmora.connection.usb", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModel, "velmora.model", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSequencer, "velmora.sequencer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "velmora.app", QtInfoMsg)
// A line per MIDI message sent, printed to standard output when this category's debug level is
// on ("velmora.midi.messages.debug=true"): a desktop program's output goes to the journal, where
// one line per fader move would bury everything else.
Q_LOGGING_CATEGORY(lcMidiMessages, "velmora.midi.messages", QtInfoMsg)

namespace {

// How far the stdout writer may fall behind before lines are dropped: a few seconds of diagnostic
// lines at a busy controller's rate. The lines wait as bytes in one ring of this size, made once,
// so handing a line over allocates nothing.
constexpr std::size_t kPendingBytes = 512 * 1024;
// How long the writer lets lines gather after the first one of a burst.
constexpr std::chrono::milliseconds kBatchDelay{2};
// How long quitting waits for the writer to hand its lines to stdout.
constexpr std::chrono::seconds kExitDrainWait{1};

class StdoutWriter {
public:
    StdoutWriter() : ring_(kPendingBytes) {}

    // At exit: lets the writer drain for a bounded time. A reader that stopped reading (a blocked
    // pipe) leaves the thread stuck in write(); joining it would hang the quit, so the thread is
    // detached instead (the writer is never destroyed, so it stays valid) and stdout is pointed at
    // /dev/null, so that exit's own flush of stdout cannot block on the pipe either.
    void stopAtExit()
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        if (!thread_.joinable())
            return;
        const bool drained = drained_.wait_for(lock, kExitDrainWait, [this] { return size_ == 0 && !writing_; });
        lock.unlock();
        if (drained) {
            thread_.join();
            return;
        }
        thread_.detach();
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }

    // The line's bytes and a newline go into the ring, or the line is dropped and counted.
    void push(QByteArrayView line)
    {
        const std::size_t length = static_cast<std::size_t>(line.size()) + 1;
        {
            std::lock_guard lock(mutex_);
            // Past the exit drain nothing writes any more.
            if (stopping_)
                return;
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
            if (kPendingBytes - size_ < length) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            const bool wasEmpty = size_ == 0;
            copyIn(line.data(), static_cast<std::size_t>(line.size()));
            copyIn("\n", 1);
            // Lines that join a waiting batch need no wake-up: the writer takes the whole batch.
            if (!wasEmpty)
                return;
        }
        wake_.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable())
            return;
        flushRequested_ = true;
        wake_.notify_all();
        drained_.wait(lock, [this] { return size_ == 0 && !writing_; });
        flushRequested_ = false;
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    // Under mutex_, with room checked.
    void copyIn(const char* bytes, std::size_t count)
    {
        const std::size_t tail = (head_ + size_) % kPendingBytes;
        const std::size_t first = std::min(count, kPendingBytes - tail);
        std::memcpy(ring_.data() + tail, bytes, first);
        std::memcpy(ring_.data(), bytes + first, count - first);
        size_ += count;
    }

    // Straight to the descriptor, not through stdio: a write blocked on a full pipe must not hold
    // stdout's stdio lock, which exit's own flush of std::cout then waits for. False when stdout is
    // gone (the rest of the batch is dropped).
    static bool writeToStdout(const char* next, std::size_t left)
    {
        while (left > 0) {
            const ssize_t wrote = ::write(STDOUT_FILENO, next, left);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            next += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        return true;
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || size_ > 0; });
            if (size_ == 0 && stopping_)
                return;
            // Lets a burst gather, so a busy sender wakes this thread a few hundred times a second
            // rather than once per line (each wake-up costs the sender a system call).
            if (!stopping_)
                wake_.wait_for(lock, kBatchDelay, [this] { return stopping_ || flushRequested_; });
            // The bytes taken stay in place while they are written: senders only append after them.
            const std::size_t head = head_;
            const std::size_t count = size_;
            writing_ = true;
            lock.unlock();
            const std::size_t first = std::min(count, kPendingBytes - head);
            if (writeToStdout(ring_.data() + head, first))
                writeToStdout(ring_.data(), count - first);
            lock.lock();
            head_ = (head + count) % kPendingBytes;
            size_ -= count;
            writing_ = false;
            if (size_ == 0)
                drained_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::vector<char> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::thread thread_;
    bool stopping_ = false;
    bool writing_ = false;
    bool flushRequested_ = false;
    std::atomic<std::uint64_t> dropped_{0};
};

struct StdoutWriterExit {
    ~StdoutWriterExit();
};

StdoutWriter& writer()
{
    // Never destroyed: a thread stuck writing to a blocked stdout may outlive the exit.
    static StdoutWriter* const instance = new StdoutWriter;
    static StdoutWriterExit atExit;
    return *instance;
}

StdoutWriterExit::~StdoutWriterExit()
{
    writer().stopAtExit();
}

// Read without the capture's lock on every standard-output line; lines are copied only while set.
std::atomic<bool> gCaptureActive{false};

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
    standardOutputUtf8(line.toUtf8());
}

void standardOutputUtf8(QByteArrayView line)
{
    CaptureState& state = capture();
    if (gCaptureActive.load(std::memory_order_relaxed)) {
        QMutexLocker lock(&state.mutex);
        if (state.active)
            state.standardOutput.append(QString::fromUtf8(line));
    }
    writer().push(line);
}

void flushStandardOutput()
{
    writer().flush();
}

void finishStandardOutput()
{
    writer().stopAtExit();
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
    gCaptureActive.store(true);
    state.system.clear();
    state.standardOutput.clear();
    state.previous = qInstallMessageHandler(captureHandler);
}

KTLogCapture::~KTLogCapture()
{
    CaptureState& state = capture();
    QMutexLocker lock(&state.mutex);
    qInstallMessageHandler(state.previous);
    state.previous = nullptr;
    state.active = false;
    gCaptureActive.store(false);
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
    const QStringList lines = systemLines();
    for (const QString& line : lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

void KTLogCapture::clear()
{
    CaptureState& state = capture();
    QMutexLocker lock(&state.mutex);
    state.system.clear();
    state.standardOutput.clear();
}
