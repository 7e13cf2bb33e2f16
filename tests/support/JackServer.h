#pragma once
// A private JACK server for tests: `jackd -n <unique name> -d dummy`, so no sound card is needed and
// tests can run side by side. start() puts JACK_DEFAULT_SERVER=<name> in this process's environment,
// so every JACK client opened afterwards (RtMidi's included) joins this server; the destructor stops it.
//
// A monitor client of the fixture counts process cycles, which lets a test wait until a new
// connection is in effect before it sends.
//
// JACK keeps each client's notification socket in /dev/shm under the client's name and the user,
// not the server: two clients of one name on two servers of one user collide. Tests that may run
// side by side therefore name their JACK clients with clientName().

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

struct _jack_client;

namespace velmora::test {

class JackServer {
public:
    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Whether jackd is installed.
    static bool isAvailable();

    // Starts the server and waits until it accepts clients; false with errorString() when it
    // does not come up within timeoutMs.
    bool start(int timeoutMs = 20000);
    void stop();

    QString name() const { return name_; }
    // base followed by this server's unique tag.
    QString clientName(const QString& base) const { return base + QLatin1Char(' ') + tag_; }
    QString errorString() const { return error_; }
    // What jackd printed so far (for a failing test to show).
    QString serverOutput();

    // Full names ("client:port") of the server's ports matching a regular expression.
    QStringList portNames(const QString& pattern = QString()) const;
    // Waits until the port (full name) is connected to something and two process cycles have run
    // since, so that the connection carries what is sent next.
    bool waitUntilConnected(const QString& portName, int timeoutMs = 10000);
    bool waitForCycles(std::uint64_t cycles, int timeoutMs = 10000);
    // Process cycles the server has run since it started.
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }

private:
    QString tag_;
    QString name_;
    QString error_;
    QProcess process_;
    QString output_;
    _jack_client* monitor_ = nullptr;
    std::atomic<std::uint64_t> cycles_{0};
};

}  // namespace velmora::test
