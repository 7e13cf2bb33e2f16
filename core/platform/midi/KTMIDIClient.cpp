/*
 * Provides the backend-independent side of a MIDI client: a single start, managed virtual
 * endpoints that try to keep a unique ID saved in user defaults, and connections that follow
 * endpoint criteria as sources and destinations come and go. Endpoint creation, connecting,
 * listing and property reads are virtual hooks; the defaults here fail or return nothing. started_
 * gates every public operation, so start() must succeed before endpoints or connections can be
 * added, and refreshConnections() must be called after the system's endpoints change. Endpoints
 * and connections are held in maps keyed by tag, and adding under a tag that is already used
 * replaces what was there.
 */
#include "KTMIDIClient.h"

#include "KTMIDIBackgroundWork.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTUserDefaults.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

// A stored object counts as a unique ID when it reads as an integer that fits 32 bits signed.
std::optional<std::int32_t> storedUniqueID(const QString& key)
{
    // An empty key means no ID is stored or saved, so user defaults are not consulted.
    if (key.isEmpty())
        return std::nullopt;
    const QVariant stored = KTUserDefaults::standardUserDefaults().objectForKey(key);
    if (!stored.isValid())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = stored.toLongLong(&ok);
    // A value that is not numeric, or is out of range (3000000000, for example, is above
    // 2147483647), counts as no stored ID, so the endpoint is created with a fresh one.
    if (!ok || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Failure helpers shared by the methods below; each builds a result with its code and a readable
// description.
KTMIDIResult notStarted(const QString& name)
{
    return KTMIDIResult::failure(KTMIDIResult::Code::clientNotStarted,
                                 QStringLiteral("the MIDI client \"%1\" is not started").arg(name));
}

KTMIDIResult unsupported(const QString& backend)
{
    return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                 QStringLiteral("the %1 backend cannot do this").arg(backend));
}

KTMIDIResult nothingMade(const QString& backend)
{
    return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                 QStringLiteral("the %1 backend made no endpoint").arg(backend));
}

// The status of a property read for an object the MIDI system does not know.
constexpr int kUnknownObject = -1;

KTLogRateLimiter& refreshFailureLimiter()
{
    // A single limiter, made at first use, throttles the warnings of every followCriteria call in
    // every client.
    static KTLogRateLimiter limiter(10000);
    return limiter;
}

}  // namespace

KTMIDIClient::KTMIDIClient(const QString& name, const QString& model, const QString& manufacturer)
    : name_(name), model_(model), manufacturer_(manufacturer)
{
}

KTMIDIClient::~KTMIDIClient() = default;

bool KTMIDIClient::backgroundWorkPending()
{
    // A count above zero means background work is still outstanding; the acquire load makes the
    // effects of that work visible to this thread.
    return KTMIDIBackgroundWork::pending().load(std::memory_order_acquire) > 0;
}

KTMIDIResult KTMIDIClient::start()
{
    // A second call reports success without starting again, and a failed start leaves started_
    // false, so a later call retries.
    if (started_)
        return {};
    KTMIDIResult result = startClient();
    started_ = result.succeeded();
    return result;
}

KTMIDIResult KTMIDIClient::createWithStoredUniqueID(const QString& displayName, const QString& uniqueIDDefaultsKey,
                                                    const std::function<KTMIDIResult(std::optional<std::int32_t>)>& create,
                                                    const std::function<std::int32_t()>& createdID)
{
    // Only uniqueIDNotAvailable on a stored ID leads to a second attempt with no ID; any other
    // failure is returned as it is. After success, the created ID is saved under the key, so the
    // next run tries the same one.
    const std::optional<std::int32_t> stored = storedUniqueID(uniqueIDDefaultsKey);
    KTMIDIResult result = create(stored);
    if (!result && stored && result.code() == KTMIDIResult::Code::uniqueIDNotAvailable) {
        qCWarning(lcMidi).noquote() << "MIDI endpoint" << displayName << "cannot take its stored unique ID"
                                    << *stored << "again (" + result.errorDescription() + "); it gets a new one";
        result = create(std::nullopt);
    }
    if (result && !uniqueIDDefaultsKey.isEmpty())
        KTUserDefaults::standardUserDefaults().setInteger(createdID(), uniqueIDDefaultsKey);
    return result;
}

