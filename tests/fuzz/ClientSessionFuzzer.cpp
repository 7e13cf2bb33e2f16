// A client's messages through the handling every transport shares, down to the MIDI bytes that go
// out: configurations, change commands, range packets, raw MIDI commands and file records, in any
// order and with any content. Whatever the client sends, every MIDI message that leaves is one
// well-formed channel message, and a configuration that is refused leaves the one held before.
//
// Input: messages, each one kind byte (low 3 bits: 0 configuration, 1 change command, 2 range
// packet, 3 raw MIDI command, 4 file record; 5-7: the client disconnects), two length bytes
// (big-endian), then that many bytes (fewer at the end of the input).

#include "FuzzSupport.h"
#include "KTCentralConnectionTypeManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTEncodedConfiguration.h"
#include "KTLog.h"
#include "KTMIDIClient.h"
#include "KTMIDIClientFactory.h"
#include "KTMIDIManager.h"
#include "VXUSBClient.h"

#include <QCoreApplication>

using namespace velmora::fuzz;

namespace {

void checkChannelMessage(std::span<const std::uint8_t> message)
{
    FUZZ_CHECK(!message.empty());
    const std::uint8_t status = message[0];
    FUZZ_CHECK(status >= 0x80 && status < 0xF0);
    const std::size_t length = (status >> 4) == 0xC || (status >> 4) == 0xD ? 2 : 3;
    FUZZ_CHECK(message.size() == length);
    for (std::size_t i = 1; i < message.size(); ++i)
        FUZZ_CHECK(message[i] < 0x80);
}

class CheckingOutput : public KTMIDIOutput {
public:
    QString name() const override { return QStringLiteral("fuzz"); }
    std::int32_t uniqueID() const override { return 1; }
    KTMIDIResult send(std::span<const std::uint8_t> message) override
    {
        checkChannelMessage(message);
        return {};
    }
};

class CheckingClient : public KTMIDIClient {
public:
    using KTMIDIClient::KTMIDIClient;
    QString backendName() const override { return QStringLiteral("fuzz"); }

protected:
    KTMIDIResult startClient() override { return {}; }
    KTMIDIResult createVirtualOutput(const QString&, std::optional<std::int32_t>,
                                     std::shared_ptr<KTMIDIOutput>& created) override
    {
        created = std::make_shared<CheckingOutput>();
        return {};
    }
};

class AcceptingTransport : public KTCentralConnectionTypeManager {
public:
    AcceptingTransport()
    {
        setAcceptedClientTest([](const std::shared_ptr<VXClient>& client) { return client != nullptr; });
        setTransmissionManager(KTCentralTransmissionManager::sharedInstance());
    }
};

// As the tests do: each round delivers what the previous one posted (a container's change
// notification, then the send it causes).
void deliverPostedCalls()
{
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

// The MIDI engine on the checking backend, as the program starts it.
bool startMidiEngine()
{
    KTMIDIClientFactory::setMakerForTesting([](const QString& name, const QString& model, const QString& manufacturer) {
        return std::make_unique<CheckingClient>(name, model, manufacturer);
    });
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One for the process, as in the program: the process-wide change handler it installs then
    // stays, rather than being made anew by each input and freed by the next.
    static AcceptingTransport transport;
    [[maybe_unused]] static const bool started = startMidiEngine();
    std::shared_ptr<VXClient> client = std::make_shared<VXUSBClient>();
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t kind = data[at] & 0x07;
        const std::size_t length = std::min<std::size_t>(std::size_t{data[at + 1]} << 8 | data[at + 2], size - at - 3);
        at += 3;
        // Its own allocation, so that reading past the message is caught.
        const QByteArray message(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length));
        at += length;
        switch (kind) {
        case 0: {
            const auto held = client->configuration();
            transport.didReceiveSyncData(message, client);
            // A refused configuration leaves the one held before.
            if (!KTEncodedConfiguration::dictionaryFromData(message))
                FUZZ_CHECK(client->configuration() == held);
            break;
        }
        case 1:
            transport.didReceiveChangeData(message, client);
            break;
        case 2:
            transport.didReceiveRangeData(message, client);
            break;
        case 3:
            transport.didReceivePureMIDIData(message, client);
            break;
        case 4:
            transport.didReceiveFileRepData(message, client);
            break;
        default:
            transport.clientDidDisconnect(client);
            client = std::make_shared<VXUSBClient>();
            break;
        }
        deliverPostedCalls();
    }
    transport.clientDidDisconnect(client);
    deliverPostedCalls();
    drainMainLoop();
    // The MIDI engine's printed lines are written (and their buffers freed) before the next input.
    KTLog::flushStandardOutput();
    return 0;
}
