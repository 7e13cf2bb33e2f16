// The checks' own reader of a port, run as a program of its own (realstack-checks --read) so that
// it can be stopped and go on as aseqdump can, and print what it reads as aseqdump does, so that
// one parser reads both. Unlike aseqdump it can take only notes (a client event filter, as a sound
// module that wants only notes sets: the kernel then refuses every other event a sender gives it),
// read slower than a burst, read as a synthesizer does (blocking in read(), then rendering for a
// while), listen on several ports of one client, have a smaller queue, and say when its queue
// overflowed and what each of its reads took.
//
// Also the second sender (realstack-checks --fill): a client that sends events straight to a reader's
// port, as another program patched to the same synthesizer does, and so fills its queue where the
// program cannot see it coming; it can keep a reader that sleeps in read() asleep meanwhile, and
// fill only once told, so that what the program hands that reader first waits in its queue. And a
// client whose names hold lines that look like the sequencer's list of clients (--name-holds), as
// any program may name itself and its ports: the kernel prints names as they are.

#include "Sequencer.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sched.h>

namespace realstack {

namespace {

// The second sender's events: a kind no reader here prints, so what the program sent stays apart.
constexpr snd_seq_event_type_t kFillerEvent = SND_SEQ_EVENT_USR0;

void sleepMs(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec wait{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) < 0 && errno == EINTR) {
    }
}

// On one CPU only.
bool pinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The kernel keeps a slice of each second for other tasks while real-time ones run (95% for them by
// default): with the limit off, a real-time task that keeps a CPU keeps every other task there from
// running at all. SCHED_IDLE for the sleeper would not do: such a task still gets a share, and
// right after it wakes it runs at once.
constexpr const char* kRealTimeLimit = "/proc/sys/kernel/sched_rt_runtime_us";

long readLimit()
{
    long value = 0;
    FILE* file = std::fopen(kRealTimeLimit, "r");
    if (!file)
        return 0;
    if (std::fscanf(file, "%ld", &value) != 1)
        value = 0;
    std::fclose(file);
    return value;
}

bool writeLimit(long value)
{
    FILE* file = std::fopen(kRealTimeLimit, "w");
    if (!file)
        return false;
    const bool written = std::fprintf(file, "%ld\n", value) > 0;
    return std::fclose(file) == 0 && written;
}

void print(const snd_seq_event_t& event, int ports)
{
    char text[96];
    const auto& note = event.data.note;
    const auto& control = event.data.control;
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
        std::snprintf(text, sizeof text, "%-22s %2d, note %d, velocity %d",
                      event.type == SND_SEQ_EVENT_NOTEON ? "Note on" : "Note off", note.channel, note.note, note.velocity);
        break;
    case SND_SEQ_EVENT_CONTROLLER:
        std::snprintf(text, sizeof text, "Control change         %2d, controller %u, value %d", control.channel, control.param,
                      control.value);
        break;
    case SND_SEQ_EVENT_PGMCHANGE:
        std::snprintf(text, sizeof text, "Program change         %2d, program %d", control.channel, control.value);
        break;
    case SND_SEQ_EVENT_CHANPRESS:
        std::snprintf(text, sizeof text, "Channel aftertouch     %2d, value %d", control.channel, control.value);
        break;
    case SND_SEQ_EVENT_PITCHBEND:
        std::snprintf(text, sizeof text, "Pitch bend             %2d, value %d", control.channel, control.value);
        break;
    default:
        return;
    }
    if (ports > 1)
        std::printf("%3d:%-3d %s [to %d]\n", event.source.client, event.source.port, text, event.dest.port);
    else
        std::printf("%3d:%-3d %s\n", event.source.client, event.source.port, text);
}

std::atomic<bool> released{false};
std::atomic<bool> toFill{false};

}  // namespace

