#include "KTMIDIClient.h"

#include "KTLog.h"
#include "KTUserDefaults.h"

#include <limits>

namespace {

// A stored object counts as a unique ID when it reads as an integer that fits 32 bits signed.
std::optional<std::int32_t> storedUniqueID(const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    const QVariant stored = KTUserDefaults::standardUserDefaults().objectForKey(key);
    if (!stored.isValid())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = stored.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

KTMIDIClient::KTMIDIClient(const QString& name, const QString& model, const QString& manufacturer)
    : name_(name), model_(model), manufacturer_(manufacturer)
{
}

KTMIDIClient::~KTMIDIClient() = default;

KTMIDIResult KTMIDIClient::start()
{
    if (started_)
        return {};
    KTMIDIResult result = startClient();
    started_ = result.succeeded();
    return result;
}

KTMIDIResult KTMIDIClient::addManagedVirtualOutput(const QString& displayName, const QString& tag,
                                                   const QString& uniqueIDDefaultsKey)
{
    if (!started_)
        return KTMIDIResult::failure(KTMIDIResult::Code::clientNotStarted,
                                     QStringLiteral("the MIDI client \"%1\" is not started").arg(name_));

    outputs_.remove(tag);

    const std::optional<std::int32_t> stored = storedUniqueID(uniqueIDDefaultsKey);
    std::shared_ptr<KTMIDIOutput> output;
    KTMIDIResult result = createVirtualOutput(displayName, stored, output);
    if (!result && stored && result.code() == KTMIDIResult::Code::uniqueIDNotAvailable) {
        qCWarning(lcMidi).noquote() << "MIDI output" << displayName << "cannot take its stored unique ID"
                                    << *stored << "again (" + result.errorDescription() + "); it gets a new one";
        result = createVirtualOutput(displayName, std::nullopt, output);
    }
    if (!result)
        return result;
    if (!output)
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                     QStringLiteral("the %1 backend made no output").arg(backendName()));

    if (!uniqueIDDefaultsKey.isEmpty())
        KTUserDefaults::standardUserDefaults().setInteger(output->uniqueID(), uniqueIDDefaultsKey);
    outputs_.insert(tag, std::move(output));
    return result;
}
