// Readers that fall behind, with readers of the checks' own: what the program promises each of them.
// - A reader that reads, only slower than a burst, loses nothing but thinned fader values, and the
//   program does not overflow its queue (nor says it did).
// - A reader whose queue another sender overflowed, where the program could not see it coming,
//   ends, once it reads again, in the state a reader that lost nothing is in: whether it was
//   stopped, or asleep in read() as the queue overflowed (the kernel then throws away only what
//   comes after the read that woke it), and whose queue the program had filled itself, so that
//   only the second sender was refused, also beside a program whose name holds lines that look like
//   the kernel's list of counts (a Client line for the reader; one numbered above it, which hides its
//   count, while the overflow comes or before). One that had read everything before keeps it all;
//   one that lost the sustain pedal going down between two note offs keeps only the second note
//   ringing.
//   The program says that a reader's queue overflowed. FluidSynth, stopped so, ends where its steady
//   twin is by its own account (voices, controllers, tunes) once the pedals go up, where its rules
//   differ from MIDI's: sostenuto and the sustain pedal, reset all controllers, all notes off under
//   both pedals.
// - Behind Midi Through (a kernel client that passes each event on to its own readers), a healthy
//   reader gets each note once and at once while another stalls; the stalled one keeps no note,
//   and with a small queue, thrown away with note offs in it, ends in the healthy one's state.
// - Two ports of one client share one queue: each ends with no stuck note and each fader's last
//   value. The 17th and 18th readers, past the readers the program keeps a line for, keep no stuck
//   note either.

#include "AlsaSupport.h"
#include "FluidSynthState.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace realstack {

namespace {

// The largest queue the sequencer gives a client, in events.
constexpr int kLargestQueue = 2000;
// A controller that only marks steps of a check (it is part of the compared state too).
constexpr int kMarker = 85;
// The slow reader's pause after each event: about 250 events a second at most, so that a burst of
// 1,000 messages handed at once fills its queue (200) several times over.
constexpr int kSlowReaderMs = 4;
constexpr int kBurstRounds = 100;
// The reader asleep in read() renders this long after each read, as a synthesizer does: long
// enough that a program which hands messages whenever the queue has room hands some meanwhile.
constexpr int kRenderMs = 150;
// What the second sender sends beyond the reader's queue: refused, each sets its overflow mark.
constexpr int kBeyondQueue = 100;
// What it sends to a queue the program filled itself: every one refused.
constexpr int kIntoAFullQueue = 50;
// A bound for what arrives once everything is sent; only a loaded machine comes near it.
constexpr int kArrivalMs = 30000;
// The highest client number the sequencer gives (it has 192): a Client line for it in a name is
// numbered above every reader.
constexpr int kHighestClient = 191;

// The program's lines about an overflow or a drop since a time (now()'s clock).
QStringList overflowLines(const ProgramRun& program, double since)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\s*([0-9]+\\.[0-9]+)\\]"));
    QStringList lines;
    for (const QString& line : program.logLines(QStringLiteral("(?i)overflowed|dropped"))) {
        const QRegularExpressionMatch match = stamp.match(line);
        if (!match.hasMatch() || match.captured(1).toDouble() >= since)
            lines.append(line);
    }
    return lines;
}

// The reader reads every event, then pauses kSlowReaderMs: slower than the program hands a burst of
// 1,000 messages from one TCP write (notes, the sustain pedal going down and up, three faders). It
// gets every note and pedal change once and in order, each fader's values in the order sent (thinned
// at most) ending on the last; the program logs nothing about an overflow or a drop.
void slowerThanABurst(Report& report, LoopbackClient& client, const SequencerPort& port, ProgramRun& program)
{
    const QString name = QStringLiteral("alsa, own readers: a reader slower than a burst of 1,000 notes, pedal and fader values "
                                        "gets every note and pedal change once in order and each fader's last value; nothing "
                                        "about an overflow is logged");
    OwnReaderOptions options;
    options.name = QStringLiteral("realstack slow reader");
    options.slowMs = kSlowReaderMs;
    auto reader = startReader(report, port, name, QStringLiteral("alsa-own-slow-reader.txt"), options);
    if (!reader)
        return;
    if (!programServes(client, {reader.get()})) {
        report.check(name, false, QStringLiteral("the reader got nothing the program sent within 60 s of subscribing"));
        return;
    }
    const int faders[] = {kFader, kFader + 1, kFader + 2};
    QList<QByteArray> burst;
    for (int round = 0; round < kBurstRounds; ++round) {
        const int key = 36 + round % 48;
        burst += {noteOn(key), cc(faders[0], round % 128), cc(faders[1], (round * 3) % 128), noteOff(key),
                  cc(faders[0], (round * 5) % 128), cc(faders[2], (round * 7) % 128), cc(64, round % 2 ? 0 : 127),
                  cc(faders[1], (round * 11) % 128), cc(faders[2], (round * 13) % 128), cc(faders[0], (round * 17) % 128)};
    }
    // Each fader ends on a value it had not had: its arrival means the burst's end arrived.
    burst += {cc(faders[0], 127), cc(faders[1], 127), cc(faders[2], 127)};
    const auto ordered = [](const QList<QByteArray>& messages) {
        QList<QByteArray> kept;
        for (const QByteArray& message : messages)
            if (isNoteEvent(message) || isController(message, 64))
                kept.append(message);
        return kept;
    };
    const qsizetype mark = reader->messageMark();
    const double start = now();
    client.send(rawMidi(burst));
    const bool arrived = waitFor(
        [&] {
            const QList<QByteArray> got = reader->messagesSince(mark);
            return std::all_of(std::begin(faders), std::end(faders), [&](int fader) {
                const QList<int> values = valuesOf(got, fader);
                return !values.isEmpty() && values.last() == 127;
            });
        },
        120000);
    const double took = now() - start;
    reader->waitUntilQuiet(1000, 10000);
    const QList<QByteArray> got = reader->messagesSince(mark);
    const QList<QByteArray> orderedGot = ordered(got);
    const QList<QByteArray> orderedSent = ordered(burst);
    QStringList faderWords;
    bool fadersRight = true;
    for (int fader : faders) {
        const QList<int> values = valuesOf(got, fader);
        const bool right = !values.isEmpty() && values.last() == 127 && isSubsequence(values, valuesOf(burst, fader));
        fadersRight = fadersRight && right;
        faderWords.append(QStringLiteral("%1: %2 of %3 values%4")
                              .arg(fader)
                              .arg(values.size())
                              .arg(valuesOf(burst, fader).size())
                              .arg(right ? QString() : QStringLiteral(" NOT in order or NOT ending on 127")));
    }
    const QStringList lines = overflowLines(program, start);
    report.check(name, arrived && orderedGot == orderedSent && fadersRight && lines.isEmpty(),
                 QStringLiteral("%1 messages reached it in %2 s (its queue: %3); notes and pedal: %4 of %5 %6; "
                                "faders %7; the program's log: %8")
                     .arg(got.size())
                     .arg(took, 0, 'f', 1)
                     .arg(queueFigures(options.name))
                     .arg(orderedGot.size())
                     .arg(orderedSent.size())
                     .arg(orderedGot == orderedSent ? QStringLiteral("each once in order")
                                                    : QStringLiteral("NOT each once in order, ") + firstDifference(orderedGot, orderedSent))
                     .arg(faderWords.join(QStringLiteral(", ")))
                     .arg(lines.isEmpty() ? QStringLiteral("nothing about an overflow")
                                          : QStringLiteral("%1 lines, the first: %2").arg(lines.size()).arg(lines.first())));
}

