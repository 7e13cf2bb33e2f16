// A hardware MIDI port, fed no faster than its wire drains. The VM's second 16550 UART (0x2f8, IRQ
// 3) under snd-serial-u16550 is a card with one MIDI port; snd-seq-midi makes it a kernel client of
// the sequencer (port type MIDI_GENERIC | HARDWARE | PORT), which writes each event into the rawmidi
// output buffer (4 KB) and drops one that does not fit with no word to the sender, only a
// rate-limited kernel line ("seq_midi: MIDI output buffer overrun"). The driver keeps a buffer of
// its own (32 KB) ahead of the UART. On this machine the pacer holds the UART to a DIN wire's 3,125
// bytes a second and appends what went out to wire.bin in the results folder (Wire.h), which the
// checks read back here as a synthesizer's MIDI input would.
//
// The program's port is connected to the hardware port, as a user connects an interface, and the
// client plays: a preset recall, 20 s of faders and notes faster than the wire drains, chords a
// little faster than it, faders and notes at two thirds of it; then, with the port connected to
// Midi Through and Midi Through to the hardware port (as a patchbay wired through Midi Through
// does), the 20 s again, and plays during which a patchbay moves the hardware port from one path to
// another, or it is reached by several (behind both of Midi Through's ports, or behind the two
// passing each event round each other). What came out of the wire must leave no note sounding, have
// every note event once (once a path) and in order (where a patchbay left the port with no path for
// longer than the program carries what it missed, a note struck meanwhile may be missing), each
// controller's last value and its values in the order sent (thinned is fine; where the wire carries
// it all, what came is what was sent in its order, less thinned values, which a machine with time
// to spare does not thin), and come within seconds of its send or of when the wire could have
// played it; and the kernel must have dropped nothing. How soon it came, how many values were
// thinned and how busy the wire was from the play's first byte to its last are figures in each
// play's detail: a starved machine's late drains change them.

#include "AlsaSupport.h"
#include "ClientMessageFixtures.h"
#include "FrameEncoding.h"
#include "RealStack.h"
#include "Sequencer.h"
#include "Wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

using namespace velmora::test;

namespace realstack {

namespace {

// The UART's driver and what it is given: the port and IRQ of the VM's second UART, and the
// generic adaptor (one MIDI port; it sends F5 01 before what follows 3 s of silence).
const QString kUartModule = QStringLiteral("snd-serial-u16550");
const QStringList kUartParameters{QStringLiteral("port=0x2f8"), QStringLiteral("irq=3"), QStringLiteral("adaptor=4")};
// The client plays this many times what the wire carries. The kernel's bridge writes a message
// without its status byte when it is the one before's (running status); messages that change
// channel each time take three bytes, which the rate counts.
constexpr double kFasterThanTheWire = 1.9;
constexpr double kMessagesPerSecond = kFasterThanTheWire * kWireBytesPerSecond / 3;
// How far the wire may run behind what was sent. The program is to hand a hardware port no more
// than about 10 ms of wire ahead. Between the guest and the wire's end lie the pacer's pipe (a page,
// 1.3 s of wire, full only while the guest sends faster than the wire drains) and the checks' looks
// (25 ms apart). 2 s leaves a loaded machine room, and fails a wire that runs seconds behind, as
// one handed everything at once does (9 s after 10 s at 1.9 times the wire).
constexpr double kBehindSeconds = 2.0;
// Chords a little faster than the wire: a line of messages waits for it the whole time, and grows
// by a fifth of the wire's time, 2 s over the 10 s; notes are never thinned.
constexpr double kChordsFasterThanTheWire = 1.2;
// Arrival times are known to within this: how often the checks look at what came out of the wire.
constexpr int kLookMs = 25;
// A wire that sent nothing for this long since the play ended has sent all it will: a lost end
// never comes.
constexpr double kQuietSeconds = 5;
// Beyond the time the wire needs to carry all that was sent: a bound only a stuck VM reaches.
constexpr double kSlackSeconds = 60;
constexpr int kProbeNote = 120;
const QString kOverrun = QStringLiteral("MIDI output buffer overrun");

// What came out of the wire, read as a synthesizer's MIDI input reads it: channel messages with
// running status, a note on of velocity 0 taken as a note off. F5 and its data byte (the driver's
// port selection) are skipped without ending the running status; real-time bytes are skipped
// wherever they come; any other system message ends the running status and is skipped with its
// data. Skipped bytes are counted. No I/O.
class WireDecoder {
public:
    template <typename Found>
    void feed(const char* bytes, qsizetype size, Found&& found)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const auto byte = std::uint8_t(bytes[i]);
            if (byte >= 0xF8) {
                ++skipped_;
            } else if (byte == 0xF5) {
                portSelection_ = true;
                ++skipped_;
            } else if (byte >= 0xF0) {
                status_ = 0;
                ++skipped_;
            } else if (byte >= 0x80) {
                status_ = byte;
                have_ = 0;
                portSelection_ = false;
            } else if (portSelection_ || status_ == 0) {
                portSelection_ = false;
                ++skipped_;
            } else {
                data_[have_++] = byte;
                const int length = (status_ & 0xF0) == 0xC0 || (status_ & 0xF0) == 0xD0 ? 1 : 2;
                if (have_ == length) {
                    have_ = 0;
                    const bool silent = (status_ & 0xF0) == 0x90 && data_[1] == 0;
                    found(silent ? channelMessage(0x80 | (status_ & 0x0F), data_[0], 0)
                                 : channelMessage(status_, data_[0], data_[1]));
                }
            }
        }
    }
    int skipped() const { return skipped_; }

private:
    std::uint8_t status_ = 0;
    std::array<std::uint8_t, 2> data_{};
    int have_ = 0;
    bool portSelection_ = false;
    int skipped_ = 0;
};

// What the pacer wrote so far, read as it grows; each message arrived when the look that completed
// it ran.
class WireTap {
public:
    explicit WireTap(const QString& path) : fd_(::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC)) {}
    ~WireTap()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void look()
    {
        char buffer[8192];
        ssize_t got = 0;
        const qint64 before = bytes_;
        const double at = now();
        while (fd_ >= 0 && (got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            bytes_ += got;
            lastByteAt_ = at;
            decoder_.feed(buffer, got, [&](const QByteArray& message) {
                messages_.append(message);
                arrived_.append(at);
            });
        }
        if (bytes_ > before)
            looks_.append({at, bytes_});
    }
    // The wire's busy share from the first look that found bytes past bytesBefore to the look that
    // found the last of them: the bytes that came between, against what the wire carries meanwhile.
    // -1 when fewer than two looks found bytes.
    double busyShareSince(qint64 bytesBefore, double* seconds) const
    {
        const auto first = std::find_if(looks_.begin(), looks_.end(), [&](const auto& look) { return look.second > bytesBefore; });
        if (first == looks_.end() || first == std::prev(looks_.end()))
            return -1;
        const auto& last = looks_.back();
        *seconds = last.first - first->first;
        return *seconds > 0 ? double(last.second - first->second) / (*seconds * kWireBytesPerSecond) : -1;
    }
    qsizetype mark() const { return messages_.size(); }
    QList<QByteArray> messagesSince(qsizetype mark) const { return messages_.mid(mark); }
    QList<double> arrivalsSince(qsizetype mark) const { return arrived_.mid(mark); }
    qint64 bytes() const { return bytes_; }
    double lastByteAt() const { return lastByteAt_; }
    int skipped() const { return decoder_.skipped(); }

private:
    int fd_;
    WireDecoder decoder_;
    QList<QByteArray> messages_;
    QList<double> arrived_;
    // Each look that found bytes: when, and all the bytes found by then.
    QList<std::pair<double, qint64>> looks_;
    qint64 bytes_ = 0;
    double lastByteAt_ = 0;
};

// What the client plays: each message with the time it is due, in seconds from the start.
struct Play {
    QString name;
    QString label;
    QList<double> at;
    QList<QByteArray> messages;
    // What a note event's lateness is measured from: its send, for a play the wire carries once
    // fader values are thinned; or when the wire could have played it, had it carried all that was
    // sent before it, for notes that a wire slower than the play must carry all the same.
    enum class Late { afterSend, afterTheWire };
    Late late = Late::afterSend;
    // The wire carries all of it: what came out is to be what was sent, in its order, but for fader
    // values thinned (the detail counts them). Where drains come on time none is; a starved machine
    // drains late, values wait meanwhile and the older ones give way to the newest.
    bool inSentOrder = false;
    // A routing change changeAt seconds in: the index of the first of the note ons struck at it (one
    // right before its first step and one right after each step, in a row; -1 where none comes),
    // and of the first of their note offs (in the same order), each sent struckHeld seconds after
    // its note on: the steps take as long as they take.
    double changeAt = 0;
    qsizetype struckAtChange = -1;
    qsizetype struckOffAtChange = -1;
    double struckHeld = 0;

    void add(double seconds, const QByteArray& message)
    {
        at.append(seconds);
        messages.append(message);
    }
    // Puts a message among the others by the time it is due, after those due at the same time; its
    // index.
    qsizetype insert(double seconds, const QByteArray& message)
    {
        const qsizetype index = std::upper_bound(at.begin(), at.end(), seconds) - at.begin();
        at.insert(index, seconds);
        messages.insert(index, message);
        return index;
    }
};

