#pragma once
// A MIDI system in memory for tests: while one of these is alive, every MIDI client the framework
// makes (KTMIDIClientFactory) is a memory client on it. It keeps every message sent, the sources
// and destinations that are published, the clients and connections made; it can be told to fail at
// each step. Other programs' sources and destinations can be added, and can send: what a source
// sends (one of ours included) reaches every connection reading it, what is sent to one of our
// destinations reaches its input, through the same hand-over to the main thread as the real ones.
//
//     MemoryMidiBackend midi;
//     KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration);
//     KTMIDIManager::shared()->sendWithController(7, 100, 0, true);
//     EXPECT_EQ(midi.sentBytes(), QList<QByteArray>{hex("B0 07 64")});
//
// Thread-safe; the clients it makes are used on the main thread like the real ones.

#include "KTMIDINotification.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::test {

class MemoryMidiBackend {
public:
    struct Client {
        QString name;
        QString model;
        QString manufacturer;
    };
    struct Source {
        QString clientName;
        QString name;
        std::int32_t uniqueID = 0;
    };
    struct Message {
        QString sourceName;
        QByteArray bytes;
        // For a message sent through an output connection: the destination it reached.
        QString destinationName;
    };
    struct Connection {
        QString tag;
        QString endpointName;
        std::int32_t endpointID = 0;
        bool input = true;

        friend bool operator==(const Connection&, const Connection&) = default;
    };
    struct EntityDescription {
        QString name;
        QVariant properties;
        // What reading the properties returns: 0, or a failure status.
        int status = 0;
    };

    MemoryMidiBackend();
    // Brings the system backends back.
    ~MemoryMidiBackend();
    MemoryMidiBackend(const MemoryMidiBackend&) = delete;
    MemoryMidiBackend& operator=(const MemoryMidiBackend&) = delete;

    // Failures, each with the description the layer reports.
    void setStartFails(bool fails);
    void setAddOutputFails(bool fails);
    void setSendsFail(bool fails);
    // A new source cannot take this ID (as if another program's source carried it).
    void refuseUniqueID(std::int32_t id);
    // Hands a change of the MIDI system to every client alive now, in the order they were made, on
    // this thread (call it from the thread that makes and drops the clients).
    void postNotification(const KTMIDINotification& notification);
    // Off: messages are only counted (benchmarks).
    void setRecordsMessages(bool records);
    void setAddInputFails(bool fails);
    void setConnectFails(bool fails);

    // Other programs' endpoints; each gets a new unique ID (or the one given), returned.
    std::int32_t addSystemSource(const QString& name, std::optional<std::int32_t> uniqueID = std::nullopt);
    std::int32_t addSystemDestination(const QString& name);
    void removeSystemSource(std::int32_t uniqueID);
    // A device of the MIDI system with its entities.
    void addDevice(const QString& name, const QList<EntityDescription>& entities);

    // A source (another program's or one of ours) sends bytes: every connection reading it receives them.
    void sendFromSource(std::int32_t sourceID, const QByteArray& bytes);
    // Another program sends bytes to one of our destinations.
    void sendToDestination(const QString& destinationName, const QByteArray& bytes);

    // Our destinations now published, in the order they were made.
    QList<Source> liveDestinations() const;
    // Ports of connections now open, in the order they were made.
    QList<Connection> liveConnections() const;

    QList<Client> clientsMade() const;
    // Sources now published, in the order they were made.
    QList<Source> liveSources() const;
    QList<Message> messages() const;
    // The bytes of every message, in sending order.
    QList<QByteArray> sentBytes() const;
    std::uint64_t messageCount() const;
    void clearMessages();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmora::test