// The second sender, run as a program of its own (realstack-checks --fill).
class QueueFiller {
public:
    QueueFiller(const SequencerPort& to, int count, int cpu)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("--fill"), to.address(), QString::number(count)};
        if (cpu >= 0)
            arguments.append(QString::number(cpu));
        process_.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~QueueFiller() { release(); }

    // Waits until it printed this ("Ready to fill", "Filled: T taken, R refused"), or ended; all it
    // printed by then, on one line.
    QString waitUntilSaid(const QByteArray& text, int timeoutMs)
    {
        waitFor(
            [&] {
                output_ += process_.readAll();
                return output_.contains(text) || process_.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return QString::fromUtf8(output_).trimmed().replace('\n', QStringLiteral("; "));
    }
    // Given a CPU, it fills only now.
    void fill() { ::kill(pid_t(process_.processId()), SIGUSR2); }
    int refused() const
    {
        static const QRegularExpression counts(QStringLiteral("(\\d+) refused"));
        const auto match = counts.match(QString::fromUtf8(output_));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    // Lets a sender that keeps its CPU go, and waits for its end.
    void release()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGUSR1);
        if (!waitFor([&] { return process_.state() == QProcess::NotRunning; }, 10000))
            process_.kill(), process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    QByteArray output_;
};

// A program that only sends, whose names hold a Client line for a client, written as the kernel
// writes one, and an input pool's lines (realstack-checks --name-holds), run while a check needs it:
// so named from the start, or plainly named until forge().
class NameThatHoldsAClientLine {
public:
    NameThatHoldsAClientLine(int client, bool later)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments = {QStringLiteral("--name-holds"), QString::number(client)};
        if (later)
            arguments.append(QStringLiteral("--later"));
        process_.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~NameThatHoldsAClientLine() { end(); }
    // Its own client number, once it said it; -1 when it did not.
    int client()
    {
        const QString number = said(QStringLiteral("Named: client (\\d+)"));
        return number.isEmpty() ? -1 : number.toInt();
    }
    // Takes the names now; whether it said so.
    bool forge()
    {
        ::kill(pid_t(process_.processId()), SIGUSR1);
        return !said(QStringLiteral("Forged: (.*)")).isEmpty();
    }
    // The names go with its client.
    void end()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!waitFor([&] { return process_.state() == QProcess::NotRunning; }, 5000))
            process_.kill(), process_.waitForFinished(5000);
    }

private:
    // What the first line that matches pattern captured, once one came; empty when none came.
    QString said(const QString& pattern)
    {
        const QRegularExpression line(pattern);
        waitFor(
            [&] {
                output_ += process_.readAll();
                return line.match(QString::fromUtf8(output_)).hasMatch() || process_.state() == QProcess::NotRunning;
            },
            kArrivalMs);
        return line.match(QString::fromUtf8(output_)).captured(1);
    }

    QProcess process_;
    QByteArray output_;
};

// R reads the program and a second sender fills its queue, so that it overflows where the program
// cannot foresee it; the program then sends more while R still cannot read (its own hand is refused
// then, so it can know). A steady reader A reads the program all along. Once R reads again the
// synthesizer state its stream leaves must equal A's.
//
// The program hands R the first part of what it loses while R cannot read; it waits in R's queue as
// the second sender fills the rest, and the program's hand of the second part is refused. A first
// part larger than R's queue fills it, and the rest waits in the program: the second sender's events
// are all refused and the program's none, so only the kernel's count of R's refusals says that R's
// queue overflowed.
// stopped: R is stopped (SIGSTOP) meanwhile; when continued its read() begins anew and finds the
// overflow at once: R loses both parts. Otherwise R is asleep in a blocking read() when its queue
// overflows: it runs only on one CPU, which the second sender holds (real-time, nothing else runs
// there) from before the program hands R the first part until released, so R, woken by that part,
// runs only then: that read brings all that was queued (the first part and the second sender's
// events), R renders, and its next read() throws away whatever the program handed it meanwhile.
// With FluidSynth as A and R, R is stopped, and after each step of what both read once R reads again
// FluidSynth's own account of what each holds must be equal too.
struct Overflow {
    QString name;
    // Names R's and A's clients and logs.
    QString label;
    bool stopped = true;
    bool fluidsynth = false;
    // R reads all of before; then it is handed lostFirst (as much as its queue holds) and, once its
    // queue is full, lostSecond.
    QList<QByteArray> before;
    QList<QByteArray> lostFirst;
    QList<QByteArray> lostSecond;
    // A program whose names hold lines as the kernel's list of clients has them.
    enum class ForgedName {
        none,
        // Numbered above R, there all along: a Client line for R with a count of 0, which would hide
        // the overflow, read as the kernel's.
        forTheReader,
        // Numbered below R, a Client line numbered above R with an input pool's lines: R's lines then
        // read as that client's, and R's count is missing. The name comes once the program has read
        // R's count, and goes once R read again after the overflow, or before the overflow.
        aboveTheReaderThroughTheOverflow,
        aboveTheReaderBeforeTheOverflow,
    };
    ForgedName forgedName = ForgedName::none;
    // Once R reads again, both read these, one step after the other.
    QList<QList<QByteArray>> afterwards;
};

// R loses all kinds of state: notes released under the sustain pedal and the pedal up and down
// again, the soft pedal, RPN 0 set and stepped, then an NRPN set, bank and program, controllers,
// bend and pressure.
Overflow allKindsLost(bool stopped)
{
    Overflow made;
    made.name = stopped ? QStringLiteral("alsa, own readers: a stopped reader whose queue another sender overflowed "
                                         "ends, once it reads again, as a reader that lost nothing (notes with the "
                                         "pedal, switches, RPN/NRPN with steps, bank and program, controllers, bend, pressure)")
                        : QStringLiteral("alsa, own readers: a reader asleep in read() while another sender overflowed "
                                         "its queue ends as a reader that lost nothing (the same state)");
    made.label = stopped ? QStringLiteral("stopped") : QStringLiteral("asleep");
    made.stopped = stopped;
    // Before: bank 1 program 5; notes 60 62 64 65 67, the pedal down, 60 released (held by it); the
    // soft pedal on, controllers, bend, pressure and RPN 0/1 set.
    made.before = {cc(0, 1),    cc(32, 0),   channelMessage(0xC0, 5), noteOn(60), noteOn(62), noteOn(64),
                   noteOn(65),  noteOn(67),  cc(64, 127),  noteOff(60), cc(7, 100), cc(10, 64),
                   cc(67, 127), channelMessage(0xE0, 0, 72), channelMessage(0xD0, 30), cc(101, 0), cc(100, 1),
                   cc(6, 64),   cc(38, 0),   cc(kMarker, 1)};
    // Lost: 62 and 64 released (held by the pedal), the pedal up (60 62 64 end) and down again, the
    // soft pedal off, RPN 0/0 set to 5/0 and stepped four up and one down (5/3; asleep, R reads
    // the steps in the read it slept in, and a repair that sent them again would count them
    // twice), controller 7 and bend ... Nothing is released under the pedal once it is down again: a reader
    // that missed the lift would keep 60 ringing under it, and no repair that does no harm to a
    // reader that had everything can end it while other notes ring there (KTMIDICatchUp.h).
    made.lostFirst = {noteOff(62), noteOff(64), cc(64, 0), cc(64, 127), cc(67, 0), cc(101, 0),
                      cc(100, 0),  cc(6, 5),    cc(38, 0), cc(96, 0),   cc(96, 0), cc(96, 0),
                      cc(96, 0),   cc(97, 0),   cc(7, 90), channelMessage(0xE0, 0, 48)};
    // ... then NRPN 1/2 set to 64, bank 2/3 program 9, controller 10 and pressure; 65 and 67 stay down.
    made.lostSecond = {cc(99, 1), cc(98, 2), cc(6, 64), cc(0, 2), cc(32, 3), channelMessage(0xC0, 9),
                       cc(10, 20), channelMessage(0xD0, 50), cc(kMarker, 2)};
    return made;
}

// R has read all of what leaves a chord ringing under the sustain pedal and a key down, and loses
// only one value: the program cannot know how much of the rest it had read, and what it sends to
// mend that must leave all of it as it was.
Overflow everythingRead()
{
    Overflow made;
    made.name = QStringLiteral("alsa, own readers: a reader that had read a sustained chord and a held note before a second "
                               "sender overflowed its queue keeps both");
    made.label = QStringLiteral("read-all");
    // C-E-G released under the pedal, the pedal up (they end) and down, D-F-A released under it, 72
    // struck and ended by all notes off (the pedal holds it), 74 held; RPN 0/0 set to 2/0 and
    // stepped once (2/1); bank 1 program 5.
    made.before = {cc(64, 127), noteOn(60),  noteOn(64),  noteOn(67), noteOff(60), noteOff(64), noteOff(67),
                   cc(64, 0),   cc(64, 127), noteOn(62),  noteOn(65), noteOn(69),  noteOff(62), noteOff(65),
                   noteOff(69), noteOn(72),  cc(123, 0),  noteOn(74), cc(101, 0),  cc(100, 0),  cc(6, 2),
                   cc(38, 0),   cc(96, 0),   cc(0, 1),    cc(32, 0),  channelMessage(0xC0, 5), cc(kMarker, 1)};
    made.lostSecond = {cc(7, 90)};
    return made;
}

