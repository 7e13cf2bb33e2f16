// The ALSA sequencer backend against the kernel's sequencer, read by a sequencer client of the
// test's own. Where the machine has no sequencer (no /dev/snd/seq: a kernel without sound, a
// container) the tests skip.

#include "KTRtMidiClient.h"
#include "MidiFlood.h"
#include "TestSupport.h"

#include <QFile>
#include <QUuid>

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <array>

using velmora::test::controllerFlood;
using velmora::test::endsControllerFlood;
using velmora::test::expectControllerValuesRise;
using velmora::test::waitUntil;

namespace {

// A sequencer client with one port others can write to and subscribe to. It reads only in read():
// between two calls it stalls, as a busy synthesizer or a stopped program does, and the kernel
// keeps what arrives in the client's input pool until that is full.
class AlsaSequencerReader {
public:
    AlsaSequencerReader(const QString& clientName, const QString& portName)
    {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, clientName.toUtf8().constData());
        port_ =
            snd_seq_create_simple_port(seq_, portName.toUtf8().constData(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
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

    // Subscribes to the port portName of the client named clientName.
    bool subscribeTo(const QString& clientName, const QString& portName)
    {
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            if (QString::fromUtf8(snd_seq_client_info_get_name(client)) != clientName)
                continue;
            snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                if (QString::fromUtf8(snd_seq_port_info_get_name(port)) == portName)
                    return snd_seq_connect_from(seq_, port_, snd_seq_port_info_get_client(port), snd_seq_port_info_get_port(port))
                        == 0;
            }
        }
        return false;
    }

    // Reads what the kernel holds for this client now.
    void read()
    {
        snd_seq_event_t* event = nullptr;
        for (;;) {
            const int got = snd_seq_event_input(seq_, &event);
            // An overrun: the kernel refused events while the pool was full and dropped what it
            // held. Reading goes on.
            if (got == -ENOSPC)
                continue;
            if (got < 0)
                return;
            std::array<unsigned char, 256> bytes{};
            snd_midi_event_reset_decode(decoder_);
            const long length = snd_midi_event_decode(decoder_, bytes.data(), long(bytes.size()), event);
            if (length > 0)
                messages_.append(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(length)));
        }
    }

    const QList<QByteArray>& messages() const { return messages_; }

private:
    snd_seq_t* seq_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int port_ = -1;
    QList<QByteArray> messages_;
};

class MidiOverAlsa : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QStringLiteral("/dev/snd/seq")))
            GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq)";
    }

    // Names of this run's own, so that runs side by side find their own ports.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
};

TEST_F(MidiOverAlsa, AReaderThatStallsGetsTheLastValueOfEveryControlWhenItResumes)
{
    for (const bool viaConnection : {false, true}) {
        SCOPED_TRACE(viaConnection ? "an output connected to the reader's port" : "a virtual source the reader subscribes to");
        KTRtMidiClient client(KTRtMidiClient::Api::alsa, QStringLiteral("velmora-test-") + tag, QStringLiteral("model"),
                              QStringLiteral("maker"));
        ASSERT_TRUE(client.start());
        const QString readerPort = QStringLiteral("in-") + tag;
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
        }

        // The reader stalls through the whole flood.
        qsizetype waited = 0;
        for (const QByteArray& message : controllerFlood()) {
            const KTMIDIResult result =
                output->send(std::span(reinterpret_cast<const std::uint8_t*>(message.constData()), std::size_t(message.size())));
            ASSERT_TRUE(result) << result.errorDescription().toStdString();
            waited += result.isWaiting() ? 1 : 0;
        }
        // (A connection answers for all the ports it reaches and does not say that a message waits.)
        if (!viaConnection) {
            EXPECT_GT(waited, 0) << "the reader's input pool never filled";
        }

        // It resumes; nothing more is sent.
        EXPECT_TRUE(waitUntil([&] {
            reader.read();
            return endsControllerFlood(reader.messages());
        })) << reader.messages().size()
            << " messages arrived";
        expectControllerValuesRise(reader.messages());
    }
}

}  // namespace