int runOwnReader(const QString& address, const OwnReaderOptions& options)
{
    if (options.cpu >= 0 && !pinTo(options.cpu)) {
        std::fprintf(stderr, "cannot run on CPU %d\n", options.cpu);
        return 1;
    }
    snd_seq_t* seq = nullptr;
    // Blocking: a read waits in the kernel until an event comes, as a synthesizer's does.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) < 0) {
        std::fprintf(stderr, "cannot open the sequencer\n");
        return 1;
    }
    snd_seq_set_client_name(seq, options.name.toUtf8().constData());
    if (options.queue > 0 && snd_seq_set_client_pool_input(seq, options.queue) < 0) {
        std::fprintf(stderr, "cannot make its queue %d events\n", options.queue);
        return 1;
    }
    if (options.notesOnly) {
        snd_seq_set_client_event_filter(seq, SND_SEQ_EVENT_NOTEON);
        snd_seq_set_client_event_filter(seq, SND_SEQ_EVENT_NOTEOFF);
    }
    snd_seq_addr_t source{};
    if (snd_seq_parse_address(seq, &source, address.toUtf8().constData()) < 0) {
        std::fprintf(stderr, "no port %s\n", address.toUtf8().constData());
        return 1;
    }
    for (int each = 0; each < options.ports; ++each) {
        const int port = snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 || snd_seq_connect_from(seq, port, source.client, source.port) < 0) {
            std::fprintf(stderr, "cannot subscribe to %s\n", address.toUtf8().constData());
            return 1;
        }
    }
    snd_seq_client_pool_t* pool = nullptr;
    snd_seq_client_pool_alloca(&pool);
    const int queueSize = snd_seq_get_client_pool(seq, pool) == 0 ? int(snd_seq_client_pool_get_input_pool(pool)) : -1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Queue: %d events\nWaiting for data. Press Ctrl+C to end.\nSource  Event                  Ch  Data\n", queueSize);
    // What the last read() of the kernel brought: alsa-lib reads as many events as wait (up to its
    // buffer's 500) in one read() and hands them out one by one. Each read's events are printed as a
    // group, ended by a "Read:" line with the time the read returned (now(): the clock of the program's
    // log lines), so that what one read took can be told from what the next took.
    int readEvents = 0;
    int readFillers = 0;
    double readAt = 0;
    for (;;) {
        const bool readsNow = snd_seq_event_input_pending(seq, 0) == 0;
        snd_seq_event_t* event = nullptr;
        const int got = snd_seq_event_input(seq, &event);
        if (got == -ENOSPC) {
            // The kernel found its overflow mark as this read() began, threw the queue away and
            // cleared the mark; reading goes on, as aseqdump's does.
            std::printf("Overflow: read() said -ENOSPC at %.3f; the read before it brought %d events (%d from the second "
                        "sender) of a queue of %d\n",
                        now(), readEvents, readFillers, queueSize);
            readEvents = readFillers = 0;
            continue;
        }
        if (got == -EAGAIN || got == -EINTR)
            continue;
        if (got < 0)
            return 1;
        if (readsNow) {
            readEvents = readFillers = 0;
            readAt = now();
        }
        ++readEvents;
        if (event->type == kFillerEvent)
            ++readFillers;
        else
            print(*event, options.ports);
        sleepMs(options.slowMs);
        // All that read() brought is handled: render it, as a synthesizer does before it reads again.
        if (snd_seq_event_input_pending(seq, 0) == 0) {
            std::printf("Read: %d events (%d from the second sender) at %.3f\n", readEvents, readFillers, readAt);
            sleepMs(options.processMs);
        }
    }
}