// R has read a chord held by the sustain pedal. The program fills R's queue with the chord's note
// offs, the pedal's lift and a fader's first values, and keeps the rest; the second sender's events
// alone are refused, so the program's hand never tells it that the queue overflowed.
Overflow filledByTheProgram()
{
    Overflow made;
    made.name = QStringLiteral("alsa, own readers: a stopped reader whose queue the program had filled when another sender "
                               "overflowed it ends as a reader that lost nothing (a sustained chord's note offs, the pedal up)");
    made.label = QStringLiteral("filled");
    const int chord[] = {48, 52, 55, 60, 64, 67, 72, 76, 79, 84};
    for (int key : chord)
        made.before.append(noteOn(key));
    made.before.append(cc(64, 127));
    for (int key : chord)
        made.lostFirst.append(noteOff(key));
    made.lostFirst.append(cc(64, 0));
    // Twice what R's queue holds: the rest waits in the program, thinned to the newest value.
    for (int i = 0; i < kQueueFillers - 1; ++i)
        made.lostFirst.append(cc(kFader, i % 127));
    made.lostFirst.append(cc(kFader, 127));
    return made;
}

// The same, beside a program whose client name holds lines that look like the sequencer's list: a
// Client line for R, an input pool's header and a count of 0. Read as the kernel's own lines, they
// would hold R's count at 0, and the overflow would go unseen.
Overflow filledBesideAForgedName()
{
    Overflow made = filledByTheProgram();
    made.name = QStringLiteral("alsa, own readers: beside a program whose name holds a Client line for the reader, a stopped "
                               "reader whose queue the program had filled when another sender overflowed it ends as a "
                               "reader that lost nothing (a sustained chord's note offs, the pedal up)");
    made.label = QStringLiteral("forged-name");
    made.forgedName = Overflow::ForgedName::forTheReader;
    return made;
}

// The same, beside a program numbered below R that takes a name holding a Client line numbered above
// R, so that R's count is missing from the list while that name is there: the overflow comes while
// it is there (R reads the overflow away meanwhile, and then reads the program again), or once it
// went. A repair that starts from where R's queue was last seen empty while its count was missing
// starts past what the overflow threw away.
Overflow filledBesideANameAbove(bool goneBefore)
{
    Overflow made = filledByTheProgram();
    made.name = goneBefore
        ? QStringLiteral("alsa, own readers: after a program's name held a Client line numbered above the reader (its "
                         "count missing from the list meanwhile) and went, a stopped reader whose queue the program had "
                         "filled when another sender overflowed it ends as a reader that lost nothing")
        : QStringLiteral("alsa, own readers: while a program's name holds a Client line numbered above the reader (its "
                         "count missing from the list), a stopped reader whose queue the program had filled overflows and "
                         "reads again; once the name went it ends as a reader that lost nothing (a sustained chord's note "
                         "offs, the pedal up)");
    made.label = goneBefore ? QStringLiteral("name-above-gone") : QStringLiteral("name-above");
    made.forgedName = goneBefore ? Overflow::ForgedName::aboveTheReaderBeforeTheOverflow
                                 : Overflow::ForgedName::aboveTheReaderThroughTheOverflow;
    return made;
}

// R has read, on channel 2, NRPN 1/2 given an LSB alone (127), a decrement and two increments: 127,
// 126, 127, 128, which is MSB 1 and LSB 0, the last step carrying the MSB. It loses RPN 0/0 set on
// that channel, so that every parameter of the channel is repaired (a data entry it lost may have
// found another selected). The repair must leave the NRPN where R has it: its LSB entry and the steps
// again would carry the MSB on once more (2/0).
Overflow stepsCarriedTheMSB()
{
    Overflow made;
    made.name = QStringLiteral("alsa, own readers: a reader that had read a parameter's LSB entry and steps that carried its "
                               "MSB keeps that parameter as it was when a repair of its channel comes");
    made.label = QStringLiteral("lsb-steps");
    made.before = {cc(99, 1, 1), cc(98, 2, 1), cc(38, 127, 1), cc(97, 1, 1), cc(96, 1, 1), cc(96, 13, 1), cc(kMarker, 1)};
    made.lostFirst = {cc(101, 0, 1), cc(100, 0, 1), cc(6, 5, 1)};
    made.lostSecond = {cc(7, 90)};
    return made;
}

// R loses a note off, the sustain pedal going down and a note off under it: a reader that lost
// nothing has only the second note ringing, held by the pedal.
Overflow pedalDownLost()
{
    Overflow made;
    made.name = QStringLiteral("alsa, own readers: a reader that lost a note off, the sustain pedal down and a note off under "
                               "it ends as a reader that lost nothing (only the note released under the pedal rings)");
    made.label = QStringLiteral("pedal-down");
    made.before = {noteOn(60, 90), noteOn(62, 90)};
    made.lostFirst = {noteOff(60), cc(64, 127), noteOff(62)};
    made.lostSecond = {cc(7, 90)};
    return made;
}

// FluidSynth as A and R (realstack-fluidsynth-reader), R stopped: on the drawbar organ, whose notes
// sound as long as a key or a pedal holds them (a piano's die away by themselves), and once R reads
// again the sustain pedal goes up, then sostenuto. FluidSynth's rules differ from MIDI's where
// SynthesizerState has MIDI's: sostenuto up releases what it holds whatever the sustain pedal does,
// and reset all controllers also resets the tunes (RPN 1 and 2) and the data entry.
constexpr int kDrawbarOrgan = 16;

Overflow readByFluidSynth(Overflow made, const QString& name)
{
    made.name = QStringLiteral("alsa, FluidSynth readers: ") + name;
    made.label = QStringLiteral("fs-") + made.label;
    made.stopped = true;
    made.fluidsynth = true;
    made.before.prepend(channelMessage(0xC0, kDrawbarOrgan));
    made.afterwards = {{cc(64, 0)}, {cc(66, 0)}};
    return made;
}

// R lost the sustain pedal down, the release of a key it holds and sostenuto down. A FluidSynth
// that lost nothing has the note held by the sustain pedal alone (sostenuto went down on no key),
// and it ends as the pedal goes up; a repair that puts sostenuto down before that release lets
// sostenuto catch the note, which rings on until sostenuto goes up.
Overflow sostenutoAfterARelease()
{
    Overflow made;
    made.label = QStringLiteral("sostenuto");
    made.before = {noteOn(60)};
    made.lostFirst = {cc(64, 127), noteOff(60), cc(66, 127)};
    made.lostSecond = {cc(7, 90)};
    return readByFluidSynth(made, QStringLiteral("a stopped FluidSynth that lost the sustain pedal down, a note's release and "
                                                 "sostenuto down ends as one that lost nothing once the pedals go up (its own "
                                                 "voices and controllers)"));
}

// R read a coarse tune of +63 semitones (RPN 0/2) and lost a reset all controllers, which in
// FluidSynth resets the tune too: a repair that sends what MIDI's reset resets, not the reset,
// leaves R 63 semitones up.
Overflow resetAfterACoarseTune()
{
    Overflow made;
    made.label = QStringLiteral("reset");
    made.before = {noteOn(60), cc(101, 0), cc(100, 2), cc(6, 127), cc(38, 0)};
    made.lostFirst = {cc(121, 0)};
    made.lostSecond = {cc(7, 90)};
    return readByFluidSynth(made, QStringLiteral("a stopped FluidSynth that lost a reset all controllers after a coarse tune "
                                                 "ends as one that lost nothing (its own voices, controllers and tunes)"));
}

