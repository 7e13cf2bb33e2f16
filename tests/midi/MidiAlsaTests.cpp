// The ALSA sequencer backend against the kernel's sequencer, read by a sequencer client of the
// test's own. Where the machine has no sequencer (no /dev/snd/seq: a kernel without sound, a
// container) the tests skip.

#include "AlsaPorts.h"
#include "KTMIDIBufferedOutput.h"
#include "KTLinuxMidiClient.h"
#include "MidiFlood.h"
#include "TestSupport.h"

#include <QFile>
#include <QUuid>

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

using velmora::test::endsMidiFlood;
using velmora::test::expectMidiFloodCaughtUp;
using velmora::test::expectMidiFloodWhole;
using velmora::test::hex;
using velmora::test::midiFlood;
using velmora::test::shown;
using velmora::test::view;
using velmora::test::waitUntil;
using velmora::test::waitWhileProgressing;

namespace {

// A sequencer client with one port others can write to and subscribe to. It reads only in read():
// between two calls it stalls, as a busy synthesizer or a stopped program does, and the kernel
// keeps what arrives in the client's input pool until that is full. notesOnly: its event filter
// lets only notes in, as a sound module that wants only notes may set.
class AlsaSequencerReader {
public:
    // queueSize: its input queue, in events (the kernel's default when 0).
    AlsaSequencerReader(const QString& clientName, const QString& portName, bool notesOnly = false, int queueSize = 0)
        : portName_(portName)
    {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, clientName.toUtf8().constData());
        if (queueSize > 0)
            snd_seq_set_client_pool_input(seq_, queueSize);
        if (notesOnly) {
            snd_seq_set_client_event_filter(seq_, SND_SEQ_EVENT_NOTEON);
            snd_seq_set_client_event_filter(seq_, SND_SEQ_EVENT_NOTEOFF);
        }
        makePort();
        snd_midi_event_new(256, &decoder_);
        if (decoder_)
            snd_midi_event_no_status(decoder_, 1);
    }
    ~AlsaSequencerReader()
    {
        if (decoder_)
            snd_midi_event_free(decoder_);
        if (seq_)
            snd_seq_close(seq_);
    }
    AlsaSequencerReader(const AlsaSequencerReader&) = delete;
    AlsaSequencerReader& operator=(const AlsaSequencerReader&) = delete;

    bool isOpen() const { return seq_ && port_ >= 0 && decoder_; }
    // Where others reach its port.
    snd_seq_addr_t address() const
    {
        return {static_cast<unsigned char>(seq_ ? snd_seq_client_id(seq_) : 0), static_cast<unsigned char>(port_)};
    }

    // Closes its port and opens it again, as a program does that reopens its input; the kernel gives
    // the new port the lowest number the client has free. What its queue holds stays.
    bool reopenPort()
    {
        snd_seq_delete_simple_port(seq_, port_);
        makePort();
        return port_ >= 0;
    }
    // Where the port portName of the client named clientName is; empty when it is not listed.
    std::optional<snd_seq_addr_t> find(const QString& clientName, const QString& portName) const
    {
        snd_seq_addr_t address{};
        if (!velmora::test::findAlsaPort(seq_, clientName, portName, &address))
            return std::nullopt;
        return address;
    }
    // Subscribes the port to to the port from, as aconnect does: a client may subscribe two other
    // clients' ports to each other, and the subscription outlasts it.
    bool connect(const snd_seq_addr_t& from, const snd_seq_addr_t& to)
    {
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca(&subscription);
        snd_seq_port_subscribe_set_sender(subscription, &from);
        snd_seq_port_subscribe_set_dest(subscription, &to);
        return snd_seq_subscribe_port(seq_, subscription) == 0;
    }
    bool unsubscribeFrom(const QString& clientName, const QString& portName)
    {
        snd_seq_addr_t source{};
        return velmora::test::findAlsaPort(seq_, clientName, portName, &source)
            && snd_seq_disconnect_from(seq_, port_, source.client, source.port) == 0;
    }

    // Where a time-stamping reader's queue starts, in seconds: a time no other clock here shows, so
    // that a stamp tells which clock it came from.
    static constexpr unsigned int kQueueStart = 1000;

