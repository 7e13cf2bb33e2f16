#pragma once
// A private JACK server for tests: `jackd -S -n <name> -d dummy`, so no sound card is needed and
// tests can run side by side. start() (or takeName()) puts JACK_DEFAULT_SERVER=<name> in this
// process's environment, so every JACK client opened afterwards (RtMidi's included) looks for this
// server; the destructor stops it. A server can be stopped and started again under the same name,
// as a user's server restarts.
//
// Server slots: jackd allows only a few servers per machine (per /dev/shm), and the slot of a server
// that died is taken back only by a server of the same name. Names therefore come from a small
// fixed pool, each held with flock(2) for as long as its server runs, so that concurrent test
// programs (of every build and worktree of the machine) never start more servers than the pool
// holds, and a slot left by a killed test is reused by the next one. start() waits for a free
// name, and starts jackd again while it refuses for lack of slots (servers outside the pool). When
// it refuses while no jackd of this user runs at all, the slots are held by servers that died
// (killed runs of any program): the registry of servers is then reset (see resetServerRegistry).
//
// The server runs synchronously (-S): a cycle ends only when every client has run, so a loaded
// machine delays MIDI events instead of losing them or handing them over twice. A client that dies
// while active (a program killed, not ended) stalls it: each cycle waits the client time-out, and
// the server answers nothing else (a close, its own end) for about two minutes, until it has
// removed that client. Tests end the programs they start with SIGTERM.
//
// A monitor client of the fixture counts process cycles, which lets a test wait until a new
// connection is in effect before it sends.
//
// JACK keeps each client's notification socket in /dev/shm under the client's name and the user,
// not the server: two clients of one name on two servers of one user collide (opening or closing at
// once, both can be refused). Tests that may run side by side therefore name their JACK clients
// with clientName(); a client whose name is fixed (the program's own) is opened and closed only
// under a ClientNameLock.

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

    // Takes a free name of the pool for this server and points JACK_DEFAULT_SERVER at it, without
    // starting the server: clients opened from now on look for a server that is not there yet.
    // False with errorString() when no name frees up within slotTimeoutMs. start() does it when
    // no name is held.
    bool takeName(int slotTimeoutMs = 240000);
    // Starts the server and waits until it accepts clients; false with errorString() when no name
    // of the pool frees up within slotTimeoutMs, or the server does not come up within timeoutMs
    // of its last start.
    bool start(int timeoutMs = 60000, int slotTimeoutMs = 240000);
    // Stops the server, removes what its clients left in /dev/shm and frees its name.
    void stop();
    // Stops the server (its clients are told it shut down) and keeps its name for the next start().
    void stopKeepingName();
    // Frames per process cycle at 48 kHz, for the next start(): 256 (5.3 ms) unless set. A long
    // period makes a slow server: each cycle carries as many MIDI events as its port buffers hold.
    void setPeriodFrames(int frames) { periodFrames_ = frames; }

    // How many servers the pool lets run at once, machine-wide; jackd allows 8.
    static constexpr int kServerPool = 6;

    QString name() const { return name_; }
    // base followed by this server's unique tag.
    QString clientName(const QString& base) const { return base + QLatin1Char(' ') + tag_; }
    QString errorString() const { return error_; }
    // What jackd printed so far (for a failing test to show).
    QString serverOutput();

    // Full names ("client:port") of the server's ports matching a regular expression.
    QStringList portNames(const QString& pattern = QString()) const;
    // One attempt at connecting two ports (full names): jack_connect's answer (0, EEXIST when they
    // are connected already, else a refusal).
    int connectOnce(const QString& source, const QString& destination) const;
    // Connects two ports (full names) as a patchbay does, and waits as waitUntilConnected() does.
    // JACK refuses a connection to a client that is not active yet, and a port may be listed
    // before its client is: a refused or missing port is tried again until timeoutMs.
    bool connect(const QString& source, const QString& destination, int timeoutMs = 30000);
    // Waits until the port (full name) is connected to something and two process cycles have run
    // since, so that the connection carries what is sent next.
    bool waitUntilConnected(const QString& portName, int timeoutMs = 30000);
    bool waitForCycles(std::uint64_t cycles, int timeoutMs = 30000);
    // Process cycles the server has run since it started.
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }

    // Machine-wide, for as long as it lives: the right to have a JACK client of this name on a test
    // server (the program's, whose name the test cannot choose). Waits up to timeoutMs for it.
    class ClientNameLock {
    public:
        explicit ClientNameLock(const QString& clientName, int timeoutMs = 120000);
        ~ClientNameLock();
        ClientNameLock(const ClientNameLock&) = delete;
        ClientNameLock& operator=(const ClientNameLock&) = delete;
        bool isHeld() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };

private:
    // Takes a free name of the pool (its lock held in lockFd_); false when none frees up in time.
    bool takeServerName(int timeoutMs);
    void removeLeftoverSemaphores() const;
    void stopProcess();
    // Resets the machine's registry of JACK servers when no server of this user runs and no other
    // test program holds a name of the pool; true when it did.
    bool resetServerRegistry() const;

    int lockFd_ = -1;
    int periodFrames_ = 256;
    QString tag_;
    QString name_;
    QString error_;
    QProcess process_;
    QString output_;
    _jack_client* monitor_ = nullptr;
    std::atomic<std::uint64_t> cycles_{0};
};

}  // namespace velmora::test