// R read a key let go under sostenuto, and lost a reset all controllers and the sustain pedal down.
Overflow sustainAfterAReset()
{
    Overflow made;
    made.label = QStringLiteral("sostenuto-reset");
    made.before = {noteOn(60), cc(66, 127), noteOff(60)};
    made.lostFirst = {cc(121, 0), cc(64, 127)};
    made.lostSecond = {cc(7, 90)};
    return readByFluidSynth(made, QStringLiteral("a stopped FluidSynth that had a note held by sostenuto and lost a reset all "
                                                 "controllers and the sustain pedal down ends as one that lost nothing once the "
                                                 "pedals go up (its own voices and controllers)"));
}

// R read a key that sostenuto holds and one struck under the sustain pedal, and lost an all notes
// off. FluidSynth sends each voice through its note off, which asks sostenuto first: the first key
// stays held by sostenuto alone, and ends as sostenuto goes up, the sustain pedal still down.
Overflow allNotesOffUnderBothPedals()
{
    Overflow made;
    made.label = QStringLiteral("notes-off");
    made.before = {noteOn(60), cc(66, 127), cc(64, 127), noteOn(62)};
    made.lostFirst = {cc(123, 0)};
    made.lostSecond = {cc(7, 90)};
    made = readByFluidSynth(made, QStringLiteral("a stopped FluidSynth that lost an all notes off under both pedals ends as "
                                                 "one that lost nothing as sostenuto goes up, and then the sustain pedal (its "
                                                 "own voices and controllers)"));
    made.afterwards = {{cc(66, 0)}, {cc(64, 0)}};
    return made;
}

