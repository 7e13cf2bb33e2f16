#include "KTCrashSignalHandler.h"

#include "VelmoraCoreMac/KTLog.h"

#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Frames past this many are of little use and only lengthen the record.
constexpr int kMaxFrames = 64;
// Enough for a stack overflow's handler and the buffers below.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
// A maps line longer than this is cut; its path is then incomplete, nothing worse.
constexpr std::size_t kMaxMapsLine = 512;

// Written before the handlers are installed, read only by the handler.
char recordPath[4096];
char releaseLine[512];
std::size_t releaseLineLength = 0;
struct sigaction previousActions[kSignals.size()];
bool installed = false;
// The first crashing thread writes the record; a second one waits for the process to end.
std::atomic<bool> handling{false};
alignas(16) char alternateStack[kAlternateStackSize];

void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= std::size_t(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeDecimal(int fd, std::int64_t value)
{
    char digits[24];
    std::size_t at = sizeof digits;
    const bool negative = value < 0;
    std::uint64_t rest = negative ? std::uint64_t(-(value + 1)) + 1 : std::uint64_t(value);
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        digits[--at] = '-';
    writeAll(fd, digits + at, sizeof digits - at);
}

void writeHex(int fd, std::uintptr_t value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[2 + 2 * sizeof value];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = kHex[value & 0xf];
        value >>= 4;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    writeAll(fd, digits + at, sizeof digits - at);
}

// A maps line is "start-end perms offset dev inode path"; the third letter of perms is 'x' for
// executable mappings, the only ones frames can point into.
bool isExecutableMapping(const char* line, std::size_t length)
{
    const void* space = std::memchr(line, ' ', length);
    if (!space)
        return false;
    const std::size_t perms = std::size_t(static_cast<const char*>(space) - line) + 1;
    return perms + 2 < length && line[perms + 2] == 'x';
}

void copyExecutableMappings(int fd)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char chunk[4096];
    char line[kMaxMapsLine];
    std::size_t lineLength = 0;
    for (;;) {
        const ssize_t got = ::read(maps, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] != '\n') {
                if (lineLength < sizeof line)
                    line[lineLength++] = chunk[i];
                continue;
            }
            if (isExecutableMapping(line, lineLength)) {
                writeText(fd, "map ");
                writeAll(fd, line, lineLength);
                writeText(fd, "\n");
            }
            lineLength = 0;
        }
    }
    ::close(maps);
}

void writeRecord(int signalNumber)
{
    const int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, "velmora-crash-record 1\nsignal ");
    writeDecimal(fd, signalNumber);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writeText(fd, "\ntime ");
    writeDecimal(fd, std::int64_t(now.tv_sec));
    writeText(fd, "\n");
    writeAll(fd, releaseLine, releaseLineLength);

    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        writeText(fd, "frame ");
        writeHex(fd, reinterpret_cast<std::uintptr_t>(frames[i]));
        writeText(fd, "\n");
    }
    copyExecutableMappings(fd);
    ::close(fd);
}

std::size_t indexOfSignal(int signalNumber)
{
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == signalNumber)
            return i;
    }
    return kSignals.size();
}

void onFatalSignal(int signalNumber, siginfo_t*, void*)
{
    if (!handling.exchange(true))
        writeRecord(signalNumber);
    // Hand the signal back to whoever had it before (the default action ends the process, a
    // sanitizer prints its report). It is blocked while this handler runs, so the raise takes
    // effect as the handler returns; a fault re-executes its instruction and faults again.
    const std::size_t index = indexOfSignal(signalNumber);
    struct sigaction restore{};
    if (index < kSignals.size() && previousActions[index].sa_handler != SIG_IGN)
        restore = previousActions[index];
    else
        restore.sa_handler = SIG_DFL;
    ::sigaction(signalNumber, &restore, nullptr);
    ::raise(signalNumber);
}

bool copyInto(char* target, std::size_t capacity, const QByteArray& text, std::size_t* length = nullptr)
{
    if (std::size_t(text.size()) + 1 > capacity)
        return false;
    std::memcpy(target, text.constData(), std::size_t(text.size()));
    target[text.size()] = '\0';
    if (length)
        *length = std::size_t(text.size());
    return true;
}

}  // namespace

namespace KTCrashSignalHandler {

bool install(const QString& path, const QByteArray& releaseName)
{
    // A line break in the release would end its line early and make a second entry of the rest.
    QByteArray release = releaseName;
    release.replace('\n', ' ');
    const QByteArray line = "release " + release.left(sizeof releaseLine - 16) + '\n';
    const QByteArray encodedPath = QFile::encodeName(path);
    if (std::size_t(encodedPath.size()) + 1 > sizeof recordPath) {
        qCWarning(lcApp) << "[KTCrash] crash record path too long; crashes will leave no record";
        return false;
    }
    // Loads the unwinder now, outside any signal handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    // Handlers stay as they are while the buffers change.
    if (installed)
        uninstall();
    copyInto(recordPath, sizeof recordPath, encodedPath);
    copyInto(releaseLine, sizeof releaseLine, line, &releaseLineLength);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        qCWarning(lcApp) << "[KTCrash] no alternate signal stack; a stack overflow will leave no record";

    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &previousActions[i]);
    installed = true;
    return true;
}

void uninstall()
{
    if (!installed)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previousActions[i], nullptr);
    installed = false;
}

bool isInstalled()
{
    return installed;
}

}  // namespace KTCrashSignalHandler