KTMIDIResult KTMIDIClient::addManagedVirtualOutput(const QString& displayName, const QString& tag,
                                                   const QString& uniqueIDDefaultsKey)
{
    if (!started_)
        return notStarted(name_);

    // The old output under this tag is dropped before creation, so a failed creation leaves the
    // tag empty rather than keeping the old output.
    outputs_.remove(tag);

    std::shared_ptr<KTMIDIOutput> output;
    KTMIDIResult result = createWithStoredUniqueID(
        displayName, uniqueIDDefaultsKey,
        [&](std::optional<std::int32_t> id) {
            KTMIDIResult made = createVirtualOutput(displayName, id, output);
            // A backend that reports success without an output is turned into a failure, so the
            // createdID callback never reads a null output.
            if (made && !output)
                return nothingMade(backendName());
            return made;
        },
        [&] { return output->uniqueID(); });
    if (!result)
        return result;
    outputs_.insert(tag, std::move(output));
    return result;
}

KTMIDIResult KTMIDIClient::addManagedVirtualInput(const QString& displayName, const QString& tag,
                                                  const QString& uniqueIDDefaultsKey, KTMIDIReceiver receiver)
{
    if (!started_)
        return notStarted(name_);

    // As for outputs: the tag's previous input goes away even if this creation fails.
    inputs_.remove(tag);

    std::shared_ptr<KTMIDIInput> input;
    KTMIDIResult result = createWithStoredUniqueID(
        displayName, uniqueIDDefaultsKey,
        [&](std::optional<std::int32_t> id) {
            KTMIDIResult made = createVirtualInput(displayName, id, receiver, input);
            if (made && !input)
                return nothingMade(backendName());
            return made;
        },
        [&] { return input->uniqueID(); });
    if (!result)
        return result;
    inputs_.insert(tag, std::move(input));
    return result;
}

QList<KTMIDIEndpoint> KTMIDIClient::sources() const
{
    return started_ ? listSources() : QList<KTMIDIEndpoint>();
}

QList<KTMIDIEndpoint> KTMIDIClient::destinations() const
{
    return started_ ? listDestinations() : QList<KTMIDIEndpoint>();
}

QList<KTMIDIDevice> KTMIDIClient::devices() const
{
    return started_ ? listDevices() : QList<KTMIDIDevice>();
}

int KTMIDIClient::objectProperties(std::int64_t objectRef, QVariant& properties) const
{
    // Cleared first, so a failing backend (kUnknownObject by default) leaves the caller no stale
    // data.
    properties.clear();
    return readObjectProperties(objectRef, properties);
}

KTMIDIResult KTMIDIClient::addInputConnection(const KTMIDIEndpointCriteria& criteria, const QString& tag,
                                              KTMIDIReceiver receiver)
{
    if (!started_)
        return notStarted(name_);
    // Every port of the connection delivers to this one receiver.
    auto connection = std::make_shared<KTMIDIInputConnection>(criteria, std::move(receiver));
    // A connection with no matching source is still registered, so refreshConnections() can attach
    // sources that appear later.
    for (const KTMIDIEndpoint& source : listSources()) {
        if (!criteria.matches(source))
            continue;
        std::shared_ptr<KTMIDIInput> input;
        KTMIDIResult result = connectSource(source, tag, connection->receiver_, input);
        // The first failure aborts the call; the ports made so far go with the unregistered
        // connection, and any earlier connection under the tag stays.
        if (!result)
            return result;
        connection->ports_.push_back({source, std::move(input)});
    }
    inputConnections_.insert(tag, std::move(connection));
    return {};
}

KTMIDIResult KTMIDIClient::addOutputConnection(const KTMIDIEndpointCriteria& criteria, const QString& tag)
{
    if (!started_)
        return notStarted(name_);
    auto connection = std::make_shared<KTMIDIOutputConnection>(criteria);
    for (const KTMIDIEndpoint& destination : listDestinations()) {
        if (!criteria.matches(destination))
            continue;
        std::shared_ptr<KTMIDIOutput> output;
        KTMIDIResult result = connectDestination(destination, tag, output);
        if (!result)
            return result;
        connection->ports_.push_back({destination, std::move(output)});
    }
    outputConnections_.insert(tag, std::move(connection));
    return {};
}