// A preset recall: 600 values of 16 controllers in 0.3 s (1.3 times what the wire carries, with
// running status), bank select LSB among them, so that no other value can be thinned (each
// controller's values keep their order around it), then a chord held 0.2 s, which the program is to
// play as soon as the wire could have played it after all that. How soon is a figure: where the
// program's drains come on time, the checks' looks, the pipe and the driver's chunks take a tenth of
// a second or so; a starved machine's late drains add to it, as a program that lets the wire sit
// idle while values wait does (about 0.4 s; the output's tests hold it to the wire on a clock of
// their own).
Play presetRecall()
{
    Play play{QStringLiteral("alsa, hardware port: a preset recall (600 values of 16 controllers, bank select LSB among "
                             "them, in 0.3 s, then a chord) arrives whole: each controller's last value, the chord's notes "
                             "once and in order, nothing sounding, nothing dropped by the kernel, the chord at most %1 s "
                             "after the wire could have played it")
                  .arg(kBehindSeconds),
              QStringLiteral("preset recall"),
              {},
              {}};
    play.late = Play::Late::afterTheWire;
    constexpr int kValues = 600;
    constexpr int kControllers = 16;
    constexpr int kBankSelectLSB = 32;
    for (int i = 0; i < kValues; ++i)
        play.add(0.3 * i / kValues, cc(i % kControllers == 0 ? kBankSelectLSB : 101 + i % kControllers,
                                        (i * 37 + i / kControllers) % 128));
    for (int key : {60, 64, 67})
        play.add(0.3, noteOn(key));
    for (int key : {60, 64, 67})
        play.add(0.5, noteOff(key));
    return play;
}

// 20 s (beats of 100 ms) of four faders moved together, each on a channel of its own, and a note
// struck every 100 ms, each held 0.4 s (four sound at once), paced at 1.9 times what the wire
// carries: no two messages in a row share a status byte. Each note's velocity tells it from every
// other note of the play (its key comes back every 36 beats, its velocity every 127), so that each
// note on that came out is known for which it is, however often it came (a note off's velocity does
// not reach the wire). Through: what the port reaches the wire through.
Play playing(const QString& through, int beats = 200)
{
    constexpr int kHeldBeats = 4;
    constexpr double kBeat = 0.1;
    constexpr int kPerBeat = int(kMessagesPerSecond * kBeat + 0.5);
    Play play{QStringLiteral("alsa, hardware port: %1 %2 s of four faders and a note every 100 ms at %3 times the wire's "
                             "speed: every note event once and in order, nothing left sounding, each fader's values in "
                             "the order sent ending on its last, nothing dropped by the kernel, the wire at most %4 s behind")
                  .arg(through.isEmpty() ? QString() : through + QStringLiteral(","))
                  .arg(beats / 10.0)
                  .arg(kFasterThanTheWire)
                  .arg(kBehindSeconds)
                  .simplified(),
              QStringLiteral("%1 s of playing %2").arg(beats / 10.0).arg(through).trimmed(),
              {},
              {}};
    const auto key = [](int beat) { return 48 + beat * 7 % 36; };
    const auto velocity = [](int beat) { return 1 + beat % 127; };
    // Each fader sweeps up and down at a speed of its own.
    const auto sweep = [](int step) { return step % 254 < 128 ? step % 254 : 254 - step % 254; };
    std::array<int, 4> steps{};
    for (int beat = 0; beat < beats + kHeldBeats; ++beat) {
        const double start = beat * kBeat;
        if (beat >= kHeldBeats)
            play.add(start, noteOff(key(beat - kHeldBeats)));
        if (beat >= beats)
            continue;
        play.add(start, noteOn(key(beat), velocity(beat)));
        for (int slot = 2; slot < kPerBeat; ++slot) {
            const int fader = slot % 4;
            steps[fader] += fader + 1;
            play.add(start + kBeat * slot / kPerBeat, cc(kFader + fader, sweep(steps[fader]), fader));
        }
    }
    return play;
}

// 10 s of chords of 8 notes, on two channels in turn, each chord let go as the next is struck:
// 1.2 times what the wire carries with running status (8 note ons of one channel take 17 bytes).
// Nothing can be thinned; a line of 2 s of wire is left at the end, which the program is to hold
// whole.
Play chords()
{
    constexpr double kSeconds = 10;
    constexpr int kChordNotes = 8;
    constexpr double kChordBytes = 2 * (3 + (kChordNotes - 1) * 2);
    constexpr double kBeat = kChordBytes / (kChordsFasterThanTheWire * kWireBytesPerSecond);
    constexpr std::array<int, kChordNotes> kShape{0, 3, 7, 10, 12, 15, 19, 22};
    Play play{QStringLiteral("alsa, hardware port: 10 s of 8-note chords on two channels at %1 times the wire's speed: "
                             "every note event once and in order (none dropped), nothing left sounding, nothing dropped "
                             "by the kernel, the wire at most %2 s behind when it could have played each")
                  .arg(kChordsFasterThanTheWire)
                  .arg(kBehindSeconds),
              QStringLiteral("chords"),
              {},
              {}};
    play.late = Play::Late::afterTheWire;
    const auto root = [](int chord) { return 36 + chord * 5 % 48; };
    const int count = int(kSeconds / kBeat);
    for (int chord = 0; chord <= count; ++chord) {
        const double start = chord * kBeat;
        if (chord > 0)
            for (const int step : kShape)
                play.add(start, channelMessage(0x80 | (chord - 1) % 2, root(chord - 1) + step));
        if (chord < count)
            for (const int step : kShape)
                play.add(start, channelMessage(0x90 | chord % 2, root(chord) + step, 100));
    }
    return play;
}

// 10 s of four faders on one channel, a value every millisecond, and a note every 100 ms held 50
// ms: two thirds of what the wire carries with running status (a value takes 2 bytes). The wire
// carries it all: on a machine with time to spare nothing is thinned, but how many values were is a
// figure (the output's tests hold it to none on a clock of their own).
Play twoThirds()
{
    constexpr int kMillis = 10000;
    Play play{QStringLiteral("alsa, hardware port: 10 s of four faders on one channel and a note every 100 ms at two thirds "
                             "of the wire's speed: what was sent in its order (values thinned at most, counted), every note "
                             "event once, each fader's last value, nothing dropped by the kernel, the wire at most %1 s behind")
                  .arg(kBehindSeconds),
              QStringLiteral("two thirds of the wire"),
              {},
              {}};
    play.inSentOrder = true;
    const auto sweep = [](int step) { return step % 254 < 128 ? step % 254 : 254 - step % 254; };
    for (int ms = 0; ms < kMillis; ++ms) {
        const double at = ms / 1000.0;
        const int key = 60 + ms / 100 % 12;
        if (ms % 100 == 0)
            play.add(at, noteOn(key));
        if (ms % 100 == 50)
            play.add(at, noteOff(key));
        const int fader = ms % 4;
        play.add(at, cc(kFader + fader, sweep(ms / 4 * (fader + 1))));
    }
    return play;
}

// The bytes of a message on the wire as the kernel's bridge writes it, after the message before
// (running: that one's status byte): a channel message of the same status goes without it; any
// other status ends that (the bridge's encoder does so for system messages too).
int wireBytes(const QByteArray& message, std::uint8_t& running)
{
    const auto status = std::uint8_t(message[0]);
    const bool runs = status < 0xF0 && status == running;
    running = status;
    return int(message.size()) - (runs ? 1 : 0);
}

// When a wire that carried every message sent, each from its send on, would have finished each.
QList<double> wireCouldPlay(const QList<QByteArray>& messages, const QList<double>& sentAt)
{
    QList<double> done;
    double free = 0;
    std::uint8_t running = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        free = std::max(free, sentAt[i]) + wireBytes(messages[i], running) / kWireBytesPerSecond;
        done.append(free);
    }
    return done;
}

// A controller on a channel: the first two bytes of its control changes.
QByteArray controllerOf(const QByteArray& message)
{
    return message.size() == 3 && (std::uint8_t(message[0]) & 0xF0) == 0xB0 ? message.left(2) : QByteArray();
}
QString controllerName(const QByteArray& controller)
{
    return QStringLiteral("%1 (channel %2)").arg(std::uint8_t(controller[1])).arg((std::uint8_t(controller[0]) & 0x0F) + 1);
}

// The controllers a list of messages sets, each with its last value.
QMap<QByteArray, int> lastValues(const QList<QByteArray>& messages)
{
    QMap<QByteArray, int> last;
    for (const QByteArray& message : messages)
        if (const QByteArray controller = controllerOf(message); !controller.isEmpty())
            last[controller] = message[2];
    return last;
}

// A controller's values among messages, in their order.
QList<int> valuesOf(const QList<QByteArray>& messages, const QByteArray& controller)
{
    QList<int> values;
    for (const QByteArray& message : messages)
        if (controllerOf(message) == controller)
            values.append(message[2]);
    return values;
}

// Where the messages that came part from those sent, when only control changes may be missing
// among them (thinned values): "at 12 of 200 that came: got 90 3c 64, sent 80 3c 00", the message
// sent next that is no control change; "" where they do not.
QString partsFromWhatWasSent(const QList<QByteArray>& got, const QList<QByteArray>& sent)
{
    qsizetype next = 0;
    for (qsizetype i = 0; i < got.size(); ++i, ++next) {
        while (next < sent.size() && sent[next] != got[i] && !controllerOf(sent[next]).isEmpty())
            ++next;
        if (next == sent.size() || sent[next] != got[i])
            return QStringLiteral("at %1 of %2 that came: got %3, sent %4")
                .arg(i)
                .arg(got.size())
                .arg(QString::fromLatin1(got[i].toHex(' ')),
                     next == sent.size() ? QStringLiteral("nothing more") : QString::fromLatin1(sent[next].toHex(' ')));
    }
    return {};
}

