#include "KTLinuxMidiClient.h"

#include "KTAlsaMidiInput.h"
#include "KTAlsaMidiOutput.h"
#include "KTAlsaPorts.h"
#include "KTJackMidiInput.h"
#include "KTJackMidiOutput.h"
#include "KTLog.h"

#include <QRandomGenerator>
#include <QSet>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>

namespace {

constexpr const char* kAlsaSequencerDevice = "/dev/snd/seq";

// libjack prints its own complaints (no server, a port buffer full, ...) on stderr; they belong
// in our log. Some come from JACK's process thread once per dropped event, so at most one line a
// second is written and the rest are counted.
void logJackMessage(const char* text)
{
    static std::atomic<std::int64_t> lastLineMs{std::numeric_limits<std::int64_t>::min() / 2};
    static std::atomic<std::uint64_t> suppressed{0};
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    std::int64_t last = lastLineMs.load(std::memory_order_relaxed);
    if (nowMs - last < 1000 || !lastLineMs.compare_exchange_strong(last, nowMs)) {
        suppressed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t skipped = suppressed.exchange(0, std::memory_order_relaxed);
    if (skipped > 0)
        qCDebug(lcMidi).nospace() << "JACK: " << text << " (and " << skipped << " more JACK messages)";
    else
        qCDebug(lcMidi).nospace() << "JACK: " << text;
}

void routeJackMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(logJackMessage);
        jack_set_info_function(logJackMessage);
    });
}

// A number for another program's port that stays the same each time it is published: FNV-1a of its
// shown name.
std::int32_t uniqueIDForPortName(const QString& displayName)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : displayName.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 16777619u;
    }
    return static_cast<std::int32_t>(hash);
}

// The port's own name: what follows the owner's name and ':' in its shown name.
QString portNameOf(const QString& displayName)
{
    const qsizetype colon = displayName.indexOf(QLatin1Char(':'));
    return colon < 0 ? displayName : displayName.mid(colon + 1);
}

}  // namespace

struct KTLinuxMidiClient::Private {
    ~Private()
    {
        if (jackLister)
            jack_client_close(jackLister);
        if (alsaLister)
            snd_seq_close(alsaLister);
    }

    // The client opened by start(), kept for the first output so that starting does not cost a
    // second ALSA/JACK client.
    std::unique_ptr<KTAlsaMidiOutput> spareAlsa;
    // Clients that only list ports, opened when first needed: a sequencer client on ALSA, an
    // inactive JACK client on JACK (it runs no process callback).
    snd_seq_t* alsaLister = nullptr;
    jack_client_t* jackLister = nullptr;
    // The ports of this client's connections. On ALSA and JACK they are ports like any other, but
    // they are no endpoints: listed, they would be paired with (or read back into) this client.
    QSet<QString> connectionPorts;
    std::unique_ptr<KTJackMidiOutput> spareJack;
};

KTLinuxMidiClient::KTLinuxMidiClient(Api api, const QString& name, const QString& model, const QString& manufacturer)
    : KTMIDIClient(name, model, manufacturer), d(std::make_unique<Private>()), api_(api)
{
    if (api == Api::jack)
        routeJackMessages();
}

KTLinuxMidiClient::~KTLinuxMidiClient() = default;

QString KTLinuxMidiClient::backendName() const
{
    return api_ == Api::jack ? QStringLiteral("JACK") : QStringLiteral("ALSA sequencer");
}

bool KTLinuxMidiClient::canOpen(Api api, QString* why)
{
    if (api == Api::alsa && ::access(kAlsaSequencerDevice, F_OK) != 0) {
        *why = QStringLiteral("%1 does not exist").arg(QLatin1String(kAlsaSequencerDevice));
        return false;
    }
    if (api == Api::jack) {
        routeJackMessages();
        return KTJackMidiOutput::open(QStringLiteral("velmora-probe"), why) != nullptr;
    }
    return KTAlsaMidiOutput::open(QStringLiteral("velmora-probe"), why) != nullptr;
}

KTMIDIResult KTLinuxMidiClient::startClient()
{
    QString why;
    // A JACK server that is not there yet, or goes away later, is waited for by the output itself.
    if (api_ == Api::jack)
        d->spareJack = KTJackMidiOutput::open(name(), &why, KTJackMidiOutput::Reopen::whenServerReturns);
    else
        d->spareAlsa = KTAlsaMidiOutput::open(name(), &why);
    if (!d->spareJack && !d->spareAlsa)
        return notOpened(KTMIDIResult::Code::unavailable, why);
    return {};
}

KTMIDIResult KTLinuxMidiClient::notOpened(KTMIDIResult::Code code, const QString& why) const
{
    return KTMIDIResult::failure(code, QStringLiteral("cannot open a %1 client: %2").arg(backendName(), why));
}

KTMIDIResult KTLinuxMidiClient::createVirtualOutput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                                   std::shared_ptr<KTMIDIOutput>& created)
{
    // ALSA and JACK assign no IDs: any number will do, as long as it stays the same across starts.
    const std::int32_t id = uniqueID ? *uniqueID
                                     : static_cast<std::int32_t>(QRandomGenerator::global()->bounded(
                                           1, std::numeric_limits<std::int32_t>::max()));
    QString why;
    // The client start() opened serves the first output.
    const auto publish = [&](auto output) -> KTMIDIResult {
        if (!output)
            return notOpened(KTMIDIResult::Code::endpointCreationFailed, why);
        if (const KTMIDIResult published = output->publish(displayName, id); !published)
            return published;
        created = std::move(output);
        return {};
    };
    if (api_ == Api::jack)
        return publish(d->spareJack ? std::move(d->spareJack)
                                    : KTJackMidiOutput::open(name(), &why, KTJackMidiOutput::Reopen::whenServerReturns));
    return publish(d->spareAlsa ? std::move(d->spareAlsa) : KTAlsaMidiOutput::open(name(), &why));
}