    // Subscribes to the port portName of the client named clientName; timeStamped: asking for the
    // real time of a queue of its own, running from kQueueStart, on each event.
    bool subscribeTo(const QString& clientName, const QString& portName, bool timeStamped = false)
    {
        snd_seq_addr_t source{};
        if (!velmora::test::findAlsaPort(seq_, clientName, portName, &source))
            return false;
        if (!timeStamped)
            return snd_seq_connect_from(seq_, port_, source.client, source.port) == 0;
        queue_ = snd_seq_alloc_queue(seq_);
        if (queue_ < 0 || snd_seq_start_queue(seq_, queue_, nullptr) < 0 || snd_seq_drain_output(seq_) < 0)
            return false;
        // Direct to the system timer port: the queue is there once this returns.
        snd_seq_event_t position;
        snd_seq_ev_clear(&position);
        const snd_seq_real_time_t start{kQueueStart, 0};
        snd_seq_ev_set_queue_pos_real(&position, queue_, &start);
        snd_seq_ev_set_source(&position, static_cast<unsigned char>(port_));
        snd_seq_ev_set_direct(&position);
        if (snd_seq_event_output_direct(seq_, &position) < 0)
            return false;
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca(&subscription);
        snd_seq_port_subscribe_set_sender(subscription, &source);
        const snd_seq_addr_t own{static_cast<unsigned char>(snd_seq_client_id(seq_)), static_cast<unsigned char>(port_)};
        snd_seq_port_subscribe_set_dest(subscription, &own);
        snd_seq_port_subscribe_set_queue(subscription, queue_);
        snd_seq_port_subscribe_set_time_update(subscription, 1);
        snd_seq_port_subscribe_set_time_real(subscription, 1);
        return snd_seq_subscribe_port(seq_, subscription) == 0;
    }

    // Reads what the kernel holds for this client now.
    void read()
    {
        snd_seq_event_t* event = nullptr;
        for (;;) {
            const int got = snd_seq_event_input(seq_, &event);
            // An overrun: the kernel refused events while the pool was full and dropped what it
            // held. Reading goes on.
            if (got == -ENOSPC) {
                ++overruns_;
                continue;
            }
            if (got < 0)
                return;
            std::array<unsigned char, 256> bytes{};
            snd_midi_event_reset_decode(decoder_);
            const long length = snd_midi_event_decode(decoder_, bytes.data(), long(bytes.size()), event);
            if (length > 0)
                messages_.append(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(length)));
            if (snd_seq_ev_is_real(event) && (event->time.time.tv_sec > 0 || event->time.time.tv_nsec > 0))
                stamps_.append(double(event->time.time.tv_sec) + event->time.time.tv_nsec / 1e9);
        }
    }

    const QList<QByteArray>& messages() const { return messages_; }
    // Reads that found the queue thrown away.
    int overruns() const { return overruns_; }
    // The real-time stamps its queue gave the events it read, in seconds.
    const QList<double>& stamps() const { return stamps_; }
    // Its queue's real time now, in seconds; -1 when it cannot be read.
    double queueTime() const
    {
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        if (queue_ < 0 || snd_seq_get_queue_status(seq_, queue_, status) < 0)
            return -1;
        const snd_seq_real_time_t* time = snd_seq_queue_status_get_real_time(status);
        return double(time->tv_sec) + time->tv_nsec / 1e9;
    }

private:
    void makePort()
    {
        port_ =
            snd_seq_create_simple_port(seq_, portName_.toUtf8().constData(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }

    const QString portName_;
    snd_seq_t* seq_ = nullptr;
    int queue_ = -1;
    QList<double> stamps_;
    snd_midi_event_t* decoder_ = nullptr;
    int port_ = -1;
    QList<QByteArray> messages_;
    int overruns_ = 0;
};

class MidiOverAlsa : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QStringLiteral("/dev/snd/seq")))
            GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq)";
    }

    // A client of this run's own that publishes the virtual source "source".
    void publishSource()
    {
        client = std::make_unique<KTLinuxMidiClient>(KTLinuxMidiClient::Api::alsa, QStringLiteral("velmora-test-") + tag,
                                                  QStringLiteral("model"), QStringLiteral("maker"));
        ASSERT_TRUE(client->start());
        ASSERT_TRUE(client->addManagedVirtualOutput(QStringLiteral("source"), QStringLiteral("output"), QString()));
        source = client->managedOutputs().value(QStringLiteral("output"));
        buffered = dynamic_cast<const KTMIDIBufferedOutput*>(source.get());
        ASSERT_TRUE(buffered);
    }

    // Once the output has followed (a reader that reads has nothing left waiting), one more message,
    // until reader has it.
    void sendOnceNothingWaits(AlsaSequencerReader& reader, const QByteArray& message)
    {
        EXPECT_TRUE(waitUntil([&] {
            reader.read();
            return buffered->waitingCount() == 0;
        })) << buffered->waitingCount()
            << " messages still wait";
        ASSERT_TRUE(source->send(view(message)));
        EXPECT_TRUE(waitUntil([&] {
            reader.read();
            return reader.messages().contains(message);
        })) << "the last message never reached the reader";
    }

    // Names of this run's own, so that runs side by side find their own ports.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    std::unique_ptr<KTLinuxMidiClient> client;
    std::shared_ptr<KTMIDIOutput> source;
    const KTMIDIBufferedOutput* buffered = nullptr;
};