// Lines of the kernel's log that say it dropped an event meant for a card's MIDI port; -1 when the
// log cannot be read.
int overrunLines()
{
    int status = -1;
    const QString log = runTool(QStringLiteral("dmesg"), {}, &status);
    return status == 0 ? int(log.count(kOverrun)) : -1;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The kernel's serial driver takes every UART the firmware lists as it boots (8250_pnp; with
// fewer lines than UARTs, it may give the console's line to the second). It lets go of the second
// here; what went wrong, or "".
QString releaseSecondUart()
{
    const QDir driver(QStringLiteral("/sys/bus/pnp/drivers/serial"));
    for (const QString& device : driver.entryList({QStringLiteral("??:??")}, QDir::Dirs)) {
        if (!fileText(driver.filePath(device + QStringLiteral("/resources"))).contains(QStringLiteral("io 0x2f8")))
            continue;
        QFile unbind(driver.filePath(QStringLiteral("unbind")));
        if (!unbind.open(QIODevice::WriteOnly) || unbind.write(device.toUtf8()) < 0)
            return QStringLiteral("the kernel's serial driver did not let go of %1 (0x2f8): %2").arg(device, unbind.errorString());
    }
    return {};
}

// The UART's driver, loaded with its parameters after whatever it needs that is not loaded yet
// (init put them in REALSTACK_MODULES with their order); what went wrong, or "".
QString loadUartDriver()
{
    if (const QString released = releaseSecondUart(); !released.isEmpty())
        return released;
    const QString folder = qEnvironmentVariable("REALSTACK_MODULES");
    QFile order(folder + QStringLiteral("/order"));
    if (folder.isEmpty() || !order.open(QIODevice::ReadOnly))
        return QStringLiteral("no list of modules to load in REALSTACK_MODULES (\"%1\"): the kernel booted carries none").arg(folder);
    QStringList failed;
    for (const QString& name : QString::fromUtf8(order.readAll()).split('\n', Qt::SkipEmptyParts)) {
        if (QFileInfo::exists(QStringLiteral("/sys/module/") + QString(name).replace('-', '_')))
            continue;
        QStringList arguments{QStringLiteral("%1/%2.ko").arg(folder, name)};
        if (name == kUartModule)
            arguments += kUartParameters;
        int status = -1;
        const QString output = runTool(QStringLiteral("insmod"), arguments, &status);
        if (status != 0)
            failed.append(QStringLiteral("insmod %1: %2").arg(arguments.join(' '), output.trimmed()));
    }
    if (!failed.isEmpty()) {
        QFile ports(QStringLiteral("/proc/ioports"));
        QStringList holders;
        if (ports.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(ports.readAll()).split('\n'))
                if (line.contains(QStringLiteral("02f8")))
                    holders.append(line.trimmed());
        failed.append(QStringLiteral("/proc/ioports at 0x2f8: %1").arg(holders.isEmpty() ? QStringLiteral("nothing") : holders.join(", ")));
    }
    return failed.join(QStringLiteral("; "));
}

struct HardwarePort {
    SequencerPort port;
    int card = -1;
    QString name;
};

// The first port others can write to of a kernel client with a card behind it (`aconnect -o`:
// "client 24: 'UART16550A' [type=kernel,card=0]"); Midi Through has no card.
HardwarePort findHardwarePort()
{
    static const QRegularExpression clientLine(QStringLiteral("^client (\\d+): '(.*)' \\[(.*)\\]"));
    static const QRegularExpression kernelCard(QStringLiteral("type=kernel,card=(\\d+)"));
    static const QRegularExpression portLine(QStringLiteral("^\\s+(\\d+) '(.*)'"));
    int client = -1;
    int card = -1;
    QString clientName;
    for (const QString& line : runTool(QStringLiteral("aconnect"), {QStringLiteral("-o")}).split('\n')) {
        if (const auto match = clientLine.match(line); match.hasMatch()) {
            const auto kernel = kernelCard.match(match.captured(3));
            client = kernel.hasMatch() ? match.captured(1).toInt() : -1;
            card = kernel.hasMatch() ? kernel.captured(1).toInt() : -1;
            clientName = match.captured(2);
        } else if (const auto port = portLine.match(line); port.hasMatch() && client >= 0) {
            return {{client, port.captured(1).toInt()}, card, clientName + QStringLiteral(" / ") + port.captured(2).trimmed()};
        }
    }
    return {};
}

// A routing change made while a play goes on: begin starts a step and calls done once it ended;
// abandon gives up on a step begun that has not ended (its done never comes).
struct Change {
    qsizetype steps = 0;
    std::function<void(qsizetype step, std::function<void()> done)> begin;
    std::function<void()> abandon;
};

// Plays the messages as they fall due (a write every few milliseconds, catching up when late) and
// looks at the wire meanwhile. Where the play has a routing change, its steps run one after another
// from when it falls due while the play goes on, a note struck at it sent right before the first
// step and right as each step ends. When each message was sent.
QList<double> playToTheProgram(LoopbackClient& client, WireTap& wire, const Play& play, const Change* change = nullptr)
{
    QList<QByteArray> frames;
    for (const QByteArray& message : play.messages)
        frames.append(rawMidi({message}));
    QList<double> sentAt(play.messages.size(), 0);
    const double start = now();
    double looked = start;
    const qsizetype strikes = change ? change->steps + 1 : 0;
    const qsizetype firstStrike = change ? play.struckAtChange : -1;
    const qsizetype firstOff = change ? play.struckOffAtChange : -1;
    qsizetype struck = 0;
    qsizetype released = 0;
    // Strikes the change's next note, then begins its next step, which strikes the one after as it ends.
    std::function<void()> strike = [&] {
        const qsizetype index = firstStrike + struck;
        client.send(frames[index]);
        sentAt[index] = now();
        if (++struck < strikes)
            change->begin(struck - 1, strike);
    };
    const auto isStrike = [&](qsizetype i) {
        return (i >= firstStrike && i < firstStrike + strikes) || (i >= firstOff && i < firstOff + strikes);
    };
    // A step that has not ended this long after the play's last message is given up on.
    constexpr double kStepBoundSeconds = 60;
    for (qsizetype next = 0;
         next < play.messages.size() || (released < strikes && now() - start < play.at.last() + kStepBoundSeconds);) {
        const double due = now() - start;
        if (struck == 0 && strikes > 0 && due >= play.changeAt)
            strike();
        for (; released < struck && now() >= sentAt[firstStrike + released] + play.struckHeld; ++released) {
            client.send(frames[firstOff + released]);
            sentAt[firstOff + released] = now();
        }
        QByteArray batch;
        QList<qsizetype> batched;
        for (; next < play.messages.size() && play.at[next] <= due; ++next)
            if (!isStrike(next)) {
                batch += frames[next];
                batched.append(next);
            }
        if (!batch.isEmpty()) {
            client.send(batch);
            const double sent = now();
            for (const qsizetype index : batched)
                sentAt[index] = sent;
        }
        if (now() - looked >= kLookMs / 1000.0) {
            wire.look();
            looked = now();
        }
        runEventsFor(next < play.messages.size() ? std::clamp(int((play.at[next] - (now() - start)) * 1000), 5, 10) : 5);
    }
    if (struck < strikes)
        change->abandon();
    return sentAt;
}

// Whether the play's end came out of the wire: its last note event, after the others, and each
// controller's last value.
bool endArrived(const Play& play, const QList<QByteArray>& got)
{
    const QList<QByteArray> sentNotes = noteEvents(play.messages);
    const QList<QByteArray> gotNotes = noteEvents(got);
    return !gotNotes.isEmpty() && gotNotes.size() >= sentNotes.size() && gotNotes.last() == sentNotes.last()
        && lastValues(got) == lastValues(play.messages);
}

void playOnTheWire(Report& report, LoopbackClient& client, WireTap& wire, const HardwarePort& hardware, const Play& play)
{
    wire.look();
    const qsizetype mark = wire.mark();
    const qint64 bytesBefore = wire.bytes();
    const int skippedBefore = wire.skipped();
    const int overrunsBefore = overrunLines();
    const QList<double> sentAt = playToTheProgram(client, wire, play);
    const double ended = now();
    const QList<double> couldPlay = wireCouldPlay(play.messages, sentAt);
    const bool waited = waitFor(
        [&] {
            wire.look();
            return endArrived(play, wire.messagesSince(mark))
                || now() - std::max(ended, wire.lastByteAt()) >= kQuietSeconds;
        },
        int((couldPlay.last() - ended + kSlackSeconds) * 1000), kLookMs);
    const int overruns = overrunsBefore < 0 ? -1 : overrunLines() - overrunsBefore;

    const QList<QByteArray> got = wire.messagesSince(mark);
    const QList<double> arrived = wire.arrivalsSince(mark);
    // Each note event that came, matched with the one sent in order: how late it was after its
    // send, and after the wire could have played it.
    int lostOn = 0;
    int lostOff = 0;
    double latest = 0;
    double latestAfterTheWire = -1e9;
    qsizetype sent = 0;
    for (qsizetype i = 0; i < got.size(); ++i) {
        if (!isNoteEvent(got[i]))
            continue;
        qsizetype match = sent;
        while (match < play.messages.size() && play.messages[match] != got[i])
            ++match;
        if (match == play.messages.size())
            continue; // one never sent, or out of order: the comparison of note events below says so
        for (; sent < match; ++sent)
            if (isNoteEvent(play.messages[sent]))
                (std::uint8_t(play.messages[sent][0]) >= 0x90 ? lostOn : lostOff) += 1;
        latest = std::max(latest, arrived[i] - sentAt[match]);
        latestAfterTheWire = std::max(latestAfterTheWire, arrived[i] - couldPlay[match]);
        sent = match + 1;
    }
    for (; sent < play.messages.size(); ++sent)
        if (isNoteEvent(play.messages[sent]))
            (std::uint8_t(play.messages[sent][0]) >= 0x90 ? lostOn : lostOff) += 1;
    const QList<QByteArray> notesSent = noteEvents(play.messages);
    const QList<QByteArray> notesGot = noteEvents(got);
    const QSet<int> sounding = SynthesizerState::of(got).soundingNotes(0);
    const QMap<QByteArray, int> lastSent = lastValues(play.messages);
    const QMap<QByteArray, int> lastGot = lastValues(got);
    QStringList wrongLast;
    QStringList outOfOrder;
    qsizetype valuesSent = 0;
    qsizetype valuesGot = 0;
    for (auto each = lastSent.begin(); each != lastSent.end(); ++each) {
        if (lastGot.value(each.key(), -1) != each.value())
            wrongLast.append(
                QStringLiteral("%1: %2 for %3").arg(controllerName(each.key())).arg(lastGot.value(each.key(), -1)).arg(each.value()));
        const QList<int> valuesOut = valuesOf(got, each.key());
        const QList<int> valuesIn = valuesOf(play.messages, each.key());
        if (!isSubsequence(valuesOut, valuesIn))
            outOfOrder.append(controllerName(each.key()));
        valuesSent += valuesIn.size();
        valuesGot += valuesOut.size();
    }
    const bool afterTheWire = play.late == Play::Late::afterTheWire;
    const double late = afterTheWire ? latestAfterTheWire : latest;
    const double behindAtEnd = wire.lastByteAt() - (afterTheWire ? couldPlay.last() : sentAt.last());
    double busySeconds = 0;
    const double busy = wire.busyShareSince(bytesBefore, &busySeconds);
    const bool notesRight = notesGot == notesSent;
    const QString parted = play.inSentOrder ? partsFromWhatWasSent(got, play.messages) : QString();
    const bool passed = notesRight && parted.isEmpty() && sounding.isEmpty() && wrongLast.isEmpty() && outOfOrder.isEmpty()
        && late <= kBehindSeconds && behindAtEnd <= kBehindSeconds && overruns == 0;
    report.check(
        play.name, passed,
        QStringLiteral("%1 messages sent in %2 s, %3 came out of the wire (%4 bytes, %5 skipped); note events: %6 of %7%8, "
                       "%9 note ons and %10 note offs lost; notes left sounding: %11; controllers' last values: %12; "
                       "values %13, %14 of %15 came out%16; the wire was busy %17 of the %18 s from the play's first byte to "
                       "its last; a note event came at most %19 s after its send and %20 s after the wire could have played "
                       "it (to within %21 s), the wire's last byte %22 s after %23%24; the kernel's log: %25")
            .arg(play.messages.size())
            .arg(sentAt.last() - sentAt.first(), 0, 'f', 1)
            .arg(got.size())
            .arg(wire.bytes() - bytesBefore)
            .arg(wire.skipped() - skippedBefore)
            .arg(notesGot.size())
            .arg(notesSent.size())
            .arg(notesRight ? QStringLiteral(", each once in order")
                            : QStringLiteral(", NOT each once in order (%1)").arg(firstDifference(notesGot, notesSent)))
            .arg(lostOn)
            .arg(lostOff)
            .arg(keysText(sounding))
            .arg(wrongLast.isEmpty() ? QStringLiteral("all arrived")
                                     : QStringLiteral("%1 of %2 WRONG (got for sent: %3)")
                                           .arg(wrongLast.size())
                                           .arg(lastSent.size())
                                           .arg(wrongLast.join(QStringLiteral(", "))))
            .arg(outOfOrder.isEmpty() ? QStringLiteral("in the order sent")
                                      : QStringLiteral("NOT in the order sent on ") + outOfOrder.join(QStringLiteral(", ")))
            .arg(valuesGot)
            .arg(valuesSent)
            .arg(!play.inSentOrder ? QString()
                 : !parted.isEmpty()
                     ? QStringLiteral(" (NOT what was sent in its order less thinned values: %1)").arg(parted)
                 : got == play.messages
                     ? QStringLiteral(" (what was sent in its order, none thinned)")
                     : QStringLiteral(" (what was sent in its order, %1 values thinned, the first %2)")
                           .arg(valuesSent - valuesGot)
                           .arg(firstDifference(got, play.messages)))
            .arg(busy < 0 ? QStringLiteral("(not known)") : QStringLiteral("%1 %").arg(100 * busy, 0, 'f', 1))
            .arg(busySeconds, 0, 'f', 1)
            .arg(latest, 0, 'f', 2)
            .arg(latestAfterTheWire, 0, 'f', 2)
            .arg(kLookMs / 1000.0)
            .arg(behindAtEnd, 0, 'f', 2)
            .arg(afterTheWire ? QStringLiteral("the wire could have played everything") : QStringLiteral("the last send"))
            .arg(waited ? QString() : QStringLiteral(" (the wait's bound passed with the wire still sending)"))
            .arg(overruns < 0 ? QStringLiteral("could NOT be read")
                 : overruns == 0
                     ? QStringLiteral("no \"%1\"").arg(kOverrun)
                     : QStringLiteral("%1 lines \"%2\" (rate-limited: each stands for one or more dropped events)").arg(overruns).arg(kOverrun)));
    report.note(QStringLiteral("%1: /proc/asound/card%2/midi0 after it:\n%3")
                    .arg(play.label)
                    .arg(hardware.card)
                    .arg(fileText(QStringLiteral("/proc/asound/card%1/midi0").arg(hardware.card))));
}

// A probe note every 2 s until one comes out of the wire: the program learns of a subscription a
// moment after it is made. Then every probe sent from the first that came out comes out too: the last
// one whole, so that no probe comes after the mark of the play that follows. How long the first took,
// or -1 when none came within 60 s (or the last did not follow within 30 s).
double probeTheWire(LoopbackClient& client, WireTap& wire)
{
    const double start = now();
    const qsizetype mark = wire.mark();
    const QByteArray probeOff = channelMessage(0x80, kProbeNote, 0);
    const auto cameOut = [&](const std::optional<QByteArray>& probeOn) {
        wire.look();
        const QList<QByteArray> got = wire.messagesSince(mark);
        if (!probeOn)
            return std::any_of(got.begin(), got.end(), [](const QByteArray& message) {
                return std::uint8_t(message[0]) == 0x80 && message[1] == kProbeNote;
            });
        const qsizetype on = got.lastIndexOf(*probeOn);
        return on >= 0 && got.indexOf(probeOff, on + 1) >= 0;
    };
    std::optional<double> took;
    QByteArray lastProbe;
    for (int attempt = 0; attempt < 30 && !took; ++attempt) {
        lastProbe = channelMessage(0x90, kProbeNote, attempt + 1);
        client.send(rawMidi(0x90, kProbeNote, attempt + 1) + rawMidi(0x80, kProbeNote, 0));
        if (waitFor([&] { return cameOut(std::nullopt); }, 2000, kLookMs))
            took = now() - start;
    }
    return took && waitFor([&] { return cameOut(lastProbe); }, 30000, kLookMs) ? *took : -1;
}

// The program with a client on the loop-back channel and its port connected to the hardware port;
// false (the check failed) when a step fails.
bool connectProgram(Report& report, ProgramRun& program, LoopbackClient& client, WireTap& wire, const HardwarePort& hardware,
                    SequencerPort& port)
{
    const QString name = QStringLiteral("alsa, hardware port: the program's port, connected to it, plays a note on the wire");
    const bool started = client.listen() && program.start()
        && waitFor([&] { return (port = findProgramPort()).found() || !program.running(); }, 120000, 250) && port.found()
        && waitFor([&] { return client.connected() || !program.running(); }, 60000, 50) && client.connected();
    if (!started)
        return report.check(name, false,
                            QStringLiteral("the program did not publish its port and connect to the loop-back client; program %1")
                                .arg(program.ending()));
    client.send(loopbackDescription());
    client.send(encodeFrame(kConfigurationFrame, 0, oneControlConfiguration()));
    int status = -1;
    runTool(QStringLiteral("aconnect"), {port.address(), hardware.port.address()}, &status);
    if (status != 0)
        return report.check(name, false, QStringLiteral("aconnect %1 %2 failed").arg(port.address(), hardware.port.address()));
    const double took = probeTheWire(client, wire);
    return report.check(name, took >= 0,
                        took >= 0 ? QStringLiteral("%1 -> %2; a probe note came out of the wire %3 s after the connection")
                                        .arg(port.address(), hardware.port.address())
                                        .arg(took, 0, 'f', 2)
                                  : QStringLiteral("%1 -> %2; no probe note came out of the wire within 60 s")
                                        .arg(port.address(), hardware.port.address()));
}

// The program's port connected to Midi Through instead, and Midi Through to the hardware port (a
// patchbay wired through it); false (the check failed) when a step fails.
bool connectThroughMidiThrough(Report& report, LoopbackClient& client, WireTap& wire, const HardwarePort& hardware,
                               const SequencerPort& port, const SequencerPort& through)
{
    const QString name = QStringLiteral("alsa, hardware port: the program's port, connected to Midi Through (14:0) and Midi "
                                        "Through to the hardware port, plays a note on the wire");
    if (!sequencerListsClient(QStringLiteral("Midi Through")))
        return report.check(name, false, QStringLiteral("no Midi Through client: snd-seq-dummy did not load (console.log)"));
    QStringList failed;
    for (const QStringList& arguments : {QStringList{QStringLiteral("-d"), port.address(), hardware.port.address()},
                                         QStringList{through.address(), hardware.port.address()},
                                         QStringList{port.address(), through.address()}}) {
        int status = -1;
        runTool(QStringLiteral("aconnect"), arguments, &status);
        if (status != 0)
            failed.append(QStringLiteral("aconnect %1").arg(arguments.join(' ')));
    }
    if (!failed.isEmpty())
        return report.check(name, false, failed.join(QStringLiteral(", ")) + QStringLiteral(" failed"));
    const double took = probeTheWire(client, wire);
    return report.check(name, took >= 0,
                        took >= 0 ? QStringLiteral("%1 -> %2 -> %3; a probe note came out of the wire %4 s after the connection")
                                        .arg(port.address(), through.address(), hardware.port.address())
                                        .arg(took, 0, 'f', 2)
                                  : QStringLiteral("%1 -> %2 -> %3; no probe note came out of the wire within 60 s")
                                        .arg(port.address(), through.address(), hardware.port.address()));
}

// The ends of the connections a patchbay changes around the hardware port: the program's port, Midi
// Through's two ports (14:0 and 14:1) and the hardware port.
enum class End { program, first, second, hardware };
// A connection from a port that is read to one that reads it, as aconnect makes it.
using Link = std::pair<End, End>;
// Connections among those ends, the program's to Midi Through's ports in the order they subscribed.
using Routing = QList<Link>;

// One connection made or removed, pauseMs after the step before.
struct Step {
    bool connect = true;
    Link link;
    int pauseMs = 0;
};

// A routing as the sequencer lists it: the connections from the program's port first, the hardware
// port ahead of Midi Through's ports, those in the order they subscribed; then Midi Through's.
Routing listed(Routing routing)
{
    const auto rank = [](const Link& link) { return std::pair(int(link.first), link.second == End::hardware ? 0 : 1); };
    std::stable_sort(routing.begin(), routing.end(), [&](const Link& a, const Link& b) { return rank(a) < rank(b); });
    return routing;
}

// A routing after the first count steps of a change.
Routing after(Routing routing, const QList<Step>& steps, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        if (steps[i].connect)
            routing.append(steps[i].link);
        else
            routing.removeAll(steps[i].link);
    return routing;
}

// The kernel hands an event on from client to client at most this many times in a row (its hop
// limit): Midi Through's ports that read each other pass an event round until then. Seen in the VM:
// behind two that read each other and both read the program's port, a note comes out six times.
constexpr int kDeliveriesInARow = 7;

// How many times a message of the program's reaches the hardware port: once for each way the
// kernel passes it there (directly, through each of Midi Through's ports that reads the program's
// port and feeds the hardware port, and round those that read each other) within its hop limit.
int pathsToTheHardwarePort(const Routing& routing)
{
    // How many ways of the deliveries so far end at each end.
    std::array<int, 4> ways{};
    ways[std::size_t(End::program)] = 1;
    int paths = 0;
    for (int delivery = 0; delivery < kDeliveriesInARow; ++delivery) {
        std::array<int, 4> next{};
        for (const Link& link : routing)
            next[std::size_t(link.second)] += ways[std::size_t(link.first)];
        paths += std::exchange(next[std::size_t(End::hardware)], 0);
        ways = next;
    }
    return paths;
}

// The connections around the hardware port, made and removed with aconnect as a patchbay does, and
// read back from the sequencer's list. Keeps what it did, with when, for the checks' details.
class Patchbay {
public:
    Patchbay(const SequencerPort& program, const SequencerPort& through, const SequencerPort& hardware)
        : ports_{program, through, {through.client, through.port + 1}, hardware}
    {
    }

    struct Made {
        QString what;
        bool done = false;
        double from = 0;
        double to = 0;
    };

    QString text(const Routing& routing) const
    {
        QStringList links;
        for (const Link& link : routing)
            links.append(QStringLiteral("%1 -> %2").arg(address(link.first), address(link.second)));
        return links.isEmpty() ? QStringLiteral("no connection") : links.join(QStringLiteral(", "));
    }
    // Makes or removes one connection, its pause aside; whether aconnect did.
    bool make(const Step& step)
    {
        const double from = now();
        int status = -1;
        const QString said = runTool(QStringLiteral("aconnect"), arguments(step), &status);
        record(step, status == 0, said, from);
        return status == 0;
    }
    // Begins one step, after its pause, and returns: the play goes on meanwhile, as the client's
    // does while a patchbay waits for the kernel (which, removing the last path to a hardware port,
    // drains what it holds for the port before it answers). done runs once aconnect ended.
    void begin(const Step& step, std::function<void()> done)
    {
        done_ = std::move(done);
        QTimer::singleShot(step.pauseMs, &context_, [this, step] {
            auto* process = new QProcess(&context_);
            process->setProcessChannelMode(QProcess::MergedChannels);
            const double from = now();
            const auto ended = [this, step, process, from](bool done) {
                record(step, done, QString::fromUtf8(process->readAll()), from);
                process->deleteLater();
                if (const auto then = std::exchange(done_, nullptr))
                    then();
            };
            QObject::connect(process, &QProcess::finished, &context_, [ended](int code, QProcess::ExitStatus status) {
                ended(status == QProcess::NormalExit && code == 0);
            });
            QObject::connect(process, &QProcess::errorOccurred, &context_, [ended](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    ended(false);
            });
            process->start(QStringLiteral("aconnect"), arguments(step));
        });
    }
    // Gives up on a step begun and not ended: its done never runs.
    void abandon()
    {
        if (!done_)
            return;
        done_ = nullptr;
        for (QProcess* process : context_.findChildren<QProcess*>())
            process->kill();
        made_.append({QStringLiteral("a step did NOT end"), false, now(), now()});
    }
    // The connections among the ends, as the sequencer lists them.
    Routing read() const
    {
        Routing routing;
        for (const End from : {End::program, End::first, End::second})
            for (const QString& to : subscribersOf(port(from)))
                for (const End end : {End::first, End::second, End::hardware})
                    if (end != from && to == address(end))
                        routing.append({from, end});
        return listed(routing);
    }
    // Removes the connections not wanted and makes those missing (Midi Through's ports subscribing in
    // wanted's order); whether the sequencer then lists what is wanted.
    bool routeTo(const Routing& wanted)
    {
        const Routing want = listed(wanted);
        Routing have = read();
        for (const Link& link : Routing(have))
            if (!want.contains(link) && make({false, link}))
                have.removeAll(link);
        // Readers that subscribed in another order than wanted's go, and come again in its order.
        const auto readers = [](const Routing& routing) {
            Routing links;
            for (const Link& link : routing)
                if (link.first == End::program && link.second != End::hardware)
                    links.append(link);
            return links;
        };
        if (readers(want).mid(0, readers(have).size()) != readers(have))
            for (const Link& link : readers(have))
                if (make({false, link}))
                    have.removeAll(link);
        for (const Link& link : want)
            if (!have.contains(link))
                make({true, link});
        return read() == want;
    }
    // What it did since the last take.
    QList<Made> take() { return std::exchange(made_, {}); }

private:
    const SequencerPort& port(End end) const { return ports_[std::size_t(end)]; }
    QString address(End end) const { return port(end).address(); }
    QStringList arguments(const Step& step) const
    {
        QStringList arguments{address(step.link.first), address(step.link.second)};
        if (!step.connect)
            arguments.prepend(QStringLiteral("-d"));
        return arguments;
    }
    void record(const Step& step, bool done, const QString& said, double from)
    {
        made_.append({QStringLiteral("aconnect %1%2")
                          .arg(arguments(step).join(' '), done ? QString() : QStringLiteral(" FAILED: ") + said.trimmed()),
                      done, from, now()});
    }

    std::array<SequencerPort, 4> ports_;
    QList<Made> made_;
    // What begin()'s timers and processes run in: gone with the patchbay.
    QObject context_;
    std::function<void()> done_;
};

// A play faster than the wire with the hardware port routed so (start), its routing changed by steps
// (none for a play that keeps it) changeAt seconds in, while messages wait for the port.
struct RoutedPlay {
    QString routing;
    QString label;
    Routing start;
    QList<Step> steps;
    int beats = 100;
    double changeAt = 4;
};

// Keys of the notes struck at a routing change, one right before its first step and one right after
// each: above the play's own (48 to 83), so that each is told apart.
constexpr int kStruckAtTheChange = 90;
constexpr double kStruckHeld = 0.5;
// Notes sent this long before a change's first step or after its last may have reached the port on
// either path where it had two meanwhile: the program hands on what the client sent a moment later,
// and the kernel passes it through whatever path there is then.
constexpr double kTwoPathsMargin = 1.0;

Play routedPlaying(const RoutedPlay& routed)
{
    Play play = playing(QString(), routed.beats);
    const QString change = routed.steps.isEmpty()
        ? QString()
        : QStringLiteral(" %1 s in, while messages wait for it, a note struck at each step").arg(routed.changeAt);
    play.name = QStringLiteral("alsa, hardware port: %1%2, %3 s of four faders and a note every 100 ms at %4 times the wire's "
                               "speed: nothing dropped by the kernel, nothing left sounding, every fader on its last value, "
                               "every note event once a path and in the order sent")
                    .arg(routed.routing, change)
                    .arg(routed.beats / 10.0)
                    .arg(kFasterThanTheWire);
    play.label = routed.label;
    if (routed.steps.isEmpty())
        return play;
    play.changeAt = routed.changeAt;
    for (qsizetype strike = 0; strike <= routed.steps.size(); ++strike) {
        const qsizetype index = play.insert(routed.changeAt, noteOn(kStruckAtTheChange + int(strike)));
        if (strike == 0)
            play.struckAtChange = index;
    }
    play.struckHeld = kStruckHeld;
    for (qsizetype strike = 0; strike <= routed.steps.size(); ++strike) {
        const qsizetype index = play.insert(routed.changeAt + kStruckHeld, noteOff(kStruckAtTheChange + int(strike)));
        if (strike == 0)
            play.struckOffAtChange = index;
    }
    return play;
}

// The program carries what a port missed while no path reached it as it was played where a path
// came again within this of the last one going (kCarryGapMicros in
// core/platform/midi/KTMIDIBufferedOutput.h); after a longer gap, a person's, it brings the port back
// by state, and a note struck meanwhile is not struck late.
constexpr double kCarryGapSeconds = 0.2;
// How closely the check knows the gap the program saw: the program learns of each step from the
// sequencer's announcement, sent as the step is made at the end of its aconnect; the check from the
// aconnect's end, a process exit that its event loop sees a little later, tens of milliseconds
// under TCG at most. A gap within this of kCarryGapSeconds may have been either side of it.
constexpr double kGapKnownWithin = 0.05;

// Where a change left no path to the port between two steps (the old path removed first), and
// when. The kernel tears the last path to a hardware port down while the removal's aconnect runs
// (it drains the port, waits and closes the port's device) and announces it as the aconnect ends;
// the connection takes effect and is announced as its own aconnect ends. From the one
// announcement to the other the program knows that no path reaches the port.
struct NoPath {
    double removing = 0;
    double removed = 0;
    double connected = 0;

    // The gap the program saw, to within kGapKnownWithin.
    double gap() const { return connected - removed; }
    // Under kCarryGapSeconds however the check is off: what was sent meanwhile is to come out as
    // played.
    bool carried() const { return gap() < kCarryGapSeconds - kGapKnownWithin; }
    // Whether what was sent then may reach the port by state: sent while no path reached it, after
    // a gap that may have been a person's. The port is brought back by state: a note struck
    // meanwhile may be missing (it is not struck late), and a note off that ends a note that came out
    // is to come all the same, as a repair's, in the repair's order. What was sent while the
    // removal ran is to come out as anything else: the program hands it on while the path is torn
    // down, and the sequencer refuses what the port's device, closed by then, no longer takes ("No
    // such device").
    bool byState(double sent) const { return sent >= removed && sent < connected && !carried(); }
};

// The stretches between steps of the routed play's change (made as they were) where no path
// reached the port: each from the removal of the last path to the connection that made one again.
QList<NoPath> noPathBetweenSteps(const RoutedPlay& routed, const QList<Patchbay::Made>& made)
{
    QList<NoPath> stretches;
    if (made.size() != routed.steps.size())
        return stretches;
    const auto none = [&](qsizetype count) { return pathsToTheHardwarePort(after(routed.start, routed.steps, count)) == 0; };
    for (qsizetype count = 1; count < routed.steps.size(); ++count) {
        if (!none(count) || none(count - 1))
            continue;
        qsizetype connection = count;
        while (connection + 1 < routed.steps.size() && none(connection + 1))
            ++connection;
        stretches.append({made[count - 1].from, made[count - 1].to, made[connection].to});
    }
    return stretches;
}

// The stretches with no path, for a detail; times in seconds from start.
QString noPathText(const QList<NoPath>& stretches, double start)
{
    QStringList texts;
    for (const NoPath& stretch : stretches)
        texts.append(QStringLiteral("no path reached the port between the steps: the kernel tore the old one down as its "
                                    "removal ran (%1-%2 s in), and the program saw none for %3 s, to the connection's end "
                                    "(%4 s in), %5 %6 s (%7 s less the %8 s to which the check knows it): %9")
                         .arg(stretch.removing - start, 0, 'f', 3)
                         .arg(stretch.removed - start, 0, 'f', 3)
                         .arg(stretch.gap(), 0, 'f', 3)
                         .arg(stretch.connected - start, 0, 'f', 3)
                         .arg(stretch.carried() ? QStringLiteral("under") : QStringLiteral("not under"))
                         .arg(kCarryGapSeconds - kGapKnownWithin)
                         .arg(kCarryGapSeconds)
                         .arg(kGapKnownWithin)
                         .arg(stretch.carried() ? QStringLiteral("what was sent after the removal is to come out as played")
                                                : QStringLiteral("a note sent after the removal may be missing (a person's "
                                                                 "gap, brought back by state)")));
    return texts.join(QStringLiteral("; "));
}

bool isNoteOn(const QByteArray& note)
{
    return (std::uint8_t(note[0]) & 0xF0) == 0x90;
}

// Note events as they are counted: a note on as it is (its velocity tells it apart), a note off as
// the end of the note on of its key that came last before it (with that note on's velocity; 0 where
// none came before it), so that each note off is known for the note it ends.
QList<QByteArray> noteIdentities(const QList<QByteArray>& notes)
{
    QHash<int, int> lastVelocity;
    QList<QByteArray> identities;
    for (const QByteArray& note : notes) {
        const int status = std::uint8_t(note[0]);
        const int key = std::uint8_t(note[1]);
        const int channelKey = (status & 0x0F) << 7 | key;
        if (isNoteOn(note))
            lastVelocity[channelKey] = std::uint8_t(note[2]);
        identities.append(isNoteOn(note) ? note : channelMessage(0x80 | (status & 0x0F), key, lastVelocity.value(channelKey)));
    }
    return identities;
}

// A note event as counted, for a detail: "note on 62 (velocity 41)", "note off 62 (of the note on
// of velocity 41)".
QString noteText(const QByteArray& identity)
{
    return QStringLiteral("note %1 %2 (%3velocity %4)")
        .arg(isNoteOn(identity) ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(std::uint8_t(identity[1]))
        .arg(isNoteOn(identity) ? QString() : QStringLiteral("of the note on of "))
        .arg(std::uint8_t(identity[2]));
}

// The routed play: the port routed as it starts (and a probe through it), then played with its
// change. Passes when the kernel dropped nothing and what came out of the wire leaves a synthesizer
// where one that lost nothing is (no note sounding, each controller on its last value), with each
// note event sent as many times as paths reach the port (once or as many as there were paths for a
// note sent around a change that had two reach it meanwhile), in the order sent, and no note on that
// was never sent; note offs that were never sent (a repair's, velocity 0) are counted. Where no path
// reached the port between the steps, a note on sent meanwhile comes out once where the program saw
// a path again within kCarryGapSeconds, and may be missing after a longer gap (NoPath). The routing
// is read back before and after: a change that did not happen fails the check as the check's, not
// the program's. How many values were thinned, how busy the wire was and how late things came are
// said, not asserted: they follow from the paths' speed and the machine's load.
void playRouted(Report& report, LoopbackClient& client, WireTap& wire, Patchbay& patchbay, const RoutedPlay& routed)
{
    const Play play = routedPlaying(routed);
    const bool routedAsMeant = patchbay.routeTo(routed.start);
    QStringList setUp;
    for (const Patchbay::Made& made : patchbay.take())
        setUp.append(made.what);
    const double probed = routedAsMeant ? probeTheWire(client, wire) : -1;
    if (!routedAsMeant || probed < 0) {
        report.check(play.name, false,
                     QStringLiteral("%1 (%2); the sequencer lists %3%4")
                         .arg(routedAsMeant ? QStringLiteral("routed as %1").arg(patchbay.text(listed(routed.start)))
                                            : QStringLiteral("the CHECK could not route the port as %1, not the program's fault")
                                                  .arg(patchbay.text(listed(routed.start))))
                         .arg(setUp.isEmpty() ? QStringLiteral("as it was") : setUp.join(QStringLiteral(", ")))
                         .arg(patchbay.text(patchbay.read()))
                         .arg(routedAsMeant ? QStringLiteral("; no probe note came out of the wire within 60 s") : QString()));
        return;
    }

    wire.look();
    const qsizetype mark = wire.mark();
    const qint64 bytesBefore = wire.bytes();
    const int overrunsBefore = overrunLines();
    const Change change{routed.steps.size(),
                        [&](qsizetype step, std::function<void()> done) { patchbay.begin(routed.steps[step], std::move(done)); },
                        [&] { patchbay.abandon(); }};
    const QList<double> sentAt = playToTheProgram(client, wire, play, routed.steps.isEmpty() ? nullptr : &change);
    const QList<Patchbay::Made> made = patchbay.take();
    const double ended = now();
    const QList<double> couldPlay = wireCouldPlay(play.messages, sentAt);
    const SynthesizerState lossless = SynthesizerState::of(play.messages);
    // The note events in the order they were sent: the notes struck at the change went as its steps
    // ended, and their note offs after them, while notes due later went on.
    QList<qsizetype> noteOrder;
    for (qsizetype i = 0; i < play.messages.size(); ++i)
        if (isNoteEvent(play.messages[i]))
            noteOrder.append(i);
    std::stable_sort(noteOrder.begin(), noteOrder.end(), [&](qsizetype a, qsizetype b) { return sentAt[a] < sentAt[b]; });
    QList<QByteArray> notesSent;
    QList<double> noteSentAt;
    for (const qsizetype i : noteOrder) {
        notesSent.append(play.messages[i]);
        noteSentAt.append(sentAt[i]);
    }
    const int copies = pathsToTheHardwarePort(routed.start);
    const bool waited = waitFor(
        [&] {
            wire.look();
            const QList<QByteArray> got = wire.messagesSince(mark);
            return (SynthesizerState::of(got) == lossless && noteEvents(got).size() >= copies * notesSent.size())
                || now() - std::max(ended, wire.lastByteAt()) >= kQuietSeconds;
        },
        int((copies + 1) * (couldPlay.last() - ended) * 1000 + kSlackSeconds * 1000), kLookMs);
    const int overruns = overrunsBefore < 0 ? -1 : overrunLines() - overrunsBefore;
    const Routing meant = listed(after(routed.start, routed.steps, routed.steps.size()));
    const Routing afterwards = patchbay.read();
    const bool changed =
        afterwards == meant && std::all_of(made.begin(), made.end(), [](const Patchbay::Made& each) { return each.done; });

    const QList<QByteArray> got = wire.messagesSince(mark);
    const QList<QByteArray> notesGot = noteEvents(got);
    const SynthesizerState state = SynthesizerState::of(got);
    const QList<QByteArray> gotIdentities = noteIdentities(notesGot);
    QHash<QByteArray, int> cameOut;
    for (const QByteArray& identity : gotIdentities)
        ++cameOut[identity];
    // Where the port had more paths between the change's steps than before and after, a note sent
    // around the change may have come through each.
    int most = copies;
    for (qsizetype count = 1; count < routed.steps.size(); ++count)
        most = std::max(most, pathsToTheHardwarePort(after(routed.start, routed.steps, count)));
    const double twoFrom = made.isEmpty() ? 0 : made.first().from - kTwoPathsMargin;
    const double twoTo = made.isEmpty() ? 0 : made.last().to + kTwoPathsMargin;
    const double start = sentAt.first();
    // Each note on sent is to come out once a path; one sent around a change that had more paths
    // reach the port meanwhile, up to once each of those. A note off, at least once a path: a repair
    // sends note offs again (each harmless twice), and a note off cannot be told from another of its
    // key but by the note it ends.
    // Where no path reached the port between the steps, what was sent while none reached it after a
    // gap that may have been a person's reaches it by state (NoPath::byState).
    const QList<QByteArray> sentIdentities = noteIdentities(notesSent);
    const QList<NoPath> noPath = changed ? noPathBetweenSteps(routed, made) : QList<NoPath>();
    QList<QByteArray> notesAsPlayed;
    QStringList missingAsMay;
    QStringList wrongCount;
    int moreAroundTheChange = 0;
    int moreOffs = 0;
    for (qsizetype i = 0; i < sentIdentities.size(); ++i) {
        const QByteArray& identity = sentIdentities[i];
        const int times = cameOut.value(identity);
        const bool either = most > copies && noteSentAt[i] >= twoFrom && noteSentAt[i] <= twoTo;
        const bool byState =
            std::any_of(noPath.begin(), noPath.end(), [&](const NoPath& stretch) { return stretch.byState(noteSentAt[i]); });
        const bool mayBeMissing = byState && isNoteOn(identity);
        // A note off ends the note on of its key before it: where that one never came out, there is
        // nothing for it to end (the note on is counted), and one that came counts as the end of an
        // earlier note of its key.
        const bool endsNothing = !isNoteOn(identity)
            && cameOut.value(channelMessage(0x90 | (std::uint8_t(identity[0]) & 0x0F), identity[1], identity[2])) == 0;
        // The order is of what came as played: what is missing is counted.
        if (times > 0 && !byState)
            notesAsPlayed.append(notesSent[i]);
        if (times == 0 && endsNothing)
            continue;
        if (times == 0 && mayBeMissing)
            missingAsMay.append(QStringLiteral("%1 sent %2 s in").arg(noteText(identity)).arg(noteSentAt[i] - start, 0, 'f', 2));
        else if (!isNoteOn(identity) && times >= copies)
            moreOffs += times - copies;
        else if (either && times > copies && times <= most)
            ++moreAroundTheChange;
        else if (times != copies)
            wrongCount.append(QStringLiteral("%1 sent %2 s in came out %3 times")
                                  .arg(noteText(identity))
                                  .arg(noteSentAt[i] - start, 0, 'f', 2)
                                  .arg(times));
    }
    // The checks' probes are no part of the play, but the second path's copy of the last one may
    // follow the mark.
    QStringList neverSent;
    for (auto each = cameOut.begin(); each != cameOut.end(); ++each) {
        if (sentIdentities.contains(each.key()) || std::uint8_t(each.key()[1]) == kProbeNote)
            continue;
        if (isNoteOn(each.key()))
            neverSent.append(QStringLiteral("%1 %2 times").arg(noteText(each.key())).arg(each.value()));
        else
            moreOffs += each.value();
    }
    QStringList timeline;
    for (qsizetype step = 0; step <= made.size() && play.struckAtChange >= 0 && !routed.steps.isEmpty(); ++step) {
        const QByteArray struck = play.messages[play.struckAtChange + step];
        timeline.append(QStringLiteral("%1 s: key %2 struck, came out %3 times")
                            .arg(sentAt[play.struckAtChange + step] - start, 0, 'f', 3)
                            .arg(std::uint8_t(struck[1]))
                            .arg(cameOut.value(struck)));
        if (step < made.size())
            timeline.append(QStringLiteral("%1-%2 s: %3")
                                .arg(made[step].from - start, 0, 'f', 3)
                                .arg(made[step].to - start, 0, 'f', 3)
                                .arg(made[step].what));
    }
    // When the last copy of the last note event sent came, after its send.
    const QList<double> arrived = wire.arrivalsSince(mark);
    double lastCopyLate = -1;
    for (qsizetype i = 0, note = 0; i < got.size(); ++i)
        if (isNoteEvent(got[i]) && gotIdentities[note++] == sentIdentities.last())
            lastCopyLate = arrived[i] - noteSentAt.last();
    const bool inOrder = isSubsequence(notesAsPlayed, notesGot);
    const qsizetype valuesSent = play.messages.size() - notesSent.size();
    const qsizetype valuesGot = got.size() - notesGot.size();
    double busySeconds = 0;
    const double busy = wire.busyShareSince(bytesBefore, &busySeconds);
    const bool passed = changed && overruns == 0 && state == lossless && inOrder && wrongCount.isEmpty() && neverSent.isEmpty();
    constexpr int kListed = 8;
    report.check(
        play.name, passed,
        QStringLiteral(
            "routed as %1 (%2), a probe out %3 s after; %4; %5 messages sent; note events: %6 came out for %7 sent%8; "
            "%9%10%22; note offs beyond one a path (a repair's, or around the change a second path's): %11; note ons never "
            "sent: %12; what came out leaves %13; controller values: %14 came out for %15 sent (%16 a path thinned); the "
            "wire was busy %17 of the %18 s from the play's first byte to its last, its last byte %19 s after the last "
            "send%20, the last note event sent %23 s after its send (its last copy); the kernel's log: %21")
            .arg(patchbay.text(listed(routed.start)),
                 setUp.isEmpty() ? QStringLiteral("as it was") : setUp.join(QStringLiteral(", ")))
            .arg(probed, 0, 'f', 2)
            .arg(routed.steps.isEmpty()
                     ? QStringLiteral("no change")
                     : QStringLiteral("the change: %1; then %2 (%3)")
                           .arg(timeline.join(QStringLiteral("; ")), patchbay.text(afterwards),
                                changed ? QStringLiteral("as meant")
                                        : QStringLiteral(
                                              "NOT as meant, %1: the CHECK's change did not happen, not the program's fault")
                                              .arg(patchbay.text(meant))))
            .arg(play.messages.size())
            .arg(notesGot.size())
            .arg(notesSent.size())
            .arg(inOrder ? QStringLiteral(", each in the order sent")
                         : QStringLiteral(", NOT each in the order sent (%1)").arg(firstDifference(notesGot, notesAsPlayed)))
            .arg(wrongCount.isEmpty() ? QStringLiteral("each %1 times (once a path)").arg(copies)
                                      : QStringLiteral("NOT each %1 times (once a path): %2 of them%3")
                                            .arg(copies)
                                            .arg(wrongCount.size())
                                            .arg(QStringLiteral(", ") + wrongCount.mid(0, kListed).join(QStringLiteral(", "))
                                                 + (wrongCount.size() > kListed ? QStringLiteral(", ...") : QString())))
            .arg(most > copies ? QStringLiteral(" (where %1 paths reached the port, %2 s to %3 s in with the margin: %4 came out "
                                                "more than %5 times, as many as the paths at most)")
                                     .arg(most)
                                     .arg(twoFrom - start, 0, 'f', 2)
                                     .arg(twoTo - start, 0, 'f', 2)
                                     .arg(moreAroundTheChange)
                                     .arg(copies)
                               : QString())
            .arg(moreOffs)
            .arg(neverSent.isEmpty() ? QStringLiteral("none")
                                     : QStringLiteral("%1 (WRONG)").arg(neverSent.join(QStringLiteral(", "))))
            .arg(state == lossless
                     ? QStringLiteral("a synthesizer where one that lost nothing is")
                     : QStringLiteral("a synthesizer NOT where one that lost nothing is: %1").arg(state.differences(lossless)))
            .arg(valuesGot)
            .arg(valuesSent)
            .arg(copies * valuesSent - valuesGot)
            .arg(busy < 0 ? QStringLiteral("(not known)") : QStringLiteral("%1 %").arg(100 * busy, 0, 'f', 1))
            .arg(busySeconds, 0, 'f', 1)
            .arg(wire.lastByteAt() - *std::max_element(sentAt.begin(), sentAt.end()), 0, 'f', 2)
            .arg(waited ? QString() : QStringLiteral(" (the wait's bound passed with the wire still sending)"))
            .arg(overruns < 0 ? QStringLiteral("could NOT be read")
                     : overruns == 0
                     ? QStringLiteral("no \"%1\"").arg(kOverrun)
                     : QStringLiteral("%1 lines \"%2\" (rate-limited: each stands for one or more dropped events)")
                           .arg(overruns)
                           .arg(kOverrun))
            .arg(noPath.isEmpty() ? QString()
                                  : QStringLiteral("; %1; note ons sent after the removal that came out of no path, as may "
                                                   "be: %2")
                                        .arg(noPathText(noPath, start),
                                             missingAsMay.isEmpty()
                                                 ? QStringLiteral("none")
                                                 : QStringLiteral("%1, %2%3")
                                                       .arg(missingAsMay.size())
                                                       .arg(missingAsMay.mid(0, kListed).join(QStringLiteral(", ")),
                                                            missingAsMay.size() > kListed ? QStringLiteral(", ...") : QString())))
            .arg(lastCopyLate < 0 ? QStringLiteral("(NOT: it never came)") : QString::number(lastCopyLate, 'f', 2)));
}

// A probe note with a velocity of its own, once the program follows the routing (probeTheWire):
// how many times it came out of the wire once the wire was quiet for a second (-1: it never came
// within 30 s).
int copiesOfAProbe(LoopbackClient& client, WireTap& wire)
{
    if (probeTheWire(client, wire) < 0)
        return -1;
    wire.look();
    const qsizetype mark = wire.mark();
    const QByteArray probeOn = channelMessage(0x90, kProbeNote, 99);
    client.send(rawMidi(0x90, kProbeNote, 99) + rawMidi(0x80, kProbeNote, 0));
    const double sent = now();
    if (!waitFor(
            [&] {
                wire.look();
                return wire.messagesSince(mark).contains(probeOn) && now() - std::max(sent, wire.lastByteAt()) >= 1;
            },
            30000, kLookMs))
        return -1;
    return int(wire.messagesSince(mark).count(probeOn));
}

// Behind Midi Through's ports passing events round each other, with both reading the program's
// port: a note comes out as many times as the kernel's hop limit lets it go round, six where an
// event is delivered at most seven times in a row (seven or eight copies would mean a limit of 9 or
// 10). The program counts the copies by that limit to pace the port.
void copiesThroughALoop(Report& report, LoopbackClient& client, WireTap& wire, Patchbay& patchbay, const Routing& routing)
{
    const int expected = pathsToTheHardwarePort(routing);
    const bool routedAsMeant = patchbay.routeTo(routing);
    QStringList setUp;
    for (const Patchbay::Made& made : patchbay.take())
        setUp.append(made.what);
    const int copies = routedAsMeant ? copiesOfAProbe(client, wire) : -1;
    report.check(QStringLiteral("alsa, hardware port: behind Midi Through's two ports that read each other and both read the "
                                "program's port, a note comes out of the wire six times"),
                 routedAsMeant && copies == expected,
                 QStringLiteral("%1 (%2); %3")
                     .arg(routedAsMeant ? QStringLiteral("routed as %1").arg(patchbay.text(listed(routing)))
                                        : QStringLiteral("the CHECK could not route the port as %1, not the program's fault "
                                                         "(the sequencer lists %2)")
                                              .arg(patchbay.text(listed(routing)), patchbay.text(patchbay.read())),
                          setUp.isEmpty() ? QStringLiteral("as it was") : setUp.join(QStringLiteral(", ")))
                     .arg(!routedAsMeant ? QStringLiteral("no probe sent")
                              : copies < 0
                              ? QStringLiteral("no probe note came out of the wire")
                              : QStringLiteral("a probe note came out %1 times, %2 expected").arg(copies).arg(expected)));
}

// The hardware port moved while messages wait for it, as a patchbay moves it: from behind Midi
// Through 14:0 to a direct connection and back, each with the new path connected first and with the
// old one removed first; its connection to 14:0 removed and made again 50 ms later, as a patchbay
// re-applies its connections; from 14:0 to 14:1, with either reading the program's port first and
// either path changed first. Then behind both Midi Through ports, each message reaches it twice; and
// behind the two reading each other, 14:1 alone feeding the port, three times (the program to 14:0,
// 14:1, the port, and twice more round the loop until the kernel's hop limit), and six times once
// both read the program's port. The driver's own buffer holds 32 KB ahead of the wire: only 20 s
// played at one stretch overflow it unpaced, so the 14:0 to 14:1 move where it was first seen is
// played that long; the others play 10 s, 6 s after the change, long enough to end what it left.
void movesAroundTheHardwarePort(Report& report, LoopbackClient& client, WireTap& wire, Patchbay& patchbay)
{
    const Link direct{End::program, End::hardware};
    const Link readFirst{End::program, End::first};
    const Link readSecond{End::program, End::second};
    const Link firstFeeds{End::first, End::hardware};
    const Link secondFeeds{End::second, End::hardware};
    const Link firstFeedsSecond{End::first, End::second};
    const Link secondFeedsFirst{End::second, End::first};
    const QString fromFirst = QStringLiteral("moved from behind Midi Through 14:0 to a direct connection");
    const QString toFirst = QStringLiteral("moved from a direct connection to behind Midi Through 14:0");
    const QString firstToSecond = QStringLiteral("moved from Midi Through 14:0 to 14:1, %1 reading the program's port first");
    const QString newFirst = QStringLiteral(" (the new path connected first)");
    const QString oldFirst = QStringLiteral(" (the old path removed first)");
    const QList<RoutedPlay> plays{
        {fromFirst + newFirst,
         QStringLiteral("to direct, new first"),
         {readFirst, firstFeeds},
         {{true, direct}, {false, firstFeeds}}},
        {toFirst + newFirst,
         QStringLiteral("from direct, new first"),
         {direct, readFirst},
         {{true, firstFeeds}, {false, direct}}},
        {fromFirst + oldFirst,
         QStringLiteral("to direct, old first"),
         {readFirst, firstFeeds},
         {{false, firstFeeds}, {true, direct}}},
        {toFirst + oldFirst,
         QStringLiteral("from direct, old first"),
         {direct, readFirst},
         {{false, direct}, {true, firstFeeds}}},
        {QStringLiteral("behind Midi Through 14:0, its connection to the port removed and made again 50 ms later"),
         QStringLiteral("connected again"),
         {readFirst, firstFeeds},
         {{false, firstFeeds}, {true, firstFeeds, 50}}},
        {firstToSecond.arg(QStringLiteral("14:0")) + newFirst,
         QStringLiteral("moved, 14:0 first, new first"),
         {readFirst, readSecond, firstFeeds},
         {{true, secondFeeds}, {false, firstFeeds}}},
        {firstToSecond.arg(QStringLiteral("14:0")) + oldFirst,
         QStringLiteral("moved, 14:0 first, old first"),
         {readFirst, readSecond, firstFeeds},
         {{false, firstFeeds}, {true, secondFeeds}}},
        {firstToSecond.arg(QStringLiteral("14:1")) + newFirst,
         QStringLiteral("moved, 14:1 first, new first"),
         {readSecond, readFirst, firstFeeds},
         {{true, secondFeeds}, {false, firstFeeds}},
         200,
         5},
        {QStringLiteral("behind both Midi Through ports (14:0 and 14:1), each note event twice (once a path)"),
         QStringLiteral("behind both"),
         {readSecond, readFirst, firstFeeds, secondFeeds},
         {},
         200},
        {firstToSecond.arg(QStringLiteral("14:1")) + oldFirst,
         QStringLiteral("moved, 14:1 first, old first"),
         {readSecond, readFirst, firstFeeds},
         {{false, firstFeeds}, {true, secondFeeds}}},
        {QStringLiteral("behind Midi Through's two ports that read each other (14:0 and 14:1), each note event three times "
                        "(the kernel's hop limit)"),
         QStringLiteral("behind a loop"),
         {readFirst, firstFeedsSecond, secondFeedsFirst, secondFeeds},
         {},
         200},
    };
    for (const RoutedPlay& routed : plays)
        playRouted(report, client, wire, patchbay, routed);
    copiesThroughALoop(report, client, wire, patchbay, {readFirst, readSecond, firstFeedsSecond, secondFeedsFirst, secondFeeds});
    if (!patchbay.routeTo({}))
        report.note(QStringLiteral("alsa-wire: the connections around the hardware port did not all go: %1")
                        .arg(patchbay.text(patchbay.read())));
    patchbay.take();
}

}  // namespace

void hardwareMidiPort(Report& report, const Setup& setup)
{
    report.progress(QStringLiteral("ALSA sequencer: a hardware MIDI port (a 16550 UART whose wire drains at DIN speed)"));
    const QString setUp = QStringLiteral("alsa, hardware port: the VM's second UART under %1 is a sequencer port (snd-seq-midi) "
                                         "whose wire this machine drains at %2 bytes a second")
                              .arg(kUartModule)
                              .arg(kWireBytesPerSecond);
    const QString pacer = fileText(report.path(QStringLiteral("wire-pacer.log")));
    if (!pacer.startsWith(QStringLiteral("ready:"))) {
        report.check(setUp, false, QStringLiteral("the pacer on this machine is not ready (wire-pacer.log: %1)").arg(pacer));
        return;
    }
    const QString loading = loadUartDriver();
    HardwarePort hardware;
    waitFor([&] { return (hardware = findHardwarePort()).port.found(); }, loading.isEmpty() ? 30000 : 0, 250);
    WireTap wire(report.path(QStringLiteral("wire.bin")));
    report.note(QStringLiteral("/proc/asound/cards:\n%1\naconnect -o:\n%2")
                    .arg(fileText(QStringLiteral("/proc/asound/cards")), runTool(QStringLiteral("aconnect"), {QStringLiteral("-o")})));
    if (!report.check(setUp, loading.isEmpty() && hardware.port.found() && wire.isOpen(),
                      !loading.isEmpty()        ? loading
                      : !hardware.port.found() ? QStringLiteral("no kernel client with a card within 30 s of loading the driver")
                      : !wire.isOpen()          ? QStringLiteral("wire.bin cannot be read")
                                                : QStringLiteral("%1 \"%2\" of card %3; the pacer: %4")
                                                      .arg(hardware.port.address(), hardware.name)
                                                      .arg(hardware.card)
                                                      .arg(pacer.section('\n', 0, 0))))
        return;

    {
        ProgramRun program(report, setup.program, setup.work, QStringLiteral("alsa-wire"));
        program.setSettings("com.velmoraapps.crashReporting.asked=true\n");
        // Its lines on the readers it sees come and go, with the time it saw each.
        program.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmora.midi.debug=true"));
        LoopbackClient client;
        SequencerPort port;
        const SequencerPort through{14, 0};
        if (connectProgram(report, program, client, wire, hardware, port)) {
            playOnTheWire(report, client, wire, hardware, presetRecall());
            playOnTheWire(report, client, wire, hardware, playing(QString()));
            playOnTheWire(report, client, wire, hardware, chords());
            playOnTheWire(report, client, wire, hardware, twoThirds());
            if (connectThroughMidiThrough(report, client, wire, hardware, port, through)) {
                playOnTheWire(report, client, wire, hardware, playing(QStringLiteral("through Midi Through")));
                Patchbay patchbay(port, through, hardware.port);
                movesAroundTheHardwarePort(report, client, wire, patchbay);
            }
            runTool(QStringLiteral("aconnect"), {QStringLiteral("-d"), through.address(), hardware.port.address()});
        }
        for (const QString& line : program.logLines(
                 QStringLiteral("(?i)warn|error|fail|critical|dropped|hardware|wire|reads it|went|no path|followed")))
            report.note(QStringLiteral("alsa-wire program: ") + line);
        // Closing the last subscription drains what the kernel still holds for the port (at most
        // 10 s): this is longer when the driver was handed more than its wire carried.
        double took = 0;
        const bool ended = program.terminate(60000, &took);
        report.note(QStringLiteral("alsa-wire: SIGTERM ended the program %1 after %2 s")
                        .arg(ended ? QStringLiteral("with status 0") : program.ending())
                        .arg(took, 0, 'f', 2));
    }
    // The later parts find the sequencer as they would have without it.
    int status = -1;
    const QString removed = runTool(QStringLiteral("rmmod"), {kUartModule}, &status);
    report.note(QStringLiteral("rmmod %1: %2").arg(kUartModule, status == 0 ? QStringLiteral("done") : removed.trimmed()));
}

}  // namespace realstack
