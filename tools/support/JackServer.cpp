#include "JackServer.h"

#include "Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <jack/jack.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// libjack keeps JACK metadata in a Berkeley DB under /dev/shm/jack_db-<uid>, shared by every JACK
// server and client of the user. When one test's server removes it while another test's client
// opens it, libdb's failed open leaks a few small blocks inside libjack. The leak checker reads this
// from every program that starts a JACK server.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdb-5.3.so\n";
}

namespace velmora::test {

namespace {

// How often the server's socket, or a connection the server refused, is tried again: more often
// only adds noise; a dummy server comes up in well under 1 s.
constexpr int kConnectRetryMs = 50;
// How often a busy pool, or a jackd refusing for lack of slots, is tried again.
constexpr int kServerSlotRetryMs = 100;
// How often a name the registry still gives another server is tried again: that server takes
// seconds or minutes to end.
constexpr int kTakenNameRetryMs = 1000;

void quietJack(const char*)
{
}

// Shared by every test program of the machine, whichever build or worktree it comes from.
QString poolFolder()
{
    return QDir::temp().filePath(QStringLiteral("velmora-jack-servers"));
}

QString poolName(int index)
{
    return QStringLiteral("velmora-test-slot-%1").arg(index);
}

// Opens and locks the named lock file of the pool's folder without waiting; -1 when another
// program holds it.
int lockNamed(const QString& name)
{
    QDir().mkpath(poolFolder());
    const QByteArray lockFile = QFile::encodeName(poolFolder() + QLatin1Char('/') + name + QStringLiteral(".lock"));
    const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// Whether a jackd of this user runs; given a name, one serving that name (as the fixture starts
// them, "-n <name>").
bool jackdRuns(const QString& serverName = QString())
{
    const uid_t user = ::getuid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!entry.front().isDigit())
            continue;
        QFile command(proc.filePath(entry + QStringLiteral("/comm")));
        if (!command.open(QIODevice::ReadOnly) || command.readAll().trimmed() != "jackd")
            continue;
        struct stat process {};
        if (::stat(QFile::encodeName(proc.filePath(entry)).constData(), &process) != 0 || process.st_uid != user)
            continue;
        if (serverName.isEmpty())
            return true;
        // The arguments, each ended by a null byte.
        QFile arguments(proc.filePath(entry + QStringLiteral("/cmdline")));
        const QByteArray named = QByteArray("\0-n\0", 4) + serverName.toUtf8() + '\0';
        if (arguments.open(QIODevice::ReadOnly) && arguments.readAll().contains(named))
            return true;
    }
    return false;
}

}  // namespace

JackServer::JackServer()
{
    tag_ = QStringLiteral("%1-%2")
               .arg(QCoreApplication::applicationPid())
               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

JackServer::~JackServer()
{
    stop();
}

bool JackServer::isAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty();
}