TEST_F(MidiOverAlsa, AReaderThatStallsGetsTheLastValueOfEveryControlWhenItResumes)
{
    for (const bool viaConnection : {false, true}) {
        SCOPED_TRACE(viaConnection ? "an output connected to the reader's port" : "a virtual source the reader subscribes to");
        KTLinuxMidiClient client(KTLinuxMidiClient::Api::alsa, QStringLiteral("velmora-test-") + tag, QStringLiteral("model"),
                              QStringLiteral("maker"));
        ASSERT_TRUE(client.start());
        // A name with blanks and a character beyond ASCII: the listing and the connection find it alike.
        const QString readerPort = QStringLiteral("in \u00b7 ") + tag;
        AlsaSequencerReader reader(QStringLiteral("velmora-reader-") + tag, readerPort);
        ASSERT_TRUE(reader.isOpen());

        std::shared_ptr<KTMIDIOutput> output;
        if (viaConnection) {
            ASSERT_TRUE(client.addOutputConnection(KTMIDIEndpointCriteria::name(readerPort), QStringLiteral("reader")));
            const auto connection = client.managedOutputConnections().value(QStringLiteral("reader"));
            ASSERT_EQ(connection->endpoints().size(), 1);
            output = connection;
        } else {
            ASSERT_TRUE(client.addManagedVirtualOutput(QStringLiteral("flood"), QStringLiteral("output"), QString()));
            output = client.managedOutputs().value(QStringLiteral("output"));
            ASSERT_TRUE(reader.subscribeTo(client.name(), QStringLiteral("flood")));
            const auto* buffered = dynamic_cast<const KTMIDIBufferedOutput*>(output.get());
            ASSERT_TRUE(buffered);
            ASSERT_TRUE(waitUntil([&] { return buffered->readerCount() == 1; })) << "the subscription was not announced";
        }

        // The reader stalls through the whole flood.
        qsizetype waited = 0;
        for (const QByteArray& message : midiFlood()) {
            const KTMIDIResult result = output->send(view(message));
            ASSERT_TRUE(result) << result.errorDescription().toStdString();
            waited += result.isWaiting() ? 1 : 0;
        }
        // (A connection answers for all the ports it reaches and does not say that a message waits.)
        if (!viaConnection) {
            EXPECT_GT(waited, 0) << "the reader's input pool never filled";
        }

        // It resumes; nothing more is sent. As long as messages keep coming: a loaded machine reads
        // the flood slowly.
        EXPECT_TRUE(waitWhileProgressing(
            [&] {
                reader.read();
                return endsMidiFlood(reader.messages());
            },
            [&] { return reader.messages().size(); }))
            << reader.messages().size() << " messages arrived; nothing more came in the last 30 s";
        expectMidiFloodCaughtUp(reader.messages());
    }
}

