#include "JackServer.h"

#include "Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <jack/jack.h>
#include <sys/prctl.h>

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

// Polling the server socket too often only adds noise; a dummy server comes up in well under 1 s.
constexpr int kConnectRetryMs = 50;
// jackd refuses a server beyond its per-machine limit within a few milliseconds of starting.
constexpr int kServerSlotCheckMs = 300;
constexpr int kServerSlotRetryMs = 250;

void quietJack(const char*)
{
}

}  // namespace

JackServer::JackServer()
{
    tag_ = QStringLiteral("%1-%2")
               .arg(QCoreApplication::applicationPid())
               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    name_ = QStringLiteral("velmora-test-") + tag_;
}

JackServer::~JackServer()
{
    stop();
}

bool JackServer::isAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty();
}

bool JackServer::start(int timeoutMs)
{
    // Every JACK client of this process must find this server, including RtMidi's, which passes
    // no server name of its own.
    qputenv("JACK_DEFAULT_SERVER", name_.toUtf8());
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);

    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test process that dies (a crash, ctest's timeout) must not leave its server behind: jackd
    // allows only a few servers per machine, and orphans would starve the tests that follow.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QDeadlineTimer deadline(timeoutMs);
    // Tests running side by side can hold every server slot jackd allows: wait for one to free.
    for (;;) {
        // A long client timeout: on a loaded machine (tests side by side, sanitizers) a client that
        // misses JACK's default deadline is thrown out, and the events on its ports with it.
        process_.start(QStringLiteral("jackd"), {QStringLiteral("--no-realtime"), QStringLiteral("-t"),
                                                 QStringLiteral("10000"), QStringLiteral("-n"), name_,
                                                 QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                                                 QStringLiteral("48000"), QStringLiteral("-p"), QStringLiteral("256")});
        if (!process_.waitForStarted(timeoutMs)) {
            error_ = QStringLiteral("jackd did not start: ") + process_.errorString();
            return false;
        }
        if (process_.waitForFinished(kServerSlotCheckMs) && !deadline.hasExpired()
            && process_.readAll().contains("Too many servers already active")) {
            QThread::msleep(kServerSlotRetryMs);
            continue;
        }
        break;
    }

    const QByteArray server = name_.toUtf8();
    const QByteArray monitorName = clientName(QStringLiteral("monitor")).toUtf8();
    while (!monitor_) {
        jack_status_t status{};
        monitor_ = jack_client_open(monitorName.constData(),
                                    static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                    server.constData());
        if (monitor_)
            break;
        if (process_.state() != QProcess::Running || deadline.hasExpired()) {
            error_ = QStringLiteral("jackd %1 did not accept clients: %2").arg(name_, serverOutput());
            stop();
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, kConnectRetryMs);
        QThread::msleep(kConnectRetryMs);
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

bool JackServer::waitForCycles(std::uint64_t cycles, int timeoutMs)
{
    const std::uint64_t target = cycles_.load() + cycles;
    return waitUntil([&] { return cycles_.load() >= target; }, timeoutMs);
}

}  // namespace velmora::test
