/*
 * Stands in for the system MIDI service for tests. One shared State, guarded by its mutex, holds
 * every endpoint, open port, device, recorded message and live client. The backend, each client it
 * makes, and each port all hold that State. The constructor makes the client factory build
 * MemoryClient objects; the destructor removes the maker again. Outputs record what they send and
 * pass it to each reader registered on the same endpoint ID. Inputs register as readers for as
 * long as they exist. The test adds system endpoints and devices, injects bytes, posts
 * notifications, and reads back what was sent.
 */
#include "MemoryMidiBackend.h"

#include "KTMIDIClient.h"
#include "KTMIDIClientFactory.h"
#include "KTMIDIReceiveQueue.h"

#include <mutex>

namespace velmora::test {

struct MemoryMidiBackend::State {
    // Every field of State is read and written with this mutex held, including the helpers below,
    // whose callers take it.
    mutable std::mutex mutex;
    bool startFails = false;
    bool addOutputFails = false;
    bool sendsFail = false;
    // When false, messages are only counted, not stored.
    bool recordsMessages = true;
    bool addInputFails = false;
    bool connectFails = false;
    // IDs the test marked as refused. They count as taken, so they are neither handed out nor
    // accepted.
    QList<std::int32_t> refusedIDs;
    // Every client the factory was asked for, in order, including clients since destroyed.
    QList<Client> clients;
    // The virtual outputs of the clients, each listed with its client's name.
    QList<Source> sources;
    QList<Source> destinations;
    // System endpoints have an empty client name, which endpointOf() shows as "system".
    QList<Source> systemSources;
    QList<Source> systemDestinations;
    struct Device {
        QString name;
        QList<std::pair<KTMIDIEntity, EntityDescription>> entities;
    };
    QList<Device> devices;
    // Every open input port: the endpoint it reads (a source, or one of our destinations) and where
    // its messages go. An input takes itself out before its queue goes.
    struct Reader {
        std::int32_t endpointID;
        // Not owned: the queue belongs to the MemoryInput that registered this reader.
        KTMIDIReceiveQueue* queue;
        // Empty for a published destination's own input, which is why liveConnections() leaves it
        // out.
        Connection connection;
    };
    QList<Reader> readers;
    QList<Connection> outputConnections;
    QList<Message> messages;
    // Clients alive now, in the order they were made (they receive posted notifications).
    QList<KTMIDIClient*> liveClients;
    // Counts every accepted send, recorded or not. Only clearMessages() resets it.
    std::uint64_t messageCount = 0;
    // Endpoint and entity IDs are handed out from 1000 upward.
    std::int32_t nextID = 1000;
    // Object references for device entities, starting at 1.
    std::int64_t nextObjectRef = 1;

    // True for a refused ID or an ID held by any source or destination, whether made by a client
    // or by the system.
    bool idTaken(std::int32_t id) const
    {
        if (refusedIDs.contains(id))
            return true;
        for (const QList<Source>* list : {&sources, &destinations, &systemSources, &systemDestinations}) {
            for (const Source& endpoint : *list) {
                if (endpoint.uniqueID == id)
                    return true;
            }
        }
        return false;
    }
    std::int32_t newID()
    {
        std::int32_t id = 0;
        // If nextID is 1000 and 1000 is refused, this returns 1001 and leaves nextID at 1002, so
        // the skipped ID is never tried again.
        do {
            id = nextID++;
        } while (idTaken(id));
        return id;
    }
    // Pushes the bytes, stamped with the current time, into the queue of each reader on the
    // endpoint. With no reader the bytes go nowhere. The caller holds the lock.
    void deliver(std::int32_t endpointID, const QByteArray& bytes)
    {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        for (const Reader& reader : std::as_const(readers)) {
            if (reader.endpointID == endpointID)
                reader.queue->push({data, static_cast<std::size_t>(bytes.size())}, KTMIDIEvent::referenceDateNow());
        }
    }
};

namespace {

using State = MemoryMidiBackend::State;

// A client's virtual output. It is listed in sources while it exists, and its sends reach readers
// connected to its ID.
class MemoryOutput : public KTMIDIOutput {
public:
    MemoryOutput(std::shared_ptr<State> state, const MemoryMidiBackend::Source& source)
        : state_(std::move(state)), source_(source)
    {
    }