void overflowedBehindTheProgramsBack(Report& report, LoopbackClient& client, const SequencerPort& port, const ProgramRun& program,
                                     const Overflow& scenario)
{
    const QString& name = scenario.name;
    const QString& label = scenario.label;
    const bool stopped = scenario.stopped;
    const int cpu = QThread::idealThreadCount() - 1;
    if (!stopped && cpu < 1) {
        report.check(name, false, QStringLiteral("needs two CPUs: the reader and the second sender share one, the rest the other"));
        return;
    }
    OwnReaderOptions steadyOptions;
    steadyOptions.name = QStringLiteral("realstack %1 steady").arg(label);
    steadyOptions.fluidsynth = scenario.fluidsynth;
    OwnReaderOptions overflowedOptions;
    overflowedOptions.name = QStringLiteral("realstack %1 reader").arg(label);
    overflowedOptions.fluidsynth = scenario.fluidsynth;
    const QString readerClient = overflowedOptions.clientName();
    if (!stopped) {
        overflowedOptions.processMs = kRenderMs;
        overflowedOptions.cpu = cpu;
    }
    // Numbered below R, as a program that started before it: its name's lines come before R's own.
    using ForgedName = Overflow::ForgedName;
    const bool nameAbove = scenario.forgedName == ForgedName::aboveTheReaderThroughTheOverflow
        || scenario.forgedName == ForgedName::aboveTheReaderBeforeTheOverflow;
    std::unique_ptr<NameThatHoldsAClientLine> forged;
    int forger = -1;
    if (nameAbove) {
        forged = std::make_unique<NameThatHoldsAClientLine>(kHighestClient, true);
        forger = forged->client();
    }
    auto steady = startReader(report, port, name, QStringLiteral("alsa-own-%1-steady.txt").arg(label), steadyOptions);
    auto reader = steady ? startReader(report, port, name, QStringLiteral("alsa-own-%1-reader.txt").arg(label), overflowedOptions)
                         : nullptr;
    if (!reader)
        return;
    const SequencerPort readerPort = findPort(readerClient, overflowedOptions.portName(), false);
    const std::optional<InputQueue> readerQueue = inputQueueOf(readerClient);
    if (!readerPort.found() || !readerQueue || !programServes(client, {steady.get(), reader.get()})) {
        report.check(name, false, QStringLiteral("the readers got nothing the program sent within 60 s of subscribing"));
        return;
    }
    // Listed after R, as a program numbered above it: its name's lines come after R's own.
    if (scenario.forgedName == ForgedName::forTheReader) {
        forged = std::make_unique<NameThatHoldsAClientLine>(readerPort.client, false);
        forger = forged->client();
    }
    if (forged) {
        const int holds = nameAbove ? kHighestClient : readerPort.client;
        report.note(QStringLiteral("%1: the program whose name holds a Client line for %2 is client %3; the reader is client %4")
                        .arg(label)
                        .arg(holds)
                        .arg(forger)
                        .arg(readerPort.client));
        if (forger < 0 || (forger < readerPort.client) != nameAbove) {
            report.check(name, false, QStringLiteral("the program whose name holds a Client line for %1 did not start, or is "
                                                     "not numbered %2 the reader (%3, the reader %4): not exercised")
                                          .arg(holds)
                                          .arg(nameAbove ? QStringLiteral("below") : QStringLiteral("above"))
                                          .arg(forger)
                                          .arg(readerPort.client));
            return;
        }
    }
    const auto sendAndWait = [&](const QList<QByteArray>& messages, const QList<SequencerReader*>& readers) {
        if (messages.isEmpty())
            return true;
        client.send(rawMidi(messages));
        return std::all_of(readers.begin(), readers.end(), [&](SequencerReader* each) {
            return each->waitForMessage(0, [&](const QByteArray& message) { return message == messages.last(); }, kArrivalMs);
        });
    };
    if (!sendAndWait(scenario.before, {steady.get(), reader.get()})) {
        report.check(name, false, QStringLiteral("what comes before the overflow did not reach both readers within 30 s"));
        return;
    }
    // The program has read R's count by now (it reads the counts as a reader comes, and as it looks
    // whether what it handed was read). Then the name comes; R reads the program while it is there,
    // and the program says once that R's count is missing from the list.
    const auto countMissing = [&] {
        return waitFor([&] { return !program.logLines(QStringLiteral("was missing from its list")).isEmpty(); }, kArrivalMs, 100);
    };
    bool missingSeen = !nameAbove;
    if (nameAbove) {
        if (!forged->forge()) {
            report.check(name, false, QStringLiteral("the program that was to take a name holding a Client line did not say "
                                                     "it took it"));
            return;
        }
        report.note(QStringLiteral("%1: the list holds the forged Client line: %2")
                        .arg(label, sequencerClients().contains(QStringLiteral("Client %1 : \"x\" [").arg(kHighestClient))
                                        ? QStringLiteral("yes")
                                        : QStringLiteral("NO")));
    }
    if (scenario.forgedName == ForgedName::aboveTheReaderBeforeTheOverflow) {
        missingSeen = sendAndWait({cc(kMarker, 10)}, {steady.get(), reader.get()}) && countMissing();
        forged->end();
        if (!sendAndWait({cc(kMarker, 11)}, {steady.get(), reader.get()})) {
            report.check(name, false, QStringLiteral("a marker after the name went did not reach both readers within 30 s"));
            return;
        }
    }
    std::unique_ptr<QueueFiller> filler;
    const int queue = readerQueue->size;
    const bool programFills = scenario.lostFirst.size() >= queue;
    const int fill = programFills ? kIntoAFullQueue : queue + kBeyondQueue;
    if (stopped) {
        reader->stall();
    } else {
        const bool asleep = reader->waitUntilAsleepInRead(kArrivalMs);
        report.note(QStringLiteral("%1 reader: %2 in read() before the second sender began")
                        .arg(label, asleep ? QStringLiteral("asleep") : QStringLiteral("NOT asleep")));
        filler = std::make_unique<QueueFiller>(readerPort, fill, cpu);
        filler->waitUntilSaid("Ready to fill", kArrivalMs);
    }
    const auto firstPartQueued = [&] {
        const std::optional<InputQueue> figures = inputQueueOf(readerClient);
        return figures && figures->inUse >= std::min<qsizetype>(scenario.lostFirst.size(), queue);
    };
    if (!sendAndWait(scenario.lostFirst, {steady.get()}) || !waitFor(firstPartQueued, kArrivalMs, 100)) {
        report.check(name, false, QStringLiteral("the first part of what is lost did not reach the steady reader, or the "
                                                 "other's queue (%1)")
                                      .arg(queueFigures(readerClient)));
        return;
    }
    const double fillingFrom = now();
    if (stopped)
        filler = std::make_unique<QueueFiller>(readerPort, fill, -1);
    else
        filler->fill();
    const QString filled = filler->waitUntilSaid("Filled:", kArrivalMs);
    if (!sendAndWait(scenario.lostSecond, {steady.get()})) {
        report.check(name, false, QStringLiteral("the second part of what is lost did not reach the steady reader"));
        return;
    }
    // The program handed the steady reader all of it, and tried this one too: its refusals show
    // as failures beyond the second sender's own; or it saw the second sender's refusals first and
    // said so, and holds what it has for the reader. One that filled the queue itself hands it
    // nothing more, so it is to be refused nothing: a look now tells.
    const auto programRefused = [&] {
        const std::optional<InputQueue> figures = inputQueueOf(readerClient);
        return figures && filler->refused() >= 0 && figures->failures > filler->refused();
    };
    const auto programSawIt = [&] {
        const QStringList lines = overflowLines(program, fillingFrom);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(readerClient); });
    };
    const bool refused = programFills ? programRefused() : waitFor([&] { return programRefused() || programSawIt(); }, 10000, 100);
    const QString refusal = programFills
        ? (programRefused() ? QStringLiteral("WAS refused beyond the second sender, having filled the queue itself")
                            : QStringLiteral("filled the queue itself and was refused nothing (the reader's failures are "
                                             "the second sender's refusals)"))
        : !refused       ? QStringLiteral("was NOT refused, nor said the queue overflowed, within 10 s")
        : programRefused() ? QStringLiteral("was refused too")
                           : QStringLiteral("saw the second sender's refusals and held back");
    const QString queueThen = queueFigures(readerClient);
    if (stopped)
        reader->resume();
    else
        filler->release();
    const bool overflowSeen = waitFor([&] { return !reader->overflows().isEmpty(); }, kArrivalMs);
    bool settled = sendAndWait({cc(kMarker, 3)}, {steady.get(), reader.get()});
    // R read the overflow away and then the program while the name hid its count; the name goes, the
    // program's next read of the counts lists R's again, risen.
    if (scenario.forgedName == ForgedName::aboveTheReaderThroughTheOverflow) {
        missingSeen = settled && countMissing();
        forged->end();
        settled = settled && sendAndWait({cc(kMarker, 12)}, {steady.get(), reader.get()});
        waitFor([&] { return SynthesizerState::of(steady->messagesSince(0)) == SynthesizerState::of(reader->messagesSince(0)); },
                kArrivalMs, 100);
    }
    steady->waitUntilQuiet(1000, 10000);
    reader->waitUntilQuiet(1000, 10000);
    // What both read once R reads again, step by step, each with a marker of its own; after each,
    // FluidSynth's own account of what each holds.
    bool stepsArrived = settled;
    bool fluidSynthEqual = true;
    QStringList steps;
    for (qsizetype step = 0; step < scenario.afterwards.size() && stepsArrived; ++step) {
        stepsArrived = sendAndWait(scenario.afterwards[step] + QList<QByteArray>{cc(kMarker, 4 + int(step))}, {steady.get(), reader.get()});
        reader->waitUntilQuiet(1000, 10000);
        if (!stepsArrived || !scenario.fluidsynth)
            continue;
        QStringList shown;
        for (const QByteArray& message : scenario.afterwards[step])
            shown.append(QString::fromLatin1(message.toHex(' ')));
        const std::optional<QStringList> steadyLines = steady->askForState(kArrivalMs);
        const std::optional<QStringList> readerLines = reader->askForState(kArrivalMs);
        if (!steadyLines || !readerLines) {
            fluidSynthEqual = false;
            steps.append(QStringLiteral("after %1, FluidSynth did NOT print its state within 30 s").arg(shown.join(' ')));
            continue;
        }
        const FluidSynthState steadyState = FluidSynthState::of(*steadyLines);
        const FluidSynthState readerState = FluidSynthState::of(*readerLines);
        report.note(QStringLiteral("%1: after %2, the steady FluidSynth's own state: %3").arg(label, shown.join(' '), steadyState.describe()));
        report.note(QStringLiteral("%1: after %2, the overflowed FluidSynth's own state: %3").arg(label, shown.join(' '), readerState.describe()));
        fluidSynthEqual = fluidSynthEqual && steadyState == readerState;
        steps.append(QStringLiteral("after %1, FluidSynth's own state %2")
                         .arg(shown.join(' '), steadyState == readerState
                                                   ? QStringLiteral("equals the steady one's")
                                                   : QStringLiteral("differs (steady / overflowed): ") + steadyState.differences(readerState)));
    }
    if (!stepsArrived)
        steps.append(QStringLiteral("a step after it did NOT reach both within 30 s"));

    // Exercised: its read() said -ENOSPC; asleep, the read before it (its own record: each read's
    // events as a group) brought the program's first part and the second sender's events, the whole
    // queue, so the overflow came while it slept in that read with that part. What else of the
    // program's that read took went in behind them: probes of the repair (one message, sent again).
    const QString overflow = reader->overflows().isEmpty() ? QString() : reader->overflows().first();
    const std::optional<SequencerReader::Read> slept = stopped ? std::nullopt : reader->readBeforeOverflow();
    const QList<QByteArray> sleptBrought =
        slept ? reader->messagesSince(slept->begin).mid(0, slept->end - slept->begin) : QList<QByteArray>();
    const QList<QByteArray> behindFirstPart = sleptBrought.mid(scenario.lostFirst.size());
    const bool sleptWithFirstPart = slept && sleptBrought.mid(0, scenario.lostFirst.size()) == scenario.lostFirst
        && slept->fromSecondSender + scenario.lostFirst.size() == queue;
    const qsizetype probesTaken = std::find_if(behindFirstPart.begin(), behindFirstPart.end(),
                                               [&](const QByteArray& message) { return message != behindFirstPart.first(); })
        - behindFirstPart.begin();
    const bool exercised = overflowSeen && missingSeen && (stopped || sleptWithFirstPart);
    const SynthesizerState expected = SynthesizerState::of(steady->messagesSince(0));
    const SynthesizerState got = SynthesizerState::of(reader->messagesSince(0));
    // The race KTMIDIBufferedOutput.h states: the read it slept in paused as it took its last event
    // while the second probe went into the queue, took both probes, and the repair went into the
    // queue that its next read threw away. Its state cannot be asserted then; lost outside that
    // window, the repair is a fault.
    const bool statedWindow = !stopped && sleptWithFirstPart && probesTaken >= 2 && expected != got;
    QString readRecord;
    if (slept)
        readRecord = QStringLiteral(" (its record: that read brought %1 events, %2 of them the second sender's, %3 of the "
                                    "program's first part%4)")
                         .arg(slept->events)
                         .arg(slept->fromSecondSender)
                         .arg(sleptWithFirstPart ? QStringLiteral("all") : QStringLiteral("NOT all"))
                         .arg(behindFirstPart.isEmpty()
                                  ? QString()
                                  : QStringLiteral(", then %1 of the program's: %2 probes (%3)")
                                        .arg(behindFirstPart.size())
                                        .arg(probesTaken)
                                        .arg(QString::fromLatin1(behindFirstPart.first().toHex(' '))));
    report.note(QStringLiteral("%1: the steady reader's state: %2").arg(label, expected.describe()));
    report.note(QStringLiteral("%1: the overflowed reader's state: %2").arg(label, got.describe()));
    report.check(name, exercised && settled && stepsArrived && (expected == got || statedWindow) && fluidSynthEqual,
                 QStringLiteral("the second sender: %1; the program %2 (the reader's queue then: %3); the reader: %4; %5%6")
                     .arg(filled.isEmpty() ? QStringLiteral("said nothing") : filled, refusal, queueThen,
                          overflow.isEmpty() ? QStringLiteral("NO -ENOSPC seen: the overflow was not exercised")
                          : !missingSeen     ? overflow + QStringLiteral(" (the program did NOT say that the reader's count "
                                                                        "was missing: not exercised)")
                                             : overflow + readRecord
                                  + (exercised ? QString() : QStringLiteral(" (NOT asleep in read() with the "
                                                                            "program's first part: not exercised)")),
                          !settled ? QStringLiteral("the last marker did not reach both within 30 s")
                          : expected == got ? QStringLiteral("its state equals the steady reader's")
                          : statedWindow
                              ? QStringLiteral("its state differs, in the window KTMIDIBufferedOutput.h states (the read it "
                                               "slept in took both probes, so the repair went into the queue its next read "
                                               "threw away): ")
                                  + expected.differences(got)
                              : QStringLiteral("its state differs (steady / overflowed): ") + expected.differences(got))
                     .arg(steps.isEmpty() ? QString() : QStringLiteral("; ") + steps.join(QStringLiteral("; "))));
}

