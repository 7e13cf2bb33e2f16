#include "KTJackClientNames.h"

#include <QByteArray>

#include <jack/jack.h>

namespace {

// The last suffix JACK gives a name ("-99").
constexpr int kLastSuffix = 99;

}  // namespace

_jack_client* KTJackClientNames::open(const QString& name, Naming naming, unsigned* status)
{
    const QByteArray asked = name.toUtf8();
    jack_status_t answer{};
    jack_client_t* client = nullptr;
    if (naming == Naming::asked) {
        client = jack_client_open(asked.constData(), JackNoStartServer, &answer);
    } else {
        // Each asked for exactly: a name another client has is refused, where JACK would give it
        // a suffix of its own ("-01-01"). libjack reports that refusal as it reports any other of a
        // server that answered (JackFailure | JackServerError, never JackNameNotUnique), so every
        // refusal goes on to the next name; only a server that cannot be reached, or a name too
        // long for JACK, ends the search early. A refusal costs a few milliseconds.
        const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
        for (int suffix = 1; suffix <= kLastSuffix; ++suffix) {
            const QByteArray apart = asked + '-' + QByteArray::number(suffix).rightJustified(2, '0');
            if (apart.size() >= jack_client_name_size()) {
                answer = static_cast<jack_status_t>(JackFailure | JackInvalidOption);
                break;
            }
            client = jack_client_open(apart.constData(), options, &answer);
            if (client || (answer & JackServerFailed))
                break;
        }
    }
    *status = answer;
    return client;
}