    ~MemoryOutput() override
    {
        std::lock_guard lock(state_->mutex);
        for (qsizetype i = 0; i < state_->sources.size(); ++i) {
            // Matched on both ID and name, and only the first match is removed.
            if (state_->sources[i].uniqueID == source_.uniqueID && state_->sources[i].name == source_.name) {
                state_->sources.removeAt(i);
                break;
            }
        }
    }

    QString name() const override { return source_.name; }
    std::int32_t uniqueID() const override { return source_.uniqueID; }

    KTMIDIResult send(std::span<const std::uint8_t> message) override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sendsFail)
            return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, QStringLiteral("memory send refused"));
        ++state_->messageCount;
        // With nothing to record and no reader, the send is only counted, and the bytes are not
        // copied.
        if (!state_->recordsMessages && state_->readers.isEmpty())
            return {};
        const QByteArray bytes(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()));
        if (state_->recordsMessages)
            state_->messages.append({source_.name, bytes, QString()});
        state_->deliver(source_.uniqueID, bytes);
        return {};
    }

private:
    std::shared_ptr<State> state_;
    MemoryMidiBackend::Source source_;
};

// One of our destinations, or a port reading a source: registered as a reader until it goes.
class MemoryInput : public KTMIDIInput {
public:
    MemoryInput(std::shared_ptr<State> state, const MemoryMidiBackend::Source& endpoint,
                const MemoryMidiBackend::Connection& connection, KTMIDIReceiver receiver, bool published)
        : state_(std::move(state)), endpoint_(endpoint), published_(published),
          queue_(endpoint.name, std::move(receiver))
    {
        // Registered without taking the lock: both creators construct this while holding the
        // state's mutex.
        state_->readers.append({endpoint.uniqueID, &queue_, connection});
    }

    ~MemoryInput() override
    {
        std::lock_guard lock(state_->mutex);
        // The reader is found by its queue address, so two ports on the same endpoint are told
        // apart.
        state_->readers.removeIf([this](const State::Reader& reader) { return reader.queue == &queue_; });
        if (published_)
            state_->destinations.removeIf([this](const MemoryMidiBackend::Source& destination) {
                return destination.uniqueID == endpoint_.uniqueID;
            });
    }

    QString name() const override { return endpoint_.name; }
    // A port that reads another program's source has no ID of its own and reports 0.
    std::int32_t uniqueID() const override { return published_ ? endpoint_.uniqueID : 0; }

private:
    std::shared_ptr<State> state_;
    MemoryMidiBackend::Source endpoint_;
    bool published_;
    KTMIDIReceiveQueue queue_;
};

// A port sending to another program's destination (or one of ours).
class MemoryConnectionOutput : public KTMIDIOutput {
public:
    MemoryConnectionOutput(std::shared_ptr<State> state, const MemoryMidiBackend::Connection& connection)
        : state_(std::move(state)), connection_(connection)
    {
        // Like MemoryInput, this relies on the creator holding the mutex.
        state_->outputConnections.append(connection_);
    }

    ~MemoryConnectionOutput() override
    {
        std::lock_guard lock(state_->mutex);
        // Only one equal entry is removed, so two identical ports each take out a single copy.
        const qsizetype index = state_->outputConnections.indexOf(connection_);
        if (index >= 0)
            state_->outputConnections.removeAt(index);
    }

    QString name() const override { return connection_.tag; }
    std::int32_t uniqueID() const override { return 0; }

    // Always copies the bytes, with no fast path. The message records the destination's name, and
    // delivery reaches any reader of that endpoint, including one of this backend's own
    // destinations.
    KTMIDIResult send(std::span<const std::uint8_t> message) override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sendsFail)
            return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, QStringLiteral("memory send refused"));
        ++state_->messageCount;
        const QByteArray bytes(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()));
        if (state_->recordsMessages)
            state_->messages.append({connection_.tag, bytes, connection_.endpointName});
        state_->deliver(connection_.endpointID, bytes);
        return {};
    }