// The program said, since a time (now()'s clock), that a reader's queue overflowed.
void saysAQueueOverflowed(Report& report, const ProgramRun& program, double since)
{
    const QStringList lines = overflowLines(program, since);
    const auto said = std::find_if(lines.begin(), lines.end(), [](const QString& line) { return line.contains(QStringLiteral("overflowed")); });
    report.check(QStringLiteral("alsa, own readers: the program logs a line with \"overflowed\" when a reader's queue overflowed"),
                 said != lines.end(), said != lines.end() ? *said : QStringLiteral("no such line since the check began"));
}

// Notes begun before a reader stalls, then a flood: their note offs among kQueueFillers values of a
// fader, 20 more notes with a second fader between them, both faders' last values (127).
struct Flood {
    QList<QByteArray> before;
    QList<QByteArray> flood;
};
Flood floodWithNotes(int firstKey)
{
    Flood made;
    for (int key = firstKey; key < firstKey + 5; ++key)
        made.before.append(noteOn(key));
    for (int i = 0; i < kQueueFillers; ++i) {
        made.flood.append(cc(kFader, i % 127));
        if (i % 80 == 40)
            made.flood.append(noteOff(firstKey + i / 80));
    }
    for (int i = 0; i < 20; ++i)
        made.flood += {noteOn(60 + i), cc(kFader + 1, i), noteOff(60 + i)};
    made.flood += {cc(kFader, 127), cc(kFader + 1, 127)};
    return made;
}

// Notes begun before a reader stalls, then a longer flood that begins with the first one's note
// off and ends the others among the next few values (a small queue holds them, to be thrown away
// with it): 600 values of three faders with 60 notes between them, each fader's last value (127).
Flood longFloodWithNotes(int firstKey)
{
    constexpr int kBegun = 5;
    Flood made;
    for (int key = firstKey; key < firstKey + kBegun; ++key)
        made.before.append(noteOn(key));
    made.flood.append(noteOff(firstKey));
    for (int i = 0; i < 600; ++i) {
        made.flood.append(cc(kFader + i % 3, i / 3 % 127));
        if (i % 10 == 2 && i / 10 + 1 < kBegun)
            made.flood.append(noteOff(firstKey + i / 10 + 1));
        if (i % 10 == 5)
            made.flood.append(noteOn(50 + i / 10));
        if (i % 10 == 9)
            made.flood.append(noteOff(50 + i / 10));
    }
    made.flood += {cc(kFader, 127), cc(kFader + 1, 127), cc(kFader + 2, 127)};
    return made;
}

// What is wrong with each port of a reader since mark: notes that sound and, when asked, faders
// that do not end on 127 ("" when nothing is).
QString stuckNotes(const SequencerReader& reader, qsizetype mark, bool lastValues)
{
    QStringList found;
    for (int port = 0; port < reader.ports(); ++port) {
        const QList<QByteArray> got = reader.messagesSince(mark, port);
        const QSet<int> sounding = SynthesizerState::of(got).soundingNotes(0);
        const QList<int> first = valuesOf(got, kFader);
        const QList<int> second = valuesOf(got, kFader + 1);
        const bool valuesIn = !lastValues || (!first.isEmpty() && first.last() == 127 && !second.isEmpty() && second.last() == 127);
        if (!sounding.isEmpty() || !valuesIn)
            found.append(QStringLiteral("port %1: notes %2 sound, the faders' last values %3, %4")
                             .arg(port)
                             .arg(keysText(sounding))
                             .arg(first.isEmpty() ? -1 : first.last())
                             .arg(second.isEmpty() ? -1 : second.last()));
    }
    return found.join(QStringLiteral("; "));
}

// Waits until nothing is wrong with any of these readers (each with its mark), at most kArrivalMs,
// and until they are quiet; what is still wrong with each.
QStringList waitUntilNothingStuck(const QList<std::pair<SequencerReader*, qsizetype>>& readers, bool lastValues)
{
    const auto wrong = [&] {
        QStringList each;
        for (const auto& [reader, mark] : readers)
            each.append(stuckNotes(*reader, mark, lastValues));
        return each;
    };
    waitFor([&] { return wrong().join(QString()).isEmpty(); }, kArrivalMs, 100);
    for (const auto& [reader, mark] : readers)
        reader->waitUntilQuiet(1000, 10000);
    return wrong();
}

// Midi Through (client 14, snd-seq-dummy) reads the program's port and two readers read it; one is
// stopped while enough notes and values go through to overflow its queue. The kernel passes that
// reader's refusals back to the program while the other reader took each event.
struct ThroughStall {
    QString name;
    // Names the readers' clients and logs.
    QString label;
    // The stalled reader's queue, in events (0: the sequencer's default, 200).
    int queue = 0;
    Flood flood;
    // Besides keeping no note sounding, the stalled reader ends in the state the healthy one is in.
    bool sameState = false;
};