bool JackServer::takeServerName(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // From a random name on, so that programs starting together do not all queue for the first.
    const int first = static_cast<int>(QRandomGenerator::global()->bounded(kServerPool));
    for (;;) {
        for (int i = 0; i < kServerPool; ++i) {
            const QString name = poolName((first + i) % kServerPool);
            const int fd = lockNamed(name);
            // The server of a test that was killed can outlive it, ending for minutes when it
            // stalled (see the class comment): its name is not free until it has ended.
            if (fd >= 0 && jackdRuns(name)) {
                ::close(fd);
                continue;
            }
            if (fd >= 0) {
                lockFd_ = fd;
                name_ = name;
                return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kServerSlotRetryMs);
    }
}

// jackd keeps one registry of servers per machine (/dev/shm/jack-shm-registry) with 8 places, and
// takes back the place of a server that died only when a server of the same name starts. Servers
// of other programs killed uncleanly keep theirs for good. With no jackd of this user running and
// every other name of the pool free (no test program is about to start one), the registry, and the
// shared memory and semaphores its dead servers left, can go: the next jackd makes them anew. The
// registry of another user is never touched.
bool JackServer::resetServerRegistry() const
{
    if (jackdRuns())
        return false;
    QList<int> held;
    bool wholePool = true;
    for (int i = 0; i < kServerPool && wholePool; ++i) {
        if (poolName(i) == name_)
            continue;
        const int fd = lockNamed(poolName(i));
        wholePool = fd >= 0;
        if (wholePool)
            held.append(fd);
    }
    bool reset = false;
    if (wholePool && !jackdRuns()) {
        QDir shm(QStringLiteral("/dev/shm"));
        const uid_t user = ::getuid();
        const QString registry = QStringLiteral("jack-shm-registry");
        struct stat registryFile {};
        if (::stat(QFile::encodeName(shm.filePath(registry)).constData(), &registryFile) == 0 && registryFile.st_uid == user)
            reset = shm.remove(registry);
        if (reset) {
            const QStringList leftovers{QStringLiteral("jack-%1-*").arg(user), QStringLiteral("jack_sem.%1_*").arg(user)};
            for (const QString& file : shm.entryList(leftovers, QDir::Files | QDir::System | QDir::Hidden))
                shm.remove(file);
        }
    }
    for (const int fd : std::as_const(held))
        ::close(fd);
    return reset;
}

// libjack keeps a small shared-memory file per client and server ("jack_sem.<uid>_<server>_<client>")
// that a server stopped under its clients never removes.
void JackServer::removeLeftoverSemaphores() const
{
    QDir shm(QStringLiteral("/dev/shm"));
    const QString pattern = QStringLiteral("jack_sem.%1_%2_*").arg(::getuid()).arg(name_);
    for (const QString& file : shm.entryList({pattern}, QDir::Files | QDir::System | QDir::Hidden))
        shm.remove(file);
}

bool JackServer::takeName(int slotTimeoutMs)
{
    if (lockFd_ >= 0)
        return true;
    if (!takeServerName(slotTimeoutMs)) {
        error_ = QStringLiteral("no JACK server name of the pool came free within %1 ms").arg(slotTimeoutMs);
        return false;
    }
    // Every JACK client of this process must find this server, including RtMidi's, which passes
    // no server name of its own.
    qputenv("JACK_DEFAULT_SERVER", name_.toUtf8());
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    return true;
}

bool JackServer::start(int timeoutMs, int slotTimeoutMs)
{
    QDeadlineTimer slotDeadline(slotTimeoutMs);
    if (!takeName(slotTimeoutMs))
        return false;
    // A test that died while holding this name, or this server's last run, may have left its
    // clients' files: no server of this name runs now, so none is in use.
    removeLeftoverSemaphores();

    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test process that dies (a crash, ctest's timeout) must not leave its server behind.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const QByteArray server = name_.toUtf8();
    const QByteArray monitorName = clientName(QStringLiteral("monitor")).toUtf8();
    for (;;) {
        output_.clear();
        // A long client timeout: on a loaded machine (tests side by side, sanitizers) a client that
        // misses JACK's default deadline is thrown out, and the events on its ports with it.
        process_.start(QStringLiteral("jackd"), {QStringLiteral("-S"), QStringLiteral("--no-realtime"), QStringLiteral("-t"),
                                                 QStringLiteral("10000"), QStringLiteral("-n"), name_,
                                                 QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                                                 QStringLiteral("48000"), QStringLiteral("-p"), QString::number(periodFrames_)});
        if (!process_.waitForStarted(timeoutMs)) {
            error_ = QStringLiteral("jackd did not start: ") + process_.errorString();
            stop();
            return false;
        }
        QDeadlineTimer deadline(timeoutMs);
        while (!monitor_ && process_.state() == QProcess::Running && !deadline.hasExpired()) {
            jack_status_t status{};
            monitor_ = jack_client_open(monitorName.constData(),
                                        static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                        server.constData());
            if (!monitor_) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, kConnectRetryMs);
                QThread::msleep(kConnectRetryMs);
            }
        }
        if (monitor_)
            break;
        // jackd refuses a server beyond the machine's limit (servers outside the pool hold the
        // slots), on a loaded machine only after a while: try again until the pool's deadline.
        const bool stopped = process_.state() != QProcess::Running;
        if (stopped && serverOutput().contains(QStringLiteral("Too many servers already active")) && !slotDeadline.hasExpired()) {
            if (!resetServerRegistry())
                QThread::msleep(kServerSlotRetryMs);
            continue;
        }
        // It refuses a name the registry gives a live process: a server of this name that has not
        // ended yet, or one that died without a word and whose process ID a new process took.
        // Either frees the name in time.
        if (stopped && serverOutput().contains(QStringLiteral("server already active")) && !slotDeadline.hasExpired()) {
            QThread::msleep(kTakenNameRetryMs);
            continue;
        }
        error_ = QStringLiteral("jackd %1 did not accept clients: %2").arg(name_, serverOutput());
        stop();
        return false;
    }

    jack_set_process_callback(
        monitor_,
        [](jack_nframes_t, void* counter) {
            static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
            return 0;
        },
        &cycles_);
    if (jack_activate(monitor_) != 0) {
        error_ = QStringLiteral("cannot activate the monitor client");
        stop();
        return false;
    }
    return true;
}

