#pragma once
// What the benchmarks share: a Qt application for code that posts to the main loop, the
// process's memory as Linux reports it, and standard output pointed away while they send.

#include <QCoreApplication>
#include <QFile>

#include <malloc.h>

#include <cstdint>

namespace velmora::bench {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velmora_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Heap allocations (malloc, calloc, realloc, aligned forms; operator new goes through them) made by
// the calling thread since it started. Counted for the whole process by CountingAllocator.cpp.
std::uint64_t allocationsOnThisThread();

// ensureApplication(), with settings in a temporary store (for code that reads or writes them).
void prepareProcess();

// Resident memory now, in kB.
inline long residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : 0;
}

// Starts a new peak: freed heap goes back to the system, and the kernel's high-water mark drops to
// what is resident then.
inline void resetPeakResident()
{
    malloc_trim(0);
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// The highest resident memory since the last reset (or since start), in kB.
inline long peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Points standard output away from the terminal while a benchmark runs, so the MIDI engine's
// per-send lines do not drown the report: to /dev/null, or to a pipe nobody reads (a stalled
// consumer). Restores it, after the writer has caught up, when destroyed.
class StdoutRedirect {
public:
    explicit StdoutRedirect(bool stalledPipe = false);
    ~StdoutRedirect();
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

private:
    int saved_ = -1;
    int readEnd_ = -1;
};

}  // namespace velmora::bench