void behindMidiThrough(Report& report, LoopbackClient& client, const SequencerPort& port, const ThroughStall& stall)
{
    const QString& name = stall.name;
    const SequencerPort through{14, 0};
    if (!sequencerListsClient(QStringLiteral("Midi Through"))) {
        report.check(name, false, QStringLiteral("no Midi Through client: snd-seq-dummy did not load (console.log)"));
        return;
    }
    int connected = -1;
    runTool(QStringLiteral("aconnect"), {port.address(), through.address()}, &connected);
    const auto disconnect = qScopeGuard([&] { runTool(QStringLiteral("aconnect"), {QStringLiteral("-d"), port.address(), through.address()}); });
    OwnReaderOptions healthyOptions;
    healthyOptions.name = QStringLiteral("realstack %1 healthy").arg(stall.label);
    // Midi Through passes a burst on at once, nothing waits for a reader behind it: the healthy one
    // holds the whole flood, so that it reads each note once however late a loaded machine runs it.
    healthyOptions.queue = kLargestQueue;
    OwnReaderOptions stalledOptions;
    stalledOptions.name = QStringLiteral("realstack %1 stalled").arg(stall.label);
    stalledOptions.queue = stall.queue;
    auto healthy = connected == 0
        ? startReader(report, through, name, QStringLiteral("alsa-own-%1-healthy.txt").arg(stall.label), healthyOptions)
        : nullptr;
    auto stalled = healthy
        ? startReader(report, through, name, QStringLiteral("alsa-own-%1-stalled.txt").arg(stall.label), stalledOptions)
        : nullptr;
    if (!stalled) {
        if (connected != 0)
            report.check(name, false, QStringLiteral("aconnect %1 %2 failed").arg(port.address(), through.address()));
        return;
    }
    if (!programServes(client, {healthy.get(), stalled.get()})) {
        report.check(name, false, QStringLiteral("the readers got nothing the program sent through 14:0 within 60 s"));
        return;
    }
    const Flood& flood = stall.flood;
    const qsizetype stalledMark = stalled->messageMark();
    const qsizetype healthyMark = healthy->messageMark();
    client.send(rawMidi(flood.before));
    // Both: the healthy one's notes from here on are to be the flood's alone.
    const auto gotTheFirstNotes = [&](SequencerReader& reader, qsizetype from) {
        return reader.waitForMessage(from, [&](const QByteArray& message) { return message == flood.before.last(); }, kArrivalMs);
    };
    if (!gotTheFirstNotes(*stalled, stalledMark) || !gotTheFirstNotes(*healthy, healthyMark)) {
        report.check(name, false, QStringLiteral("the first notes did not reach both readers"));
        return;
    }
    stalled->stall();
    const double stalledAt = now();
    const qsizetype mark = healthy->messageMark();
    const double sent = now();
    client.send(rawMidi(flood.flood));
    const bool arrived =
        healthy->waitForMessage(mark, [&](const QByteArray& message) { return message == flood.flood.last(); }, kResumedReaderMs);
    const double took = now() - sent;
    healthy->waitUntilQuiet(1000, 10000);
    const QList<QByteArray> notes = noteEvents(healthy->messagesSince(mark));
    const QList<QByteArray> expected = noteEvents(flood.flood);
    runEventsFor(int(std::max(0.0, kStallSeconds - (now() - stalledAt)) * 1000));
    const QString stalledQueue = queueFigures(stalledOptions.name);
    stalled->resume();
    // Both readers' whole streams: a repair may bring the stalled one a value it had before the
    // notes began.
    const auto differences = [&] {
        return stall.sameState
            ? SynthesizerState::of(healthy->messagesSince(0)).differences(SynthesizerState::of(stalled->messagesSince(0)))
            : QString();
    };
    waitFor([&] { return stuckNotes(*stalled, stalledMark, false).isEmpty() && differences().isEmpty(); }, kArrivalMs, 100);
    stalled->waitUntilQuiet(1000, 10000);
    const QString stuck = stuckNotes(*stalled, stalledMark, false);
    const QString differ = differences();
    if (stall.sameState) {
        report.note(QStringLiteral("%1: the healthy reader's state: %2").arg(stall.label, SynthesizerState::of(healthy->messagesSince(0)).describe()));
        report.note(QStringLiteral("%1: the stalled reader's state: %2").arg(stall.label, SynthesizerState::of(stalled->messagesSince(0)).describe()));
    }
    report.check(name, arrived && notes == expected && stuck.isEmpty() && differ.isEmpty(),
                 QStringLiteral("the healthy reader: %1 of %2 note events, %3, the last value %4 s after they were sent; the "
                                "stalled one (its queue %5): %6%7")
                     .arg(notes.size())
                     .arg(expected.size())
                     .arg(notes == expected ? QStringLiteral("each once in order")
                                            : QStringLiteral("NOT each once in order, ") + firstDifference(notes, expected))
                     .arg(arrived ? QString::number(took, 'f', 2) : QStringLiteral("NOT within %1").arg(kResumedReaderMs / 1000))
                     .arg(stalledQueue)
                     .arg(stuck.isEmpty() ? QStringLiteral("no note sounds") : stuck)
                     .arg(!stall.sameState ? QString()
                          : differ.isEmpty()
                              ? QStringLiteral("; its state equals the healthy reader's")
                              : QStringLiteral("; its state differs (healthy / stalled): ") + differ));
}

// Behind Midi Through, R (a queue of 20, reading one event each 50 ms) had 60 struck, and loses
// values of 22 controllers, legato, a reset all controllers, the sustain pedal down and 60 let go
// under it, then a fader's values. While the pedal holds 60 the reset does not go: the values go
// after where it would have gone. Once the repair's first message after its probe reached R, 60 is
// struck again, which passes on to R and lets the reset go: the values must still reach R, before
// it.
void resetLetGoWhileARepairGoes(Report& report, LoopbackClient& client, const SequencerPort& port)
{
    const QString name = QStringLiteral("alsa, own readers: behind Midi Through, a note struck again while a reader's repair "
                                        "goes lets a lost reset all controllers go, and every value lost before the reset "
                                        "still reaches the reader");
    const SequencerPort through{14, 0};
    int connected = -1;
    runTool(QStringLiteral("aconnect"), {port.address(), through.address()}, &connected);
    const auto disconnect = qScopeGuard([&] { runTool(QStringLiteral("aconnect"), {QStringLiteral("-d"), port.address(), through.address()}); });
    OwnReaderOptions healthyOptions;
    healthyOptions.name = QStringLiteral("realstack reset-let-go healthy");
    healthyOptions.queue = kLargestQueue;
    OwnReaderOptions slowOptions;
    slowOptions.name = QStringLiteral("realstack reset-let-go reader");
    slowOptions.queue = 20;
    slowOptions.slowMs = 50;
    auto healthy = connected == 0
        ? startReader(report, through, name, QStringLiteral("alsa-own-reset-let-go-healthy.txt"), healthyOptions)
        : nullptr;
    auto reader = healthy ? startReader(report, through, name, QStringLiteral("alsa-own-reset-let-go-reader.txt"), slowOptions)
                          : nullptr;
    if (!reader) {
        if (connected != 0)
            report.check(name, false, QStringLiteral("aconnect %1 %2 failed").arg(port.address(), through.address()));
        return;
    }
    if (!programServes(client, {healthy.get(), reader.get()})) {
        report.check(name, false, QStringLiteral("the readers got nothing the program sent through 14:0 within 60 s"));
        return;
    }
    const auto sendAndWait = [&](const QList<QByteArray>& messages, const QList<SequencerReader*>& readers, qsizetype from) {
        client.send(rawMidi(messages));
        return std::all_of(readers.begin(), readers.end(), [&](SequencerReader* each) {
            return each->waitForMessage(from, [&](const QByteArray& message) { return message == messages.last(); }, kArrivalMs);
        });
    };
    const qsizetype start = std::min(healthy->messageMark(), reader->messageMark());
    if (!sendAndWait({noteOn(60), cc(kMarker, 1)}, {healthy.get(), reader.get()}, start)) {
        report.check(name, false, QStringLiteral("the first note did not reach both readers within 30 s"));
        return;
    }
    reader->stall();
    QList<QByteArray> lost;
    for (int controller = kFader + 4; controller < 32; ++controller)
        lost.append(cc(controller, 1));
    for (int controller = 70; controller < 80; ++controller)
        lost.append(cc(controller, 1));
    lost += {cc(68, 127), cc(121, 0), cc(64, 127), noteOff(60)};
    // More than R's queue holds: Midi Through passes the refusals back to the program.
    for (int i = 0; i < 40; ++i)
        lost.append(cc(kFader, i));
    lost.append(cc(kMarker, 2));
    if (!sendAndWait(lost, {healthy.get()}, healthy->messageMark())) {
        report.check(name, false, QStringLiteral("what R loses did not reach the healthy reader within 30 s"));
        return;
    }
    const QString queueThen = queueFigures(slowOptions.name);
    const qsizetype resumed = reader->messageMark();
    reader->resume();
    // The probe and then the repair's first message, each modulation 0 (the reset's): the repair is
    // under way.
    const QByteArray first = cc(1, 0);
    const bool underWay = waitFor([&] { return reader->messagesSince(resumed).count(first) >= 2; }, kArrivalMs, 20);
    const qsizetype struck = reader->messageMark() - resumed;
    const bool arrived = sendAndWait({noteOn(60, 101), cc(kMarker, 3)}, {healthy.get(), reader.get()}, resumed);
    const auto differences = [&] {
        return SynthesizerState::of(healthy->messagesSince(0)).differences(SynthesizerState::of(reader->messagesSince(0)));
    };
    waitFor([&] { return differences().isEmpty(); }, kArrivalMs, 100);
    reader->waitUntilQuiet(1000, 10000);
    const QString differ = differences();
    report.note(QStringLiteral("reset-let-go: the healthy reader's state: %1").arg(SynthesizerState::of(healthy->messagesSince(0)).describe()));
    report.note(QStringLiteral("reset-let-go: the slow reader's state: %1").arg(SynthesizerState::of(reader->messagesSince(0)).describe()));
    report.check(name, underWay && arrived && differ.isEmpty(),
                 QStringLiteral("its queue while it stalled: %1; %2; %3")
                     .arg(queueThen,
                          underWay ? QStringLiteral("60 struck again after it read %1 messages of its probe and repair").arg(struck)
                                   : QStringLiteral("its repair did NOT begin within 30 s (not exercised)"),
                          !arrived          ? QStringLiteral("the note struck again did not reach both within 30 s")
                          : differ.isEmpty() ? QStringLiteral("its state equals the healthy reader's")
                                             : QStringLiteral("its state differs (healthy / slow): ") + differ));
}