// Four readers of one source, as a user patches one source to several programs: one that stalls
// through the whole flood, one that reads all the time, one that takes only notes, and one that
// asked for time stamps from a queue of its own. No reader holds up, repeats or drops what another
// gets; a controller only the notes-only reader refuses is no failure; the stalled one catches up
// once it reads again; readers that go are let go.
TEST_F(MidiOverAlsa, EachReaderOfASourceIsServedOnItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(publishSource());

    auto stalled = std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-stalled-") + tag, QStringLiteral("in"));
    auto reading = std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-reading-") + tag, QStringLiteral("in"));
    auto notesOnly = std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-notes-") + tag, QStringLiteral("in"), true);
    auto stamped = std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-stamped-") + tag, QStringLiteral("in"));
    for (AlsaSequencerReader* reader : {stalled.get(), reading.get(), notesOnly.get()}) {
        ASSERT_TRUE(reader->isOpen());
        ASSERT_TRUE(reader->subscribeTo(client->name(), QStringLiteral("source")));
    }
    ASSERT_TRUE(stamped->isOpen());
    ASSERT_TRUE(stamped->subscribeTo(client->name(), QStringLiteral("source"), true));
    ASSERT_TRUE(waitUntil([&] { return buffered->readerCount() == 4; })) << buffered->readerCount() << " readers known";

    const QList<QByteArray> flood = midiFlood();
    QList<QByteArray> notes;
    for (const QByteArray& message : flood) {
        const KTMIDIResult result = source->send(view(message));
        ASSERT_TRUE(result && !result.isWaiting()) << result.errorDescription().toStdString();
        reading->read();
        notesOnly->read();
        stamped->read();
        if ((std::uint8_t(message[0]) & 0xE0) == 0x80)
            notes.append(message);
    }
    EXPECT_GT(buffered->waitingCount(), 0u) << "the stalled reader's queue never filled";
    EXPECT_EQ(reading->messages(), flood);
    EXPECT_EQ(notesOnly->messages(), notes);
    EXPECT_EQ(stamped->messages(), flood);
    // The stamps are the reader's queue's real time as the kernel reads it for each event: from the
    // position the reader set, never ahead of the queue, and read anew for each message. Not in
    // order: between two ticks of the queue's timer the kernel adds the time since the last tick,
    // so a tick that comes late (a loaded machine, a VM) sets a time behind one read just before
    // it, and the kernel's own stamps for a time-stamping subscription go back just so.
    const QList<double>& stamps = stamped->stamps();
    EXPECT_EQ(stamps.size(), flood.size()) << "events without the time stamps it asked for";
    if (!stamps.isEmpty()) {
        const auto range = std::minmax_element(stamps.begin(), stamps.end());
        const double earliest = *range.first;
        const double latest = *range.second;
        EXPECT_GE(earliest, AlsaSequencerReader::kQueueStart) << "stamps from another clock than the reader's queue";
        EXPECT_GT(latest, earliest) << "one stamp for many messages";
        EXPECT_TRUE(waitUntil([&] { return stamped->queueTime() >= latest; }))
            << "a stamp of " << latest << " s is ahead of the reader's queue, at " << stamped->queueTime() << " s";
    }

    // The catch-up is over once nothing waits for any reader; whatever it handed another reader is
    // in that reader's queue by then (a send is there when it returns).
    EXPECT_TRUE(waitWhileProgressing(
        [&] {
            stalled->read();
            return endsMidiFlood(stalled->messages()) && buffered->waitingCount() == 0;
        },
        [&] { return stalled->messages().size(); }))
        << stalled->messages().size() << " messages reached the reader that stalled; " << buffered->waitingCount()
        << " still wait; nothing more came in the last 30 s";
    expectMidiFloodCaughtUp(stalled->messages());
    reading->read();
    EXPECT_EQ(reading->messages(), flood) << "the catch-up of one reader went to another";

    stalled.reset();
    notesOnly.reset();
    EXPECT_TRUE(waitUntil([&] { return buffered->readerCount() == 2; })) << buffered->readerCount() << " readers known";
}

