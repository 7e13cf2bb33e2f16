#include "KTJackClientNames.h"

#include <QByteArray>

#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// The last suffix JACK gives a name ("-99").
constexpr int kLastSuffix = 99;
// How long an opening waits for the clients left by a server to close: libjack ends what they
// handle within milliseconds of the server's end, a loaded machine takes longer. An opening on the
// main thread must not wait long; a server that is going away takes no client meanwhile anyway.
constexpr std::chrono::milliseconds kLeftClientsWait{2000};

struct LeftClients {
    std::mutex mutex;
    std::condition_variable closed;
    int count = 0;
};

// Never destroyed: an output's opening thread, which holds a LeftByServer, may outlive main().
LeftClients& leftClients()
{
    static auto* left = new LeftClients;
    return *left;
}

}  // namespace

KTJackClientNames::LeftByServer::LeftByServer()
{
    std::lock_guard lock(leftClients().mutex);
    ++leftClients().count;
}

KTJackClientNames::LeftByServer::~LeftByServer()
{
    {
        std::lock_guard lock(leftClients().mutex);
        --leftClients().count;
    }
    leftClients().closed.notify_all();
}

_jack_client* KTJackClientNames::open(const QString& name, Naming naming, unsigned* status)
{
    {
        std::unique_lock lock(leftClients().mutex);
        if (!leftClients().closed.wait_for(lock, kLeftClientsWait, [] { return leftClients().count == 0; })) {
            *status = JackFailure | JackServerFailed;
            return nullptr;
        }
    }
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