int runQueueFiller(const QString& address, int count, int cpu)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGUSR1, [](int) { released = true; });
    std::signal(SIGUSR2, [](int) { toFill = true; });
    // Given a CPU, it takes it before its first event: a reader there that sleeps in read() wakes
    // with that event but runs only once this one lets the CPU go.
    long limit = 0;
    bool holds = false;
    if (cpu >= 0) {
        if (!pinTo(cpu)) {
            std::fprintf(stderr, "cannot run on CPU %d\n", cpu);
            return 1;
        }
        limit = readLimit();
        const sched_param realTime{1};
        holds = writeLimit(-1) && sched_setscheduler(0, SCHED_FIFO, &realTime) == 0;
        std::printf(holds ? "Holding CPU %d at SCHED_FIFO, the real-time limit off\n"
                          : "Could NOT hold CPU %d at SCHED_FIFO with the real-time limit off: readers there may run\n",
                    cpu);
    }
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) {
        std::fprintf(stderr, "cannot open the sequencer\n");
        return 1;
    }
    snd_seq_set_client_name(seq, "realstack second sender");
    const int port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ, SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t to{};
    if (port < 0 || snd_seq_parse_address(seq, &to, address.toUtf8().constData()) < 0) {
        std::fprintf(stderr, "no port %s\n", address.toUtf8().constData());
        return 1;
    }
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    event.type = kFillerEvent;
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
    snd_seq_ev_set_dest(&event, to.client, to.port);
    snd_seq_ev_set_direct(&event);
    // Keeps the CPU, spinning (a sleep would let the reader run), until told to fill (SIGUSR2) and
    // then until released (SIGUSR1); at most 15 s in all, should the checks never release it (the
    // kernel warns of a CPU held much longer).
    const std::time_t until = std::time(nullptr) + 15;
    if (cpu >= 0) {
        std::printf("Ready to fill on SIGUSR2\n");
        while (!toFill && !released && std::time(nullptr) < until) {
        }
    }
    int taken = 0;
    int refused = 0;
    // Straight into the reader's queue, never waiting: a refusal is the overflow the checks want.
    for (int i = 0; i < count; ++i)
        (snd_seq_event_output_direct(seq, &event) >= 0 ? taken : refused) += 1;
    std::printf("Filled: %d taken, %d refused\n", taken, refused);
    if (cpu >= 0) {
        while (!released && std::time(nullptr) < until) {
        }
        const sched_param normal{0};
        sched_setscheduler(0, SCHED_OTHER, &normal);
        if (holds)
            writeLimit(limit);
    }
    snd_seq_close(seq);
    return 0;
}

int runNameThatHoldsAClientLine(int client, bool later)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0 || snd_seq_set_client_name(seq, "f") < 0) {
        std::fprintf(stderr, "cannot open the sequencer\n");
        return 1;
    }
    // The kernel's own header line for a client, as it writes this one's: "Client 130 : "f" [User
    // Legacy]"; its type, in brackets, is what the forged one ends with.
    QString type = QStringLiteral("[User Legacy]");
    const QString own = QStringLiteral("Client %1 : \"f\" [").arg(snd_seq_client_id(seq), 3);
    for (const QString& line : sequencerClients().split('\n'))
        if (line.startsWith(own))
            type = line.mid(own.size() - 1);
    // Names hold 63 bytes: the header in the client's name, the pool's lines in the names of two ports
    // (the kernel prints each port's name on a line of its own), each ended by a line break, so that
    // the kernel's own rest of the line ('" [User Legacy]', '" (R-e-)') stands on a line of its own.
    const QByteArray header = QStringLiteral("f\nClient %1 : \"x\" %2\n").arg(client, 3).arg(type).toUtf8();
    const QByteArray pool[] = {QByteArrayLiteral("p\n  Input pool :\n    Pool size          : 200\n"),
                               QByteArrayLiteral("q\n  Input pool :\n    Alloc failures     : 0\n")};
    const auto forge = [&] {
        if (snd_seq_set_client_name(seq, header.constData()) < 0)
            return false;
        for (const QByteArray& name : pool)
            if (snd_seq_create_simple_port(seq, name.constData(), SND_SEQ_PORT_CAP_READ, SND_SEQ_PORT_TYPE_MIDI_GENERIC) < 0)
                return false;
        return true;
    };
    if (!later && !forge()) {
        std::fprintf(stderr, "cannot take that name\n");
        return 1;
    }
    std::printf("Named: client %d\n", snd_seq_client_id(seq));
    for (int signal = 0; sigwait(&signals, &signal) == 0 && signal == SIGUSR1;) {
        if (!forge()) {
            std::fprintf(stderr, "cannot take that name\n");
            return 1;
        }
        std::printf("Forged: %s\n", QString::fromUtf8(header).replace('\n', QStringLiteral("\\n")).toUtf8().constData());
    }
    snd_seq_close(seq);
    return 0;
}

}  // namespace realstack