// A reader reads a note on and bank 1 program 5, then stalls; the note off, bank 2 program 9 and
// enough controller values to overflow its queue follow. The kernel throws its queue away at its
// next read; the reader still ends with the note off, program 9 in bank 2, and the last value.
TEST_F(MidiOverAlsa, AReaderWhoseQueueOverflowedGetsItsNoteOffAndProgramBack)
{
    ASSERT_NO_FATAL_FAILURE(publishSource());
    AlsaSequencerReader reader(QStringLiteral("velmora-reader-") + tag, QStringLiteral("in"));
    ASSERT_TRUE(reader.isOpen());
    ASSERT_TRUE(reader.subscribeTo(client->name(), QStringLiteral("source")));
    ASSERT_TRUE(waitUntil([&] { return buffered->readerCount() == 1; }));
    const std::shared_ptr<KTMIDIOutput>& output = source;

    for (const char* message : {"90 3C 64", "B0 00 01", "C0 05"})
        ASSERT_TRUE(output->send(view(hex(message))));
    reader.read();
    const qsizetype before = reader.messages().size();
    for (const char* message : {"80 3C 00", "B0 00 02", "C0 09"})
        ASSERT_TRUE(output->send(view(hex(message))));
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(output->send(view(QByteArray::fromHex("B010") + char(i * 127 / 399))));
    EXPECT_TRUE(waitUntil([&] {
        reader.read();
        return !reader.messages().isEmpty() && reader.messages().last() == hex("B0 10 7F");
    }));
    const QList<QByteArray> after = reader.messages().mid(before);
    EXPECT_TRUE(after.contains(hex("80 3C 00"))) << "the note never ends";
    const qsizetype program = after.lastIndexOf(hex("C0 09"));
    ASSERT_GE(program, 1) << "program 9 never came";
    EXPECT_EQ(after[program - 1], hex("B0 00 02"));
    EXPECT_FALSE(after.mid(program).contains(hex("C0 05")));
}

// A connection to another program's port whose program ends and starts again: while it is gone a
// message reaches no one and send() says so; once it is back the connection is made again.
TEST_F(MidiOverAlsa, AConnectionFollowsItsDestinationBack)
{
    KTLinuxMidiClient client(KTLinuxMidiClient::Api::alsa, QStringLiteral("velmora-test-") + tag, QStringLiteral("model"),
                          QStringLiteral("maker"));
    ASSERT_TRUE(client.start());
    const QString readerClient = QStringLiteral("velmora-reader-") + tag;
    const QString readerPort = QStringLiteral("in ") + tag;
    auto reader = std::make_unique<AlsaSequencerReader>(readerClient, readerPort);
    ASSERT_TRUE(reader->isOpen());
    ASSERT_TRUE(client.addOutputConnection(KTMIDIEndpointCriteria::name(readerPort), QStringLiteral("reader")));
    const std::shared_ptr<KTMIDIOutput> connection = client.managedOutputConnections().value(QStringLiteral("reader"));
    ASSERT_TRUE(connection->send(view(hex("90 3C 64"))));
    ASSERT_TRUE(waitUntil([&] {
        reader->read();
        return reader->messages() == QList<QByteArray>{hex("90 3C 64")};
    }));

    // Until the output has read the announcement, the kernel refuses the message; then the output
    // knows that nothing reads it.
    reader.reset();
    KTMIDIResult whileGone;
    EXPECT_TRUE(waitUntil([&] {
        whileGone = connection->send(view(hex("80 3C 00")));
        return whileGone.code() == KTMIDIResult::Code::sendFailed
            && whileGone.errorDescription().contains(QStringLiteral("is gone"));
    })) << "a message to a program that went: " << whileGone.errorDescription().toStdString();

    reader = std::make_unique<AlsaSequencerReader>(readerClient, readerPort);
    ASSERT_TRUE(reader->isOpen());
    EXPECT_TRUE(waitUntil([&] {
        connection->send(view(hex("B0 07 40")));
        reader->read();
        return reader->messages().contains(hex("B0 07 40"));
    })) << "not connected again";
}