template <class Connection>
void KTMIDIClient::followCriteria(Connection& connection, const QString& tag, const QList<KTMIDIEndpoint>& endpoints)
{
    // Ports whose endpoint is no longer listed are dropped first, and matching endpoints not yet
    // held are connected; an endpoint that reappears is therefore connected again.
    std::erase_if(connection.ports_, [&](const auto& port) { return !endpoints.contains(port.endpoint); });
    for (const KTMIDIEndpoint& endpoint : endpoints) {
        if (!connection.criteria().matches(endpoint))
            continue;
        // An endpoint already held is skipped, so repeated refreshes never connect the same
        // endpoint twice.
        const bool held = std::any_of(connection.ports_.begin(), connection.ports_.end(),
                                      [&](const auto& port) { return port.endpoint == endpoint; });
        if (held)
            continue;
        KTMIDIResult result;
        if constexpr (std::is_same_v<Connection, KTMIDIInputConnection>) {
            std::shared_ptr<KTMIDIInput> input;
            result = connectSource(endpoint, tag, connection.receiver_, input);
            if (result)
                connection.ports_.push_back({endpoint, std::move(input)});
        } else {
            std::shared_ptr<KTMIDIOutput> output;
            result = connectDestination(endpoint, tag, output);
            if (result)
                connection.ports_.push_back({endpoint, std::move(output)});
        }
        // A failed endpoint is not recorded, so the next refresh retries it; the warning goes
        // through the shared limiter to keep a missing device from flooding the log.
        if (!result)
            refreshFailureLimiter().write([&](const QString& held) {
                qCWarning(lcMidi).noquote() << "MIDI connection" << tag << "cannot reach" << endpoint.displayName
                                            << "yet (" + result.errorDescription() + ")" + held;
            });
    }
}

void KTMIDIClient::refreshConnections()
{
    if (!started_)
        return;
    // Each direction is listed once per refresh, and only when some connection needs the list.
    if (!inputConnections_.isEmpty()) {
        const QList<KTMIDIEndpoint> listed = listSources();
        for (auto it = inputConnections_.begin(); it != inputConnections_.end(); ++it)
            followCriteria(**it, it.key(), listed);
    }
    if (!outputConnections_.isEmpty()) {
        const QList<KTMIDIEndpoint> listed = listDestinations();
        for (auto it = outputConnections_.begin(); it != outputConnections_.end(); ++it)
            followCriteria(**it, it.key(), listed);
    }
}

// The default hooks are for backends without virtual endpoints or connections: creation and
// connecting fail with endpointCreationFailed, and the lists are empty.
KTMIDIResult KTMIDIClient::createVirtualInput(const QString&, std::optional<std::int32_t>, KTMIDIReceiver,
                                              std::shared_ptr<KTMIDIInput>&)
{
    return unsupported(backendName());
}

KTMIDIResult KTMIDIClient::connectSource(const KTMIDIEndpoint&, const QString&, KTMIDIReceiver,
                                         std::shared_ptr<KTMIDIInput>&)
{
    return unsupported(backendName());
}

KTMIDIResult KTMIDIClient::connectDestination(const KTMIDIEndpoint&, const QString&, std::shared_ptr<KTMIDIOutput>&)
{
    return unsupported(backendName());
}

QList<KTMIDIEndpoint> KTMIDIClient::listSources() const
{
    return {};
}

QList<KTMIDIEndpoint> KTMIDIClient::listDestinations() const
{
    return {};
}

QList<KTMIDIDevice> KTMIDIClient::listDevices() const
{
    return {};
}

int KTMIDIClient::readObjectProperties(std::int64_t, QVariant&) const
{
    // With the default backend, every object is unknown.
    return kUnknownObject;
}

QList<KTMIDIEndpoint> KTMIDIInputConnection::endpoints() const
{
    QList<KTMIDIEndpoint> reached;
    for (const Port& port : ports_)
        reached.append(port.endpoint);
    return reached;
}

QList<KTMIDIEndpoint> KTMIDIOutputConnection::endpoints() const
{
    QList<KTMIDIEndpoint> reached;
    for (const Port& port : ports_)
        reached.append(port.endpoint);
    return reached;
}

KTMIDIResult KTMIDIOutputConnection::send(std::span<const std::uint8_t> message)
{
    // A connection with no reachable destination fails rather than silently dropping the message.
    if (ports_.empty())
        return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed,
                                     QStringLiteral("the connection %1 reaches no destination").arg(name()));
    KTMIDIResult outcome;
    for (const Port& port : ports_) {
        KTMIDIResult result = port.output->send(message);
        // Every port is sent to even after a failure; the first failure is the one returned. For
        // example, if port A succeeds and ports B and C fail, the result is B's.
        if (!result && outcome)
            outcome = result;
    }
    return outcome;
}