// One client with two ports, both reading the program (one queue for both): it stalls while a flood
// overflows that queue; once it reads again each port keeps no note sounding and ends on each
// fader's last value.
void twoPortsOfOneClient(Report& report, LoopbackClient& client, const SequencerPort& port, ProgramRun& program)
{
    const QString name = QStringLiteral("alsa, own readers: a client with two ports whose queue overflowed: once it reads "
                                        "again, each port keeps no note sounding and ends on each fader's last value");
    OwnReaderOptions options;
    options.name = QStringLiteral("realstack two ports");
    options.ports = 2;
    auto reader = startReader(report, port, name, QStringLiteral("alsa-own-two-ports.txt"), options);
    if (!reader)
        return;
    if (!programServes(client, {reader.get()})) {
        report.check(name, false, QStringLiteral("its ports got nothing the program sent within 60 s of subscribing"));
        return;
    }
    const Flood flood = floodWithNotes(44);
    const qsizetype mark = reader->messageMark();
    client.send(rawMidi(flood.before));
    const bool began = waitFor(
        [&] {
            return reader->messagesSince(mark, 0).contains(flood.before.last()) && reader->messagesSince(mark, 1).contains(flood.before.last());
        },
        kArrivalMs);
    if (!began) {
        report.check(name, false, QStringLiteral("the first notes did not reach both ports within 30 s"));
        return;
    }
    reader->stall();
    sendWhileStalled(client, program, rawMidi(flood.flood), now());
    const QString queueThen = queueFigures(options.name);
    reader->resume();
    const QString stuck = waitUntilNothingStuck({{reader.get(), mark}}, true).first();
    report.check(name, stuck.isEmpty(),
                 QStringLiteral("its queue while it stalled: %1; once it read again: %2")
                     .arg(queueThen, stuck.isEmpty() ? QStringLiteral("no note sounds on either port, both end on 127") : stuck));
}

// The port has 18 readers (aseqdump); one of the first 16 leaves; the 17th and 18th stall while a
// flood with notes overflows their queues, and once they read again neither keeps a note sounding.
void pastTheSixteenth(Report& report, LoopbackClient& client, const SequencerPort& port, ProgramRun& program)
{
    const QString name = QStringLiteral("alsa, several readers: of 18, once one of the first 16 left, the 17th and 18th keep no "
                                        "note sounding after their queues overflowed");
    constexpr int kReaders = 18;
    const qsizetype already = subscribersOf(port).size();
    std::vector<std::unique_ptr<SequencerReader>> readers;
    for (qsizetype i = already; i < kReaders; ++i) {
        auto reader = startReader(report, port, name, QStringLiteral("alsa-readers-%1-aseqdump.txt").arg(i + 1));
        if (!reader)
            return;
        readers.push_back(std::move(reader));
    }
    QList<SequencerReader*> all;
    for (const auto& reader : readers)
        all.append(reader.get());
    const QStringList subscribers = subscribersOf(port);
    if (readers.size() < 3 || subscribers.size() != kReaders || !programServes(client, all)) {
        report.check(name, false, QStringLiteral("%1 readers subscribed (%2), or they got nothing the program sent within 60 s")
                                      .arg(subscribers.size())
                                      .arg(subscribers.join(QStringLiteral(", "))));
        return;
    }
    // One of the first 16 leaves: the first of those started here.
    readers.front()->end();
    waitFor([&] { return subscribersOf(port).size() == kReaders - 1; }, kArrivalMs, 200);
    SequencerReader& seventeenth = *readers[readers.size() - 2];
    SequencerReader& eighteenth = *readers.back();
    SequencerReader& healthy = *readers[1];
    // A probe round lets the program follow the change before the notes go.
    programServes(client, {&seventeenth, &eighteenth});
    const Flood flood = floodWithNotes(40);
    const qsizetype marks[] = {seventeenth.messageMark(), eighteenth.messageMark()};
    client.send(rawMidi(flood.before));
    const bool began = seventeenth.waitForMessage(marks[0], [&](const QByteArray& m) { return m == flood.before.last(); }, kArrivalMs)
        && eighteenth.waitForMessage(marks[1], [&](const QByteArray& m) { return m == flood.before.last(); }, kArrivalMs);
    if (!began) {
        report.check(name, false, QStringLiteral("the first notes did not reach the 17th and 18th readers within 30 s"));
        return;
    }
    seventeenth.stall();
    eighteenth.stall();
    const double stalled = now();
    const qsizetype healthyMark = healthy.messageMark();
    client.send(rawMidi(flood.flood));
    healthy.waitForMessage(healthyMark, [&](const QByteArray& m) { return m == flood.flood.last(); }, kArrivalMs);
    sendWhileStalled(client, program, {}, stalled);
    seventeenth.resume();
    eighteenth.resume();
    const QStringList stuck = waitUntilNothingStuck({{&seventeenth, marks[0]}, {&eighteenth, marks[1]}}, false);
    const QString& stuck17 = stuck[0];
    const QString& stuck18 = stuck[1];
    report.check(name, stuck17.isEmpty() && stuck18.isEmpty(),
                 QStringLiteral("the 17th: %1; the 18th: %2")
                     .arg(stuck17.isEmpty() ? QStringLiteral("no note sounds") : stuck17,
                          stuck18.isEmpty() ? QStringLiteral("no note sounds") : stuck18));
}

}  // namespace

void readersThatFallBehind(Report& report, LoopbackClient& client, const SequencerPort& port, ProgramRun& program)
{
    report.progress(QStringLiteral("ALSA sequencer: readers that fall behind or overflow"));
    slowerThanABurst(report, client, port, program);
    const double overflowsFrom = now();
    overflowedBehindTheProgramsBack(report, client, port, program, allKindsLost(true));
    saysAQueueOverflowed(report, program, overflowsFrom);
    overflowedBehindTheProgramsBack(report, client, port, program, allKindsLost(false));
    overflowedBehindTheProgramsBack(report, client, port, program, everythingRead());
    overflowedBehindTheProgramsBack(report, client, port, program, filledByTheProgram());
    overflowedBehindTheProgramsBack(report, client, port, program, filledBesideAForgedName());
    overflowedBehindTheProgramsBack(report, client, port, program, filledBesideANameAbove(false));
    overflowedBehindTheProgramsBack(report, client, port, program, filledBesideANameAbove(true));
    overflowedBehindTheProgramsBack(report, client, port, program, pedalDownLost());
    overflowedBehindTheProgramsBack(report, client, port, program, stepsCarriedTheMSB());
    overflowedBehindTheProgramsBack(report, client, port, program, sostenutoAfterARelease());
    overflowedBehindTheProgramsBack(report, client, port, program, resetAfterACoarseTune());
    overflowedBehindTheProgramsBack(
        report, client, port, program,
        readByFluidSynth(filledByTheProgram(), QStringLiteral("a stopped FluidSynth whose queue the program had filled when "
                                                              "another sender overflowed it ends as one that lost nothing "
                                                              "(a sustained chord's note offs, the pedal up; its own voices "
                                                              "and controllers)")));
    overflowedBehindTheProgramsBack(report, client, port, program, sustainAfterAReset());
    overflowedBehindTheProgramsBack(report, client, port, program, allNotesOffUnderBothPedals());
    behindMidiThrough(report, client, port,
                      {QStringLiteral("alsa, own readers: behind Midi Through, a healthy reader gets each of 25 notes once "
                                      "and at once while another stalls; the stalled one, once it reads again, keeps no "
                                      "note sounding"),
                       QStringLiteral("through"), 0, floodWithNotes(40), false});
    // A queue of 50 overflows within the first note offs, which are thrown away with it.
    behindMidiThrough(report, client, port,
                      {QStringLiteral("alsa, own readers: behind Midi Through, a reader stalled through 60 notes and 600 values "
                                      "comes back with no note sounding and the last values"),
                       QStringLiteral("through-small"), 50, longFloodWithNotes(40), true});
    resetLetGoWhileARepairGoes(report, client, port);
    twoPortsOfOneClient(report, client, port, program);
    pastTheSixteenth(report, client, port, program);
}

}  // namespace realstack