// A reader leaves while its note off and a value wait for it, and before the output has read that
// it went, another takes its address and subscribes: a program that gets the number of one that
// exited (the kernel gives a new client the lowest free one), or a port opened again with its old
// number. The output reads both announcements at once; the newcomer gets what is sent once it reads,
// never what waited for the one before. The same port subscribed again is the same reader (a
// patchbay's disconnect and connect): it gets what waited for it, then what is sent.
TEST_F(MidiOverAlsa, WhatWaitedGoesToAReaderSubscribedAgainAndNeverToANewcomerAtItsAddress)
{
    enum class Leaves { unsubscribing, closingItsPort, exiting };
    struct Case {
        const char* name;
        Leaves leaves;
        bool getsWhatWaited;
    };
    // The program that exits comes last: when the kernel gives the newcomer another number, the test
    // skips there.
    const Case cases[] = {
        {"it unsubscribes and subscribes again", Leaves::unsubscribing, true},
        {"it closes its port and opens it again", Leaves::closingItsPort, false},
        {"its program exits and a new one gets its number", Leaves::exiting, false},
    };
    ASSERT_NO_FATAL_FAILURE(publishSource());
    const QByteArray noteOff = hex("80 3C 00");
    const QByteArray lastValue = hex("B0 07 7F");
    const QByteArray later = hex("90 40 64");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto reader =
            std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-leaving-") + tag, QStringLiteral("in"), false, 5);
        ASSERT_TRUE(reader->isOpen());
        ASSERT_TRUE(reader->subscribeTo(client->name(), QStringLiteral("source")));
        ASSERT_TRUE(waitUntil([&] { return buffered->readerCount() == 1; }));
        ASSERT_TRUE(source->send(view(hex("90 3C 64"))));
        ASSERT_TRUE(waitUntil([&] {
            reader->read();
            return reader->messages().contains(hex("90 3C 64"));
        }));

        // It stalls: five values fill its queue; the note off and the last value wait for it.
        for (int value = 0; value < 5; ++value)
            ASSERT_TRUE(source->send(view(QByteArray::fromHex("B007") + char(value))));
        for (const QByteArray& waits : {noteOff, lastValue})
            ASSERT_TRUE(source->send(view(waits)).isWaiting()) << "its queue took more than it holds";

        // From here until the subscription the output's loop does not run, and nothing is sent.
        const snd_seq_addr_t address = reader->address();
        qsizetype readBefore = reader->messages().size();
        switch (each.leaves) {
        case Leaves::unsubscribing:
            ASSERT_TRUE(reader->unsubscribeFrom(client->name(), QStringLiteral("source")));
            break;
        case Leaves::closingItsPort:
            ASSERT_TRUE(reader->reopenPort());
            break;
        case Leaves::exiting:
            reader.reset();
            reader = std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-newcomer-") + tag, QStringLiteral("in"));
            ASSERT_TRUE(reader->isOpen());
            readBefore = 0;
            break;
        }
        const snd_seq_addr_t now = reader->address();
        if (now.client != address.client || now.port != address.port)
            GTEST_SKIP() << "the newcomer is at " << int(now.client) << ":" << int(now.port) << ", not at " << int(address.client)
                         << ":" << int(address.port) << " where the reader that left was";
        ASSERT_TRUE(reader->subscribeTo(client->name(), QStringLiteral("source")));

        ASSERT_NO_FATAL_FAILURE(sendOnceNothingWaits(*reader, later));
        const QList<QByteArray> heard = reader->messages().mid(readBefore);
        if (each.getsWhatWaited) {
            EXPECT_TRUE(velmora::test::isSubsequence(QList<QByteArray>{noteOff, lastValue, later}, heard))
                << "what waited for it did not come, in order, before what was sent: " << shown(heard);
        } else {
            EXPECT_FALSE(heard.contains(noteOff) || heard.contains(lastValue))
                << "the newcomer got what waited for the reader that left: " << shown(heard);
        }
        EXPECT_EQ(heard.value(heard.size() - 1), later) << "not last: " << shown(heard);
        EXPECT_EQ(buffered->readerCount(), 1u);

        reader.reset();
        ASSERT_TRUE(waitUntil([&] { return buffered->readerCount() == 0; }));
    }
}

