/*
 * Gives the real-stack checks their shared tools: a Report that stamps each line with now() and
 * appends it to summary.txt, counts passes, failures and skips, and writes failed.txt and status
 * at finish(); waits that sleep in the event loop between looks at a condition; and process
 * wrappers. runTool runs a command to its end, Background keeps a process running with its output
 * in the results folder, and ProgramRun gives one run of the program a private home and
 * environment, then measures its CPU time, ends it and reads its log. ProgramRun needs setSettings
 * and setEnvironment before start(), since start() writes the settings file and hands environment_
 * to the process.
 */
#include "RealStack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <ctime>
#include <iostream>
#include <unistd.h>

namespace realstack {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Fractional seconds are tv_sec plus tv_nsec scaled by 1e-9, so 5 s and 250000000 ns give
    // 5.25.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Report::Report(const QString& resultsFolder) : folder_(resultsFolder)
{
}

QString Report::path(const QString& name) const
{
    return QDir(folder_).filePath(name);
}

void Report::write(const QString& line, bool console)
{
    // The stamp is now() in a field at least 8 wide with 2 decimals, so 123.456 becomes "[
    // 123.46] ..."; the console copy carries no stamp.
    const QString stamped = QStringLiteral("[%1] %2").arg(now(), 8, 'f', 2).arg(line);
    // The file is opened in append mode for each line, so summary.txt holds every line written so
    // far; if it cannot be opened the line still reaches the console.
    QFile summary(path(QStringLiteral("summary.txt")));
    if (summary.open(QIODevice::Append))
        summary.write(stamped.toUtf8() + '\n');
    if (console)
        std::cout << "realstack: " << line.toStdString() << std::endl;
}

void Report::progress(const QString& line)
{
    write(line, true);
}

void Report::note(const QString& line)
{
    write(line, false);
}

// Returns passed so a caller can branch on the result; a failing line is kept whole, with its
// detail, for failed.txt.
bool Report::check(const QString& name, bool passed, const QString& detail)
{
    const QString line = (passed ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name
        + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    write(line, true);
    if (passed)
        ++passed_;
    else
        failed_.append(line);
    return passed;
}

void Report::skip(const QString& name, const QString& why)
{
    write(QStringLiteral("SKIP %1: %2").arg(name, why), true);
    ++skipped_;
}

bool Report::finish()
{
    // Zero checks count as a failure: with no pass, status says failed even when nothing failed.
    const bool allPassed = failed_.isEmpty() && passed_ > 0;
    // For example, 3 passes, 1 failure and 2 skips give "SUMMARY: 3 of 4 checks passed, 2 not
    // reached"; skips are not counted among the checks.
    progress(QStringLiteral("SUMMARY: %1 of %2 checks passed%3")
                 .arg(passed_)
                 .arg(passed_ + failed_.size())
                 .arg(skipped_ ? QStringLiteral(", %1 not reached").arg(skipped_) : QString()));
    // failed.txt and status are rewritten, not appended; failed.txt is empty when nothing failed,
    // otherwise one FAIL line each with a trailing newline.
    QFile failed(path(QStringLiteral("failed.txt")));
    if (failed.open(QIODevice::WriteOnly))
        failed.write(failed_.join('\n').toUtf8() + (failed_.isEmpty() ? "" : "\n"));
    QFile status(path(QStringLiteral("status")));
    if (status.open(QIODevice::WriteOnly))
        status.write(allPassed ? "passed\n" : "failed\n");
    return allPassed;
}

// Looks at the condition first, so one that already holds returns true without running the event
// loop; after the deadline it looks once more, so a condition that came true during the last sleep
// still counts.
bool waitFor(const std::function<bool()>& condition, int timeoutMs, int intervalMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        // Each sleep is intervalMs, cut down to the time left but at least 1 ms: with intervalMs
        // 20 and 7 ms left it sleeps 7 ms.
        runEventsFor(int(std::min<qint64>(intervalMs, std::max<qint64>(1, deadline.remainingTime()))));
    }
    return true;
}

void runEventsFor(int milliseconds)
{
    // Sleeps in the event loop: what arrives meanwhile is handled, and nothing spins.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QString runTool(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // Standard error is merged into the output, so the returned text holds both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(20000);
    // After 20 s without an end the tool is killed, with up to 5 s more for it to go.
    if (!ended)
        process.kill(), process.waitForFinished(5000);
    if (exitCode)
        *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

Background::Background(Report& report, const QString& logName, const QString& program, const QStringList& arguments)
    : report_(report), name_(logName)
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The merged output goes straight to logName in the results folder, so nothing is read through
    // this object.
    process_.setStandardOutputFile(report.path(logName));
    process_.start(program, arguments);
    // A start that fails within 10 s is only noted in summary.txt, not reported as a check.
    if (process_.waitForStarted(10000))
        report.note(QStringLiteral("started %1 (pid %2): %3 %4")
                        .arg(logName)
                        .arg(process_.processId())
                        .arg(program, arguments.join(' ')));
    else
        report.note(QStringLiteral("could not start %1: %2").arg(program, process_.errorString()));
}

Background::~Background()
{
    // Destruction goes through stop() with SIGTERM, with the same fall back to SIGKILL.
    stop(SIGTERM);
}

bool Background::running() const
{
    return process_.state() == QProcess::Running;
}

void Background::stop(int signal)
{
    if (!running())
        return;
    ::kill(pid_t(process_.processId()), signal);
    // The signal goes to the pid directly, so any signal can be sent; if the process has not gone
    // within 5 s, looking every 50 ms, QProcess kills it.
    if (!waitFor([this] { return !running(); }, 5000, 50)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QProcessEnvironment privateHome(const QString& home)
{
    QDir folder(home);
    // mkpath also makes home itself when it is absent.
    for (const char* name : {"config", "cache", "runtime", "tmp"})
        folder.mkpath(QString::fromLatin1(name));
    // The runtime folder is limited to its owner (mode 0700), as XDG_RUNTIME_DIR expects.
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A default QProcessEnvironment is empty, so the child gets only these variables and what the
    // caller adds.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    return environment;
}

// environment_ is built from home_ in the initializer list; this relies on home_ being declared
// before environment_ in the class.
ProgramRun::ProgramRun(Report& report, const QString& program, const QString& work, const QString& name)
    : report_(report), program_(program), home_(QDir(work).filePath(name)), name_(name), environment_(privateHome(home_))
{
    // Offscreen, and MIDI on the default backend.
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program's lines carry the clock of the checks' lines (now()).
    environment_.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("[%{time boot}] %{category}: %{message}"));
}

ProgramRun::~ProgramRun()
{
    // Unlike terminate(), destruction kills at once, with no SIGTERM first.
    if (running()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool ProgramRun::start()
{
    QDir home(home_);
    home.mkpath(QStringLiteral("config/VelmoraApps"));
    QFile settings(home.filePath(QStringLiteral("config/VelmoraApps/Velmora Rezerud.conf")));
    // The settings file is truncated and rewritten at each start, a [General] header before
    // settings_; a file that cannot be opened or written stops the start with false.
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\n" + settings_) < 0)
        return false;
    settings.close();
    process_.setProcessEnvironment(environment_);
    process_.setWorkingDirectory(home_);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(report_.path(name_ + QStringLiteral("-program.log")));
    process_.start(program_, {});
    // Up to 30 s for the process to start; a failure is noted with QProcess's error text.
    if (!process_.waitForStarted(30000)) {
        report_.note(QStringLiteral("%1: the program did not start: %2").arg(name_, process_.errorString()));
        return false;
    }
    report_.note(QStringLiteral("%1: program started (pid %2)").arg(name_).arg(process_.processId()));
    return true;
}

bool ProgramRun::running() const
{
    return process_.state() == QProcess::Running;
}

qint64 ProgramRun::pid() const
{
    return process_.processId();
}

double ProgramRun::cpuSeconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const QByteArray line = stat.readAll();
    // Everything after the last ')' and its space starts at the state field (field 3 of the stat
    // line), so index 11 is utime (field 14) and index 12 is stime (field 15), both in clock
    // ticks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Ticks become seconds by dividing by _SC_CLK_TCK: 350 ticks at 100 per second give 3.5 s. It
    // is -1 when the file is gone or too short.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool ProgramRun::waitUntilResting(int restMs, int timeoutMs)
{
    // last is the CPU time at the latest busy moment, and since is when that moment was seen.
    double last = cpuSeconds();
    double since = now();
    return waitFor(
        [&] {
            const double cpu = cpuSeconds();
            // Growth is measured against last, not the previous look, so small steps add up:
            // 1.000, 1.010, 1.025 resets the rest at 1.025 though no single step reached 20 ms.
            if (cpu - last >= 0.02) {
                last = cpu;
                since = now();
            }
            // A program that is not running never counts as resting, so if it ends the wait runs
            // out and returns false.
            return running() && now() - since >= restMs / 1000.0;
        },
        timeoutMs, 100);
}

QString ProgramRun::ending() const
{
    if (running())
        return QStringLiteral("still running");
    // CrashExit is how QProcess reports an end by a signal, including the SIGKILL from
    // terminate().
    if (process_.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("ended by a signal");
    return QStringLiteral("exit status %1").arg(process_.exitCode());
}

bool ProgramRun::terminate(int timeoutMs, double* seconds)
{
    // With no running process it returns false at once and leaves *seconds unchanged.
    if (!running())
        return false;
    const double start = now();
    ::kill(pid_t(pid()), SIGTERM);
    // Looks every 20 ms; *seconds gets the time from SIGTERM to the seen end or to the timeout, so
    // seconds must point to a double.
    const bool ended = waitFor([this] { return !running(); }, timeoutMs, 20);
    *seconds = now() - start;
    if (!ended) {
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }
    // An end by a signal or with a nonzero status counts as false.
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

QStringList ProgramRun::logLines(const QString& pattern) const
{
    QFile log(report_.path(name_ + QStringLiteral("-program.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // The whole log is read again on each call, so lines written since the last call are included.
    const QRegularExpression expression(pattern);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(log.readAll()).split('\n'))
        if (line.contains(expression))
            lines.append(line);
    return lines;
}

double ProgramRun::firstLoggedAt(const QString& pattern, double since) const
{
    // Matches the leading "[  12.345]" that QT_MESSAGE_PATTERN puts on each program line.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\s*([0-9]+\\.[0-9]+)\\]"));
    for (const QString& line : logLines(pattern)) {
        const QRegularExpressionMatch match = stamp.match(line);
        // Lines come in file order, so this is the first matching line stamped at or after since:
        // with since 10.0 and lines at 9.5 then 10.2 it gives 10.2.
        if (match.hasMatch() && match.captured(1).toDouble() >= since)
            return match.captured(1).toDouble();
    }
    return -1;
}

void ProgramRun::keepSettings() const
{
    // QFile::copy does not replace an existing file, so the first copy under this name stays.
    QFile::copy(home_ + QStringLiteral("/config/VelmoraApps/Velmora Rezerud.conf"),
                report_.path(name_ + QStringLiteral("-settings-after.conf")));
}

}  // namespace realstack
