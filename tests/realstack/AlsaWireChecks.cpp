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
// does), the 20 s again; moved to Midi Through's second port, behind both, and behind the two
// reading each other (a loop the kernel passes each event round). What came out of the wire must
// leave no note sounding, have every note event once (once a path) and in order, each controller's
// last value and its values in the order sent (thinned
// is fine; where the wire carries it all, what came is what was sent in its order, less thinned
// values, which a machine with time to spare does not thin), and come within seconds of its send or
// of when the wire could have played it; and the kernel must have dropped nothing. How soon it came,
// how many values were thinned and how busy the wire was from the play's first byte to its last
// are figures in each play's detail: a starved machine's late drains change them.

#include "AlsaSupport.h"
#include "ClientMessageFixtures.h"
#include "FrameEncoding.h"
#include "RealStack.h"
#include "Sequencer.h"
#include "Wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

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

    void add(double seconds, const QByteArray& message)
    {
        at.append(seconds);
        messages.append(message);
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

// 20 s of four faders moved together, each on a channel of its own, and a note struck every 100 ms,
// each held 0.4 s (four sound at once), paced at 1.9 times what the wire carries: no two messages
// in a row share a status byte. Through: what the port reaches the wire through.
Play playing(const QString& through)
{
    constexpr int kBeats = 200;
    constexpr int kHeldBeats = 4;
    constexpr double kBeat = 0.1;
    constexpr int kPerBeat = int(kMessagesPerSecond * kBeat + 0.5);
    Play play{QStringLiteral("alsa, hardware port: %1 20 s of four faders and a note every 100 ms at %2 times the wire's "
                             "speed: every note event once and in order, nothing left sounding, each fader's values in "
                             "the order sent ending on its last, nothing dropped by the kernel, the wire at most %3 s behind")
                  .arg(through.isEmpty() ? QString() : through + QStringLiteral(","))
                  .arg(kFasterThanTheWire)
                  .arg(kBehindSeconds)
                  .simplified(),
              through.isEmpty() ? QStringLiteral("20 s of playing") : QStringLiteral("20 s of playing %1").arg(through),
              {},
              {}};
    const auto key = [](int beat) { return 48 + beat * 7 % 36; };
    // Each fader sweeps up and down at a speed of its own.
    const auto sweep = [](int step) { return step % 254 < 128 ? step % 254 : 254 - step % 254; };
    std::array<int, 4> steps{};
    for (int beat = 0; beat < kBeats + kHeldBeats; ++beat) {
        const double start = beat * kBeat;
        if (beat >= kHeldBeats)
            play.add(start, noteOff(key(beat - kHeldBeats)));
        if (beat >= kBeats)
            continue;
        play.add(start, noteOn(key(beat)));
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

// Plays the messages as they fall due (a write every few milliseconds, catching up when late) and
// looks at the wire meanwhile; change, when given, runs once changeAt seconds into the play. When each
// message was sent.
QList<double> playToTheProgram(LoopbackClient& client, WireTap& wire, const Play& play,
                               const std::function<void()>& change = nullptr, double changeAt = 0)
{
    QList<QByteArray> frames;
    for (const QByteArray& message : play.messages)
        frames.append(rawMidi({message}));
    QList<double> sentAt(play.messages.size(), 0);
    const double start = now();
    double looked = start;
    bool changed = !change;
    for (qsizetype next = 0; next < play.messages.size();) {
        const double due = now() - start;
        if (!changed && due >= changeAt) {
            change();
            changed = true;
        }
        QByteArray batch;
        const qsizetype first = next;
        for (; next < play.messages.size() && play.at[next] <= due; ++next)
            batch += frames[next];
        if (!batch.isEmpty()) {
            client.send(batch);
            std::fill(sentAt.begin() + first, sentAt.begin() + next, now());
        }
        if (now() - looked >= kLookMs / 1000.0) {
            wire.look();
            looked = now();
        }
        if (next < play.messages.size())
            runEventsFor(std::clamp(int((play.at[next] - (now() - start)) * 1000), 5, 10));
    }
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

// A play faster than the wire, with the routing changed (change) changeAt seconds into it, while
// messages wait for the port: the kernel drops nothing, and what came out of the wire leaves a
// synthesizer where one that lost nothing is (no note sounding, each controller on its last value),
// with every note event in the order sent, copies times each where the routing reaches the port that
// many times all along (0: not known). How many values were thinned, and how busy the wire was, is
// said, not asserted: both follow from the paths' speed and the machine's load.
void playRouted(Report& report, LoopbackClient& client, WireTap& wire, const Play& play, int copies,
                const std::function<void()>& change = nullptr, double changeAt = 0)
{
    wire.look();
    const qsizetype mark = wire.mark();
    const qint64 bytesBefore = wire.bytes();
    const int overrunsBefore = overrunLines();
    const QList<double> sentAt = playToTheProgram(client, wire, play, change, changeAt);
    const double ended = now();
    const QList<double> couldPlay = wireCouldPlay(play.messages, sentAt);
    const SynthesizerState lossless = SynthesizerState::of(play.messages);
    const QList<QByteArray> notesSent = noteEvents(play.messages);
    const bool waited = waitFor(
        [&] {
            wire.look();
            const QList<QByteArray> got = wire.messagesSince(mark);
            return (SynthesizerState::of(got) == lossless && noteEvents(got).size() >= std::max(copies, 1) * notesSent.size())
                || now() - std::max(ended, wire.lastByteAt()) >= kQuietSeconds;
        },
        int((copies + 1) * (couldPlay.last() - ended) * 1000 + kSlackSeconds * 1000), kLookMs);
    const int overruns = overrunsBefore < 0 ? -1 : overrunLines() - overrunsBefore;
    const QList<QByteArray> got = wire.messagesSince(mark);
    const QList<QByteArray> notesGot = noteEvents(got);
    const SynthesizerState state = SynthesizerState::of(got);
    bool counted = true;
    for (const QByteArray& note : notesSent)
        counted = counted && notesGot.count(note) == copies * notesSent.count(note);
    const bool inOrder = isSubsequence(notesSent, notesGot);
    const qsizetype valuesSent = play.messages.size() - notesSent.size();
    const qsizetype valuesGot = got.size() - notesGot.size();
    double busySeconds = 0;
    const double busy = wire.busyShareSince(bytesBefore, &busySeconds);
    // The last note event sent: when the last of its copies came, after its send.
    const qsizetype lastNote = [&] {
        qsizetype index = play.messages.size() - 1;
        while (index >= 0 && !isNoteEvent(play.messages[index]))
            --index;
        return index;
    }();
    const QList<double> arrived = wire.arrivalsSince(mark);
    const qsizetype lastCopy = lastNote < 0 ? -1 : got.lastIndexOf(play.messages[lastNote]);
    const double lastNoteLate = lastCopy < 0 ? -1 : arrived[lastCopy] - sentAt[lastNote];
    const bool passed = overruns == 0 && state == lossless && inOrder && (copies == 0 || counted);
    report.check(play.name, passed,
                 QStringLiteral("%1 messages sent; note events: %2 came out for %3 sent%4%5; what came out leaves %6; "
                                "controller values: %7 came out for %8 sent (%9 a path thinned); the wire was busy %10 of the "
                                "%11 s from the play's first byte to its last%12; the last note event sent came (its last copy) "
                                "%14 s after its send; the kernel's log: %13")
                     .arg(play.messages.size())
                     .arg(notesGot.size())
                     .arg(notesSent.size())
                     .arg(inOrder ? QStringLiteral(", each in the order sent")
                                  : QStringLiteral(", NOT each in the order sent (%1)").arg(firstDifference(notesGot, notesSent)))
                     .arg(copies == 0 ? QString()
                          : counted   ? QStringLiteral(", %1 times each").arg(copies)
                                      : QStringLiteral(", NOT %1 times each").arg(copies))
                     .arg(state == lossless ? QStringLiteral("a synthesizer where one that lost nothing is")
                                            : QStringLiteral("a synthesizer NOT where one that lost nothing is: %1")
                                                  .arg(state.differences(lossless)))
                     .arg(valuesGot)
                     .arg(valuesSent)
                     .arg(copies == 0 ? QStringLiteral("not known how many") : QString::number(copies * valuesSent - valuesGot))
                     .arg(busy < 0 ? QStringLiteral("(not known)") : QStringLiteral("%1 %").arg(100 * busy, 0, 'f', 1))
                     .arg(busySeconds, 0, 'f', 1)
                     .arg(waited ? QString() : QStringLiteral(" (the wait's bound passed with the wire still sending)"))
                     .arg(overruns < 0   ? QStringLiteral("could NOT be read")
                          : overruns == 0 ? QStringLiteral("no \"%1\"").arg(kOverrun)
                                          : QStringLiteral("%1 lines \"%2\" (rate-limited: each stands for one or more "
                                                           "dropped events)")
                                                .arg(overruns)
                                                .arg(kOverrun))
                     .arg(lastNoteLate < 0 ? QStringLiteral("(NOT: it never came)") : QString::number(lastNoteLate, 'f', 2)));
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

// A probe note with a velocity of its own: how many times it came out of the wire once the wire was
// quiet for a second (-1: it never came within 30 s).
int copiesOfAProbe(LoopbackClient& client, WireTap& wire)
{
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

// The 20 s of playing at 1.9 times the wire's speed, named for a routing.
Play routedPlaying(const QString& routing, const QString& label)
{
    Play play = playing(QString());
    play.name = QStringLiteral("alsa, hardware port: %1, 20 s of four faders and a note every 100 ms at %2 times the wire's "
                               "speed: nothing dropped by the kernel, nothing left sounding, every fader on its last value, "
                               "every note event in the order sent")
                    .arg(routing)
                    .arg(kFasterThanTheWire);
    play.label = label;
    return play;
}

// Midi Through's second port (14:1) reads the program's port before its first (14:0), which reads it
// and passes it on to the hardware port. 5 s into 20 s of playing, a patchbay moves the hardware port
// from 14:0 to 14:1, connecting the new path first; then 14:0 feeds it again, and it is behind both
// for 20 s more. The driver's own buffer holds 32 KB ahead of the wire: only a stretch this long that
// goes unpaced overflows it.
void playRoutedThroughTwo(Report& report, LoopbackClient& client, WireTap& wire, const HardwarePort& hardware,
                          const SequencerPort& port, const SequencerPort& through)
{
    const SequencerPort second{through.client, through.port + 1};
    const QString name = QStringLiteral("alsa, hardware port: Midi Through's second port (14:1) reads the program's port "
                                        "before the first, which feeds the hardware port");
    QStringList failed;
    const auto connect = [&](const QStringList& arguments) {
        int status = -1;
        runTool(QStringLiteral("aconnect"), arguments, &status);
        if (status != 0)
            failed.append(QStringLiteral("aconnect %1").arg(arguments.join(' ')));
    };
    connect({QStringLiteral("-d"), port.address(), through.address()});
    connect({port.address(), second.address()});
    connect({port.address(), through.address()});
    const double took = failed.isEmpty() ? probeTheWire(client, wire) : -1;
    if (!report.check(name, failed.isEmpty() && took >= 0,
                      !failed.isEmpty() ? failed.join(QStringLiteral(", ")) + QStringLiteral(" failed")
                      : took >= 0       ? QStringLiteral("a probe note came out of the wire %1 s after").arg(took, 0, 'f', 2)
                                        : QStringLiteral("no probe note came out of the wire within 60 s")))
        return;
    playRouted(report, client, wire,
               routedPlaying(QStringLiteral("moved from Midi Through 14:0 to 14:1 (the new path connected first) 5 s in, "
                                            "while messages wait for it"),
                             QStringLiteral("moved")),
               0,
               [&] {
                   connect({second.address(), hardware.port.address()});
                   connect({QStringLiteral("-d"), through.address(), hardware.port.address()});
               },
               5);
    connect({through.address(), hardware.port.address()});
    // Both feed it from the next probe on.
    if (probeTheWire(client, wire) < 0)
        failed.append(QStringLiteral("no probe note came out of the wire within 60 s once behind both"));
    playRouted(report, client, wire,
               routedPlaying(QStringLiteral("behind both Midi Through ports (14:0 and 14:1), each note event twice (once a path)"),
                             QStringLiteral("behind both")),
               2);
    // The two ports read each other, and 14:1 alone feeds the hardware port: the kernel passes each
    // event round until its hop limit, and the port gets it three times (the program to 14:0, 14:1,
    // the port; and twice more round 14:0 and 14:1).
    connect({QStringLiteral("-d"), port.address(), second.address()});
    connect({QStringLiteral("-d"), through.address(), hardware.port.address()});
    connect({through.address(), second.address()});
    connect({second.address(), through.address()});
    if (probeTheWire(client, wire) < 0)
        failed.append(QStringLiteral("no probe note came out of the wire within 60 s behind the loop"));
    playRouted(report, client, wire,
               routedPlaying(QStringLiteral("behind Midi Through's two ports that read each other (14:0 and 14:1), each note "
                                            "event three times (the kernel's hop limit)"),
                             QStringLiteral("behind a loop")),
               3);
    // Both read the program's port too: three copies more, through 14:1 first. The kernel's hop limit
    // decides how many: six where an event is delivered at most seven times in a row.
    connect({port.address(), second.address()});
    probeTheWire(client, wire);
    const int copies = copiesOfAProbe(client, wire);
    report.check(QStringLiteral("alsa, hardware port: behind Midi Through's two ports that read each other and both read the "
                                "program's port, a note comes out of the wire six times"),
                 copies == 6, QStringLiteral("a probe note came out %1 times").arg(copies));
    connect({QStringLiteral("-d"), port.address(), second.address()});
    connect({QStringLiteral("-d"), second.address(), through.address()});
    connect({QStringLiteral("-d"), through.address(), second.address()});
    connect({QStringLiteral("-d"), second.address(), hardware.port.address()});
    connect({through.address(), hardware.port.address()});
    if (!failed.isEmpty())
        report.note(QStringLiteral("alsa-wire: ") + failed.join(QStringLiteral(", ")) + QStringLiteral(" failed"));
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
                playRoutedThroughTwo(report, client, wire, hardware, port, through);
            }
            runTool(QStringLiteral("aconnect"), {QStringLiteral("-d"), through.address(), hardware.port.address()});
        }
        for (const QString& line : program.logLines(QStringLiteral("(?i)warn|error|fail|critical|dropped|hardware|wire")))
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