private:
    std::shared_ptr<State> state_;
    MemoryMidiBackend::Connection connection_;
};

KTMIDIEndpoint endpointOf(const MemoryMidiBackend::Source& source)
{
    // A source "Piano" of client "App" becomes "App:Piano"; with no client name it becomes
    // "system:Piano".
    const QString owner = source.clientName.isEmpty() ? QStringLiteral("system") : source.clientName;
    return {source.name, owner + QLatin1Char(':') + source.name, source.uniqueID};
}

class MemoryClient : public KTMIDIClient {
public:
    MemoryClient(std::shared_ptr<State> state, const QString& name, const QString& model, const QString& manufacturer)
        : KTMIDIClient(name, model, manufacturer), state_(std::move(state))
    {
        std::lock_guard lock(state_->mutex);
        // Listed from construction on, so postNotification() reaches it even before it starts.
        state_->liveClients.append(this);
    }

    ~MemoryClient() override
    {
        std::lock_guard lock(state_->mutex);
        state_->liveClients.removeOne(this);
    }

    QString backendName() const override { return QStringLiteral("memory"); }

    // Lets the backend post a notification through the protected delivery path of the base class.
    void post(const KTMIDINotification& notification) const { deliverNotification(notification); }

protected:
    KTMIDIResult startClient() override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->startFails)
            return KTMIDIResult::failure(KTMIDIResult::Code::unavailable, QStringLiteral("memory client refused to start"));
        return {};
    }

    KTMIDIResult createVirtualOutput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                     std::shared_ptr<KTMIDIOutput>& created) override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->addOutputFails)
            return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                         QStringLiteral("memory source refused"));
        std::int32_t id = 0;
        // A requested ID that is taken fails the whole creation, and nothing is added.
        if (KTMIDIResult taken = pickID(uniqueID, id); !taken)
            return taken;
        const MemoryMidiBackend::Source source{name(), displayName, id};
        state_->sources.append(source);
        created = std::make_shared<MemoryOutput>(state_, source);
        return {};
    }

    KTMIDIResult createVirtualInput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                    KTMIDIReceiver receiver, std::shared_ptr<KTMIDIInput>& created) override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->addInputFails)
            return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                         QStringLiteral("memory destination refused"));
        std::int32_t id = 0;
        if (KTMIDIResult taken = pickID(uniqueID, id); !taken)
            return taken;
        const MemoryMidiBackend::Source destination{name(), displayName, id};
        state_->destinations.append(destination);
        // Published: its ID is listed under destinations, and the input removes that entry when it
        // goes.
        created = std::make_shared<MemoryInput>(state_, destination, MemoryMidiBackend::Connection{}, std::move(receiver), true);
        return {};
    }

    KTMIDIResult connectSource(const KTMIDIEndpoint& source, const QString& portName, KTMIDIReceiver receiver,
                               std::shared_ptr<KTMIDIInput>& created) override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->connectFails)
            return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, QStringLiteral("memory connection refused"));
        const MemoryMidiBackend::Connection connection{portName, source.name, source.uniqueID, true};
        // The reader takes the source's ID, so sendFromSource() with that ID or a send from that
        // source reaches this port's receiver.
        created = std::make_shared<MemoryInput>(state_, MemoryMidiBackend::Source{name(), source.name, source.uniqueID},
                                                connection, std::move(receiver), false);
        return {};
    }

    KTMIDIResult connectDestination(const KTMIDIEndpoint& destination, const QString& portName,
                                    std::shared_ptr<KTMIDIOutput>& created) override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->connectFails)
            return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, QStringLiteral("memory connection refused"));
        created = std::make_shared<MemoryConnectionOutput>(
            state_, MemoryMidiBackend::Connection{portName, destination.name, destination.uniqueID, false});
        return {};
    }

    QList<KTMIDIEndpoint> listSources() const override
    {
        std::lock_guard lock(state_->mutex);
        // This client's and other clients' sources come first, then the system ones.
        return endpoints({&state_->sources, &state_->systemSources});
    }

    QList<KTMIDIEndpoint> listDestinations() const override
    {
        std::lock_guard lock(state_->mutex);
        return endpoints({&state_->destinations, &state_->systemDestinations});
    }

    QList<KTMIDIDevice> listDevices() const override
    {
        std::lock_guard lock(state_->mutex);
        QList<KTMIDIDevice> devices;
        for (const State::Device& device : std::as_const(state_->devices)) {
            KTMIDIDevice listed{device.name, {}};
            for (const auto& entity : device.entities)
                listed.entities.append(entity.first);
            devices.append(listed);
        }
        return devices;
    }

    int readObjectProperties(std::int64_t objectRef, QVariant& properties) const override
    {
        std::lock_guard lock(state_->mutex);
        for (const State::Device& device : std::as_const(state_->devices)) {
            for (const auto& entity : device.entities) {
                if (entity.first.objectRef != objectRef)
                    continue;
                // A nonzero status is returned with properties left untouched. An unknown
                // reference falls through to the base class.
                if (entity.second.status == 0)
                    properties = entity.second.properties;
                return entity.second.status;
            }
        }
        return KTMIDIClient::readObjectProperties(objectRef, properties);
    }

