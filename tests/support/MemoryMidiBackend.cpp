#include "MemoryMidiBackend.h"

#include "KTMIDIClient.h"
#include "KTMIDIClientFactory.h"

#include <mutex>

namespace velmora::test {

struct MemoryMidiBackend::State {
    mutable std::mutex mutex;
    bool startFails = false;
    bool addOutputFails = false;
    bool sendsFail = false;
    bool recordsMessages = true;
    QList<std::int32_t> refusedIDs;
    QList<Client> clients;
    QList<Source> sources;
    QList<Message> messages;
    // Clients alive now, in the order they were made (they receive posted notifications).
    QList<KTMIDIClient*> liveClients;
    std::uint64_t messageCount = 0;
    std::int32_t nextID = 1000;
};

namespace {

using State = MemoryMidiBackend::State;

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
        if (state_->recordsMessages)
            state_->messages.append({source_.name, QByteArray(reinterpret_cast<const char*>(message.data()),
                                                              static_cast<qsizetype>(message.size()))});
        return {};
    }

private:
    std::shared_ptr<State> state_;
    MemoryMidiBackend::Source source_;
};

class MemoryClient : public KTMIDIClient {
public:
    MemoryClient(std::shared_ptr<State> state, const QString& name, const QString& model, const QString& manufacturer)
        : KTMIDIClient(name, model, manufacturer), state_(std::move(state))
    {
        std::lock_guard lock(state_->mutex);
        state_->liveClients.append(this);
    }

    ~MemoryClient() override
    {
        std::lock_guard lock(state_->mutex);
        state_->liveClients.removeOne(this);
    }

    QString backendName() const override { return QStringLiteral("memory"); }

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
        const auto taken = [&](std::int32_t id) {
            if (state_->refusedIDs.contains(id))
                return true;
            for (const MemoryMidiBackend::Source& source : std::as_const(state_->sources)) {
                if (source.uniqueID == id)
                    return true;
            }
            return false;
        };
        std::int32_t id = 0;
        if (uniqueID) {
            if (taken(*uniqueID))
                return KTMIDIResult::failure(KTMIDIResult::Code::uniqueIDNotAvailable,
                                             QStringLiteral("unique ID %1 is taken").arg(*uniqueID));
            id = *uniqueID;
        } else {
            do {
                id = state_->nextID++;
            } while (taken(id));
        }
        const MemoryMidiBackend::Source source{name(), displayName, id};
        state_->sources.append(source);
        created = std::make_shared<MemoryOutput>(state_, source);
        return {};
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

MemoryMidiBackend::MemoryMidiBackend() : state_(std::make_shared<State>())
{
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
    state_->messages.clear();
    state_->messageCount = 0;
}

}  // namespace velmora::test
