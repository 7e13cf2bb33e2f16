#pragma once
// What the benchmarks share: a prepared process, standard output pointed away while they send,
// and the resident memory for growth checks.

namespace velmora::bench {

// A QCoreApplication and settings in a temporary store; once per process.
void prepareProcess();

// Resident memory of the process in kB (0 when it cannot be read).
long residentKilobytes();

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