void JackServer::stop()
{
    stopProcess();
    if (lockFd_ >= 0) {
        removeLeftoverSemaphores();
        // The name goes to the next test: no client this process opens from now on may join
        // that test's server.
        if (qgetenv("JACK_DEFAULT_SERVER") == name_.toUtf8())
            qputenv("JACK_DEFAULT_SERVER", (QStringLiteral("velmora-test-stopped-") + tag_).toUtf8());
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

void JackServer::stopKeepingName()
{
    stopProcess();
}

void JackServer::stopProcess()
{
    if (monitor_) {
        jack_client_close(monitor_);
        monitor_ = nullptr;
    }
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        serverOutput();
    }
}

QString JackServer::serverOutput()
{
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

QStringList JackServer::portNames(const QString& pattern) const
{
    QStringList names;
    if (!monitor_)
        return names;
    const QByteArray regex = pattern.toUtf8();
    const char** ports = jack_get_ports(monitor_, pattern.isEmpty() ? nullptr : regex.constData(), nullptr, 0);
    if (!ports)
        return names;
    for (const char** port = ports; *port; ++port)
        names.append(QString::fromUtf8(*port));
    jack_free(ports);
    return names;
}

int JackServer::connectOnce(const QString& source, const QString& destination) const
{
    if (!monitor_)
        return -1;
    return jack_connect(monitor_, source.toUtf8().constData(), destination.toUtf8().constData());
}

bool JackServer::connect(const QString& source, const QString& destination, int timeoutMs)
{
    if (!monitor_)
        return false;
    QElapsedTimer sinceTried;
    const bool connected = waitUntil(
        [&] {
            if (sinceTried.isValid() && sinceTried.elapsed() < kConnectRetryMs)
                return false;
            sinceTried.start();
            const int answer = connectOnce(source, destination);
            return answer == 0 || answer == EEXIST;
        },
        timeoutMs);
    return connected && waitForCycles(2, timeoutMs);
}

bool JackServer::waitUntilConnected(const QString& portName, int timeoutMs)
{
    if (!monitor_)
        return false;
    const QByteArray name = portName.toUtf8();
    const bool connected = waitUntil(
        [&] {
            jack_port_t* port = jack_port_by_name(monitor_, name.constData());
            return port && jack_port_connected(port) > 0;
        },
        timeoutMs);
    return connected && waitForCycles(2, timeoutMs);
}

JackServer::ClientNameLock::ClientNameLock(const QString& clientName, int timeoutMs)
{
    const QString name = QStringLiteral("client-") + QString::fromLatin1(clientName.toUtf8().toHex());
    QDeadlineTimer deadline(timeoutMs);
    while ((fd_ = lockNamed(name)) < 0 && !deadline.hasExpired())
        QThread::msleep(kServerSlotRetryMs);
}

JackServer::ClientNameLock::~ClientNameLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool JackServer::waitForCycles(std::uint64_t cycles, int timeoutMs)
{
    const std::uint64_t target = cycles_.load() + cycles;
    return waitUntil([&] { return cycles_.load() >= target; }, timeoutMs);
}

}  // namespace velmora::test
