/*
 * Picks the MIDI backend for a new client and logs which one and why. A maker installed for tests
 * takes precedence over everything else. Otherwise the environment variable can force JACK.
 * Failing that, the ALSA sequencer is probed, with JACK as the fallback. The test maker is shared
 * with setMakerForTesting through one function-local static.
 */
#include "KTMIDIClientFactory.h"

#include "KTLog.h"
#include "KTLinuxMidiClient.h"
#include "KTTestOverride.h"

namespace {

constexpr const char* kApiVariable = "KTCENTRAL_MIDI_API";

// A function-local static is built on first use, so it does not depend on the order in which
// statics in other files are initialised.
KTTestOverride<KTMIDIClientFactory::Maker>& testMaker()
{
    static KTTestOverride<KTMIDIClientFactory::Maker> maker;
    return maker;
}

}  // namespace

std::unique_ptr<KTMIDIClient> KTMIDIClientFactory::makeClient(const QString& name, const QString& model,
                                                              const QString& manufacturer)
{
    // A set maker replaces backend selection entirely, and no backend line is logged for it.
    if (const Maker maker = testMaker().get())
        return maker(name, model, manufacturer);

    const QString requested = qEnvironmentVariable(kApiVariable);
    // The comparison ignores case, so "JACK" also selects JACK, but only the whole word matches.
    if (requested.compare(QLatin1String("jack"), Qt::CaseInsensitive) == 0) {
        qCInfo(lcMidi).noquote() << "MIDI backend: JACK (" + QLatin1String(kApiVariable) + "=" + requested + ")";
        return std::make_unique<KTLinuxMidiClient>(KTLinuxMidiClient::Api::jack, name, model, manufacturer);
    }
    // Any other non-empty value is reported and then treated as unset, so selection carries on to
    // probe ALSA.
    if (!requested.isEmpty())
        qCWarning(lcMidi).noquote() << "ignoring" << QLatin1String(kApiVariable) + "=" + requested
                                    << "(the only value understood is \"jack\")";

    QString why;
    // canOpen fills why only for the fallback log line below; on success it is not read.
    if (KTLinuxMidiClient::canOpen(KTLinuxMidiClient::Api::alsa, &why)) {
        qCInfo(lcMidi) << "MIDI backend: ALSA sequencer (the default)";
        return std::make_unique<KTLinuxMidiClient>(KTLinuxMidiClient::Api::alsa, name, model, manufacturer);
    }
    qCInfo(lcMidi).noquote() << "MIDI backend: JACK (the ALSA sequencer cannot be opened: " + why + ")";
    return std::make_unique<KTLinuxMidiClient>(KTLinuxMidiClient::Api::jack, name, model, manufacturer);
}

void KTMIDIClientFactory::setMakerForTesting(Maker maker)
{
    testMaker().set(std::move(maker));
}