QList<KTMIDIEndpoint> KTLinuxMidiClient::listSources() const
{
    return listPorts(true);
}

QList<KTMIDIEndpoint> KTLinuxMidiClient::listDestinations() const
{
    return listPorts(false);
}

QList<KTMIDIEndpoint> KTLinuxMidiClient::listPorts(bool sources) const
{
    QStringList shown;
    if (api_ == Api::jack) {
        if (!d->jackLister) {
            unsigned status = 0;
            d->jackLister = KTJackClientNames::open(name(), KTJackClientNames::Naming::apart, &status);
        }
        shown = KTJackMidiInput::midiPorts(d->jackLister, sources);
    } else {
        if (!d->alsaLister) {
            if (const int opened = snd_seq_open(&d->alsaLister, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK); opened < 0) {
                d->alsaLister = nullptr;
                qCWarning(lcMidi).noquote() << "cannot list ALSA MIDI ports:" << QString::fromUtf8(snd_strerror(opened));
            } else {
                snd_seq_set_client_name(d->alsaLister, name().toUtf8().constData());
            }
        }
        const auto direction = sources ? KTAlsaPorts::Direction::sources : KTAlsaPorts::Direction::destinations;
        for (const KTAlsaPort& port : KTAlsaPorts::list(d->alsaLister, direction))
            shown.append(port.displayName);
    }

    QList<KTMIDIEndpoint> endpoints;
    for (const QString& displayName : std::as_const(shown)) {
        const QString portName = portNameOf(displayName);
        if ((d->connectionPorts.contains(portName) || portName == QLatin1String(KTJackMidiOutput::kOpeningPortName))
            && displayName.startsWith(name()))
            continue;
        std::int32_t id = uniqueIDForPortName(displayName);
        // This client's own endpoints carry the IDs they were given (and kept in the user defaults).
        if (sources) {
            if (const auto own = std::find_if(managedOutputs().cbegin(), managedOutputs().cend(),
                                              [&](const auto& output) { return output->name() == portName; });
                own != managedOutputs().cend())
                id = (*own)->uniqueID();
        } else if (const auto own = std::find_if(managedInputs().cbegin(), managedInputs().cend(),
                                                 [&](const auto& input) { return input->name() == portName; });
                   own != managedInputs().cend()) {
            id = (*own)->uniqueID();
        }
        endpoints.append({portName, displayName, id});
    }
    return endpoints;
}

KTMIDIResult KTLinuxMidiClient::createVirtualInput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                                KTMIDIReceiver receiver, std::shared_ptr<KTMIDIInput>& created)
{
    const std::int32_t id = uniqueID ? *uniqueID
                                     : static_cast<std::int32_t>(QRandomGenerator::global()->bounded(
                                           1, std::numeric_limits<std::int32_t>::max()));
    QString why;
    if (api_ == Api::jack)
        created = KTJackMidiInput::open(name(), displayName, id, std::move(receiver), &why);
    else
        created = KTAlsaMidiInput::open(name(), displayName, QString(), id, std::move(receiver), &why);
    if (!created)
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    return {};
}

KTMIDIResult KTLinuxMidiClient::connectSource(const KTMIDIEndpoint& source, const QString& portName,
                                           KTMIDIReceiver receiver, std::shared_ptr<KTMIDIInput>& created)
{
    d->connectionPorts.insert(portName);
    QString why;
    if (api_ == Api::jack) {
        std::unique_ptr<KTJackMidiInput> input = KTJackMidiInput::open(name(), portName, 0, std::move(receiver), &why);
        if (input) {
            if (KTMIDIResult connected = input->connectFrom(source.displayName); !connected)
                return connected;
            created = std::move(input);
        }
    } else {
        created = KTAlsaMidiInput::open(name(), portName, source.displayName, 0, std::move(receiver), &why);
    }
    if (!created)
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    return {};
}

KTMIDIResult KTLinuxMidiClient::connectDestination(const KTMIDIEndpoint& destination, const QString& portName,
                                                std::shared_ptr<KTMIDIOutput>& created)
{
    d->connectionPorts.insert(portName);
    QString why;
    // An output client of its own, its port published and connected to the destination's.
    const auto connect = [&](auto output) -> KTMIDIResult {
        if (!output)
            return notOpened(KTMIDIResult::Code::endpointCreationFailed, why);
        if (KTMIDIResult published = output->publish(portName, 0); !published)
            return published;
        // The list can change between listing and connecting, so the port is looked up by its name
        // right here.
        if (KTMIDIResult connected = output->connectTo(destination.displayName); !connected)
            return connected;
        created = std::move(output);
        return {};
    };
    return api_ == Api::jack
        ? connect(KTJackMidiOutput::open(name(), &why, KTJackMidiOutput::Reopen::never, KTJackClientNames::Naming::apart))
        : connect(KTAlsaMidiOutput::open(name(), &why));
}