private:
    // The ID a new endpoint takes: the one asked for, when free, or a new one. State locked.
    KTMIDIResult pickID(std::optional<std::int32_t> uniqueID, std::int32_t& id)
    {
        if (!uniqueID) {
            id = state_->newID();
            return {};
        }
        // An explicit ID is checked against refused and existing IDs; for example, asking for a
        // refused 1005 fails with uniqueIDNotAvailable.
        if (state_->idTaken(*uniqueID))
            return KTMIDIResult::failure(KTMIDIResult::Code::uniqueIDNotAvailable,
                                         QStringLiteral("unique ID %1 is taken").arg(*uniqueID));
        id = *uniqueID;
        return {};
    }

    static QList<KTMIDIEndpoint> endpoints(std::initializer_list<const QList<MemoryMidiBackend::Source>*> lists)
    {
        QList<KTMIDIEndpoint> listed;
        // Lists are joined in the order given, each one in insertion order.
        for (const QList<MemoryMidiBackend::Source>* list : lists) {
            for (const MemoryMidiBackend::Source& endpoint : *list)
                listed.append(endpointOf(endpoint));
        }
        return listed;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

MemoryMidiBackend::MemoryMidiBackend() : state_(std::make_shared<State>())
{
    // The maker captures the state, so clients made after this backend is destroyed would still
    // share it.
    KTMIDIClientFactory::setMakerForTesting(
        [state = state_](const QString& name, const QString& model, const QString& manufacturer) {
            {
                std::lock_guard lock(state->mutex);
                state->clients.append({name, model, manufacturer});
            }
            return std::make_unique<MemoryClient>(state, name, model, manufacturer);
        });
}

MemoryMidiBackend::~MemoryMidiBackend()
{
    // Clients and ports still alive keep the state through their own shared pointers.
    KTMIDIClientFactory::setMakerForTesting({});
}

void MemoryMidiBackend::setStartFails(bool fails)
{
    std::lock_guard lock(state_->mutex);
    state_->startFails = fails;
}

void MemoryMidiBackend::setAddOutputFails(bool fails)
{
    std::lock_guard lock(state_->mutex);
    state_->addOutputFails = fails;
}

void MemoryMidiBackend::setSendsFail(bool fails)
{
    std::lock_guard lock(state_->mutex);
    state_->sendsFail = fails;
}

void MemoryMidiBackend::refuseUniqueID(std::int32_t id)
{
    std::lock_guard lock(state_->mutex);
    state_->refusedIDs.append(id);
}

void MemoryMidiBackend::postNotification(const KTMIDINotification& notification)
{
    QList<KTMIDIClient*> clients;
    {
        std::lock_guard lock(state_->mutex);
        // A snapshot of the live clients, taken under the lock.
        clients = state_->liveClients;
    }
    // Outside the lock: a handler may make or drop clients.
    for (KTMIDIClient* client : std::as_const(clients))
        static_cast<const MemoryClient*>(client)->post(notification);
}

void MemoryMidiBackend::setRecordsMessages(bool records)
{
    std::lock_guard lock(state_->mutex);
    state_->recordsMessages = records;
}

void MemoryMidiBackend::setAddInputFails(bool fails)
{
    std::lock_guard lock(state_->mutex);
    state_->addInputFails = fails;
}

void MemoryMidiBackend::setConnectFails(bool fails)
{
    std::lock_guard lock(state_->mutex);
    state_->connectFails = fails;
}

std::int32_t MemoryMidiBackend::addSystemSource(const QString& name, std::optional<std::int32_t> uniqueID)
{
    std::lock_guard lock(state_->mutex);
    // A given ID is used as it is, without the taken check that pickID() makes.
    const std::int32_t id = uniqueID ? *uniqueID : state_->newID();
    state_->systemSources.append({QString(), name, id});
    return id;
}

std::int32_t MemoryMidiBackend::addSystemDestination(const QString& name)
{
    std::lock_guard lock(state_->mutex);
    const std::int32_t id = state_->newID();
    state_->systemDestinations.append({QString(), name, id});
    return id;
}

void MemoryMidiBackend::removeSystemSource(std::int32_t uniqueID)
{
    std::lock_guard lock(state_->mutex);
    // Removes every system source with that ID.
    state_->systemSources.removeIf([&](const Source& source) { return source.uniqueID == uniqueID; });
}

void MemoryMidiBackend::addDevice(const QString& name, const QList<EntityDescription>& entities)
{
    std::lock_guard lock(state_->mutex);
    State::Device device{name, {}};
    for (const EntityDescription& described : entities) {
        // Each entity takes a fresh endpoint ID and the next object reference. A first device with
        // two entities gets references 1 and 2.
        const KTMIDIEntity entity{described.name, described.name, state_->newID(), state_->nextObjectRef++};
        device.entities.append({entity, described});
    }
    state_->devices.append(device);
}

void MemoryMidiBackend::sendFromSource(std::int32_t sourceID, const QByteArray& bytes)
{
    std::lock_guard lock(state_->mutex);
    // Injected bytes reach readers only; they are not recorded or counted.
    state_->deliver(sourceID, bytes);
}

void MemoryMidiBackend::sendToDestination(const QString& destinationName, const QByteArray& bytes)
{
    std::lock_guard lock(state_->mutex);
    for (const Source& destination : std::as_const(state_->destinations)) {
        // Every destination with that name receives the bytes.
        if (destination.name == destinationName)
            state_->deliver(destination.uniqueID, bytes);
    }
}

QList<MemoryMidiBackend::Source> MemoryMidiBackend::liveDestinations() const
{
    std::lock_guard lock(state_->mutex);
    return state_->destinations;
}

QList<MemoryMidiBackend::Connection> MemoryMidiBackend::liveConnections() const
{
    std::lock_guard lock(state_->mutex);
    QList<Connection> connections;
    for (const State::Reader& reader : std::as_const(state_->readers)) {
        if (!reader.connection.tag.isEmpty())
            connections.append(reader.connection);
    }
    // Reading connections come first, then output connections, each list in creation order.
    return connections + state_->outputConnections;
}

QList<MemoryMidiBackend::Client> MemoryMidiBackend::clientsMade() const
{
    std::lock_guard lock(state_->mutex);
    return state_->clients;
}

QList<MemoryMidiBackend::Source> MemoryMidiBackend::liveSources() const
{
    std::lock_guard lock(state_->mutex);
    return state_->sources;
}

QList<MemoryMidiBackend::Message> MemoryMidiBackend::messages() const
{
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

QList<QByteArray> MemoryMidiBackend::sentBytes() const
{
    std::lock_guard lock(state_->mutex);
    QList<QByteArray> bytes;
    // In send order, taken from recorded messages only.
    for (const Message& message : std::as_const(state_->messages))
        bytes.append(message.bytes);
    return bytes;
}

std::uint64_t MemoryMidiBackend::messageCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->messageCount;
}

void MemoryMidiBackend::clearMessages()
{
    std::lock_guard lock(state_->mutex);
    // The count is reset along with the messages, so both start from zero.
    state_->messages.clear();
    state_->messageCount = 0;
}

}  // namespace velmora::test
