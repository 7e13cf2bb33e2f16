#pragma once
// What the real-stack checks share: the report (each check's PASS or FAIL line on the console and in
// summary.txt), waiting on conditions, the program's runs and short runs of command line tools.
//
// They run inside a VM under TCG on two virtual CPUs, beside the program they check: a wait here
// sleeps in the event loop between looks at its condition, so that it takes no CPU time from the
// program (tools/support's waitUntil looks every fraction of a millisecond, which suits a test on
// a real machine, not this).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace realstack {

// What a run of the checks works with: the program under test, a private writable folder, and the
// build's MIDI test program (tests_midi).
struct Setup {
    QString program;
    QString work;
    QString midiTests;
};

// The client's control 1 is mapped onto control change 7 on channel 0, 0.0 -> 0 to 1.0 -> 127
// (oneControlConfiguration()). The wire position (0..511) that plays value (0..127) whether the
// mapping rounds down or to the nearest: the smallest position at or above the value's own.
constexpr int positionOf(int value)
{
    return (value * 511 + 126) / 127;
}

// Seconds on CLOCK_MONOTONIC: in the VM, the time since it booted, the clock of the program's log lines.
double now();

class Report {
public:
    explicit Report(const QString& resultsFolder);

    // A file in the run's results folder.
    QString path(const QString& name) const;
    // A line for the console (the terminal that runs tests/realstack/run) and summary.txt.
    void progress(const QString& line);
    // A line for summary.txt only: measurements and what lies behind a check.
    void note(const QString& line);
    bool check(const QString& name, bool passed, const QString& detail = {});
    // A check that could not be made because an earlier step failed.
    void skip(const QString& name, const QString& why);
    // Writes the summary, failed.txt and status ("passed" or "failed"); true when all passed.
    bool finish();

private:
    void write(const QString& line, bool console);

    QString folder_;
    QStringList failed_;
    int passed_ = 0;
    int skipped_ = 0;
};

// Runs the event loop until condition() holds or timeoutMs pass, looking every intervalMs.
bool waitFor(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 20);
// Runs the event loop for this long (pacing what is sent; never to wait for a result).
void runEventsFor(int milliseconds);

// Makes home with its config, cache, runtime and temporary folders; an environment that points
// there and at nothing of the machine's own (settings, caches, the runtime folder where a running
// instance is found).
QProcessEnvironment privateHome(const QString& home);

// A command line tool run to its end (at most 20 s); its standard output, or "" when it failed.
QString runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

// A background process whose output goes to a file of the results folder (a daemon, a monitor).
class Background {
public:
    Background(Report& report, const QString& logName, const QString& program, const QStringList& arguments);
    ~Background();
    bool running() const;
    // Ends it (the signal, then SIGKILL after 5 s).
    void stop(int signal);

private:
    Report& report_;
    QString name_;
    QProcess process_;
};

// One run of the program, with settings, caches and runtime folder of its own under work/name, and
// its output in name-program.log.
class ProgramRun {
public:
    ProgramRun(Report& report, const QString& program, const QString& work, const QString& name);
    ~ProgramRun();

    // The settings file's [General] lines, written before the start.
    void setSettings(const QByteArray& generalLines) { settings_ = generalLines; }
    void setEnvironment(const QString& name, const QString& value) { environment_.insert(name, value); }
    bool start();

    bool running() const;
    qint64 pid() const;
    // user + system CPU time so far.
    double cpuSeconds() const;
    // Waits until the program's CPU time grows by less than 20 ms in restMs, at most timeoutMs.
    bool waitUntilResting(int restMs, int timeoutMs);
    // How it ended, for a check's detail: "exit status N", "killed by signal", "still running".
    QString ending() const;

    // SIGTERM, then waits up to timeoutMs for the end; true when it ended with status 0. A program
    // that does not end is killed.
    bool terminate(int timeoutMs, double* seconds);
    // The log lines that hold this pattern (a regular expression).
    QStringList logLines(const QString& pattern) const;
    // The time (now()'s clock, which the program's lines carry) of the first such line at or after
    // since; -1 when there is none.
    double firstLoggedAt(const QString& pattern, double since) const;
    // Copies its settings file to the results folder as name-settings-after.conf.
    void keepSettings() const;

private:
    Report& report_;
    QString program_;
    QString home_;
    QString name_;
    QByteArray settings_;
    QProcessEnvironment environment_;
    QProcess process_;
};

}  // namespace realstack
