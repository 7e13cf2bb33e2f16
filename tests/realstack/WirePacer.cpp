// The wire behind the VM's hardware MIDI port, run on this machine by tests/realstack/run beside
// QEMU. A DIN wire sends a byte the moment it has one, one after another, 320 µs each; so does this,
// within a chunk of about 10 ms: while bytes wait in the pipe it takes them at kWireBytesPerSecond
// by the clock, catching up when it ran late (a loaded machine does not slow the wire), and after an
// idle stretch it takes at once no more than a chunk. It sleeps in ppoll() while the pipe is empty
// and wakes about every 10 ms while it is not.
//
// The pipe is shrunk to one page, the least a pipe holds: QEMU gets more room only once the page is
// read to its end, so up to a page (1.3 s of wire at 4 KB) waits here when the guest sends faster
// than the wire drains, and the guest's UART is held meanwhile (QEMU opens the pipe non-blocking
// and keeps the transmitter busy until it can write).

#include "Wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace realstack {

namespace {

// Bytes taken at a time while the pipe holds more, and the most an idle wire saves up: 10 ms of wire.
constexpr int kChunk = 32;

std::atomic<bool> stopped{false};
// The signals that end it are blocked but while it waits in ppoll(): one that comes between a look
// at stopped and the wait ends the wait, never lost.
sigset_t waitMask;

double monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Waits until fd is readable, or at most until when (fd -1: only that), or a signal comes.
void sleepUntil(int fd, double when)
{
    pollfd readable{fd, POLLIN, 0};
    timespec t{};
    const timespec* timeout = nullptr;
    if (when > 0) {
        const double wait = std::max(0.0, when - monotonic());
        t = {time_t(wait), long((wait - double(time_t(wait))) * 1e9)};
        timeout = &t;
    }
    ppoll(fd >= 0 ? &readable : nullptr, fd >= 0 ? 1 : 0, timeout, &waitMask);
}

bool writeAll(int fd, const char* bytes, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(size));
        if (written <= 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

}  // namespace

int runWirePacer(const QString& fifo, const QString& output)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction stop {};
    stop.sa_handler = [](int) { stopped = true; };
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &stop, nullptr);
        sigaddset(&ending, signal);
    }
    sigprocmask(SIG_BLOCK, &ending, &waitMask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigdelset(&waitMask, signal);
    // Read and write: the open never waits for QEMU, and the pipe never says end of file when QEMU
    // ends first.
    const int in = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (in < 0) {
        std::fprintf(stderr, "wire: cannot open %s: %s\n", fifo.toLocal8Bit().constData(), std::strerror(errno));
        return 1;
    }
    const int pipeSize = fcntl(in, F_SETPIPE_SZ, int(sysconf(_SC_PAGESIZE)));
    if (pipeSize < 0) {
        std::fprintf(stderr, "wire: cannot shrink the pipe: %s\n", std::strerror(errno));
        return 1;
    }
    const int out = ::open(output.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "wire: cannot write %s: %s\n", output.toLocal8Bit().constData(), std::strerror(errno));
        return 1;
    }
    std::printf("ready: the pipe holds %d bytes; read at %.0f bytes a second\n", pipeSize, kWireBytesPerSecond);

    const double started = monotonic();
    // Bytes the wire may send now: it earns them at kWireBytesPerSecond, and one that was idle has
    // saved up no more than a chunk.
    double allowance = kChunk;
    double earnedUntil = started;
    const auto earn = [&] {
        const double now = monotonic();
        allowance += (now - earnedUntil) * kWireBytesPerSecond;
        earnedUntil = now;
    };
    long long passed = 0;
    int mostWaiting = 0;
    char buffer[4096];
    while (!stopped) {
        int waiting = 0;
        if (ioctl(in, FIONREAD, &waiting) < 0)
            break;
        mostWaiting = std::max(mostWaiting, waiting);
        if (waiting == 0) {
            sleepUntil(in, 0);
            earn();
            allowance = std::min<double>(allowance, kChunk);
            // The guest's UART sends a byte at a time: a chunk's time lets more come (they wait in
            // the pipe while the wire's allowance grows) before they are taken together.
            sleepUntil(-1, monotonic() + kChunk / kWireBytesPerSecond);
            continue;
        }
        earn();
        const int wanted = std::min(waiting, kChunk);
        if (allowance < wanted) {
            sleepUntil(-1, monotonic() + (wanted - allowance) / kWireBytesPerSecond);
            continue;
        }
        const ssize_t got = ::read(in, buffer, size_t(std::min({waiting, int(allowance), int(sizeof buffer)})));
        if (got <= 0 || !writeAll(out, buffer, got))
            break;
        passed += got;
        allowance -= double(got);
    }
    std::printf("%s after %.1f s: %lld bytes passed on; at most %d waited in the pipe\n",
                stopped ? "stopped" : "FAILED", monotonic() - started, passed, mostWaiting);
    ::close(out);
    ::close(in);
    return stopped ? 0 : 1;
}

}  // namespace realstack