// Midi Through (client 14, a kernel client that passes each event on to its readers) reads the
// source, and a reader with a small queue reads Midi Through. It reads a note on and stalls while
// enough goes through to overflow its queue: the output repairs it directly, with the note off and
// the last value. Before the output's loop runs again, its program exits and a new one gets its
// number and reads Midi Through; the output reads both at once (the drain that would hand the
// repair to the address comes after the announcements). The newcomer gets what goes through Midi
// Through once it subscribed, none of the repair.
TEST_F(MidiOverAlsa, ANewReaderBehindMidiThroughAtTheAddressOfOneThatLeftGetsNoneOfItsRepair)
{
    ASSERT_NO_FATAL_FAILURE(publishSource());
    const QString throughClient = QStringLiteral("Midi Through");
    const QString throughPort = QStringLiteral("Midi Through Port-0");
    const QByteArray noteOn = hex("90 3C 64");
    const QByteArray later = hex("90 40 64");
    // It also patches the source to Midi Through: a client opened and closed for that alone would
    // free a number below the reader's, which the newcomer would get instead.
    auto reader = std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-leaving-") + tag, QStringLiteral("in"), false, 5);
    ASSERT_TRUE(reader->isOpen());
    const std::optional<snd_seq_addr_t> through = reader->find(throughClient, throughPort);
    if (!through || through->client != 14)
        GTEST_SKIP() << "no Midi Through at client 14: the kernel's snd-seq-dummy module is not loaded";
    const std::optional<snd_seq_addr_t> published = reader->find(client->name(), QStringLiteral("source"));
    ASSERT_TRUE(published);
    ASSERT_TRUE(reader->connect(*published, *through));
    ASSERT_TRUE(reader->subscribeTo(throughClient, throughPort));
    ASSERT_TRUE(waitUntil([&] { return buffered->readerCount() == 1; })) << "Midi Through's subscription was not announced";
    ASSERT_TRUE(source->send(view(noteOn)));
    ASSERT_TRUE(waitUntil([&] {
        reader->read();
        return reader->messages().contains(noteOn);
    }));

    // It stalls: five values fill its queue, Midi Through passes the refusals of the note off and the
    // last value back, and the output is to repair it directly.
    for (int value = 0; value < 5; ++value)
        ASSERT_TRUE(source->send(view(QByteArray::fromHex("B007") + char(value))));
    for (const char* refused : {"80 3C 00", "B0 07 7F"})
        ASSERT_TRUE(source->send(view(hex(refused))));
    ASSERT_GT(buffered->waitingCount(), 0u) << "the reader's queue did not overflow behind Midi Through";

    // From here until the newcomer subscribed the output's loop does not run.
    const snd_seq_addr_t address = reader->address();
    reader.reset();
    reader = std::make_unique<AlsaSequencerReader>(QStringLiteral("velmora-newcomer-") + tag, QStringLiteral("in"));
    ASSERT_TRUE(reader->isOpen());
    const snd_seq_addr_t now = reader->address();
    if (now.client != address.client || now.port != address.port)
        GTEST_SKIP() << "the newcomer is at " << int(now.client) << ":" << int(now.port) << ", not at " << int(address.client)
                     << ":" << int(address.port) << " where the reader that left was";
    ASSERT_TRUE(reader->subscribeTo(throughClient, throughPort));

    ASSERT_NO_FATAL_FAILURE(sendOnceNothingWaits(*reader, later));
    EXPECT_EQ(reader->messages(), QList<QByteArray>{later})
        << "the newcomer got more than went through Midi Through after it subscribed: " << shown(reader->messages());
}

// Bytes that are no message after a system exclusive do not send it again; a system exclusive
// larger than a reader's whole queue is never handed to it, so that the kernel does not throw away
// what the reader has not read yet.
TEST_F(MidiOverAlsa, ASystemExclusiveLeavesNothingStaleAndNoReaderOverflowed)
{
    ASSERT_NO_FATAL_FAILURE(publishSource());
    AlsaSequencerReader reader(QStringLiteral("velmora-reader-") + tag, QStringLiteral("in"), false, 5);
    ASSERT_TRUE(reader.isOpen());
    ASSERT_TRUE(reader.subscribeTo(client->name(), QStringLiteral("source")));
    ASSERT_TRUE(waitUntil([&] { return buffered->readerCount() == 1; }));

    const QByteArray small = hex("F0 7E 7F 06 01 F7");
    ASSERT_TRUE(source->send(view(small)));
    EXPECT_FALSE(source->send(std::span<const std::uint8_t>()));
    ASSERT_TRUE(source->send(view(hex("90 3C 64"))));
    ASSERT_TRUE(waitUntil([&] {
        reader.read();
        return reader.messages().contains(hex("90 3C 64"));
    }));
    EXPECT_EQ(reader.messages(), (QList<QByteArray>{small, hex("90 3C 64")}));

    // The reader stalls with a note off queued; a system exclusive of 9 events' room follows.
    ASSERT_TRUE(source->send(view(hex("80 3C 00"))));
    QByteArray large = hex("F0 7D");
    large.append(QByteArray(200, 0x11));
    large.append(char(0xF7));
    EXPECT_FALSE(source->send(view(large)));
    EXPECT_TRUE(waitUntil([&] {
        reader.read();
        return reader.messages().contains(hex("80 3C 00")) && buffered->waitingCount() == 0;
    }));
    reader.read();
    EXPECT_EQ(reader.overruns(), 0);
    EXPECT_EQ(reader.messages().mid(2), QList<QByteArray>{hex("80 3C 00")});
}

}  // namespace
