#pragma once
// A MIDI system in memory for tests: while one of these is alive, every MIDI client the framework
// makes (KTMIDIClientFactory) is a memory client on it. It keeps every message sent, the sources
// that are published, and the clients made; it can be told to fail at each step.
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

#include <cstdint>
#include <memory>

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
