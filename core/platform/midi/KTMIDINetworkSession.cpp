/*
 * Keeps the process-wide session's enabled flag and connection policy. Each setter stores its
 * value and then logs, at most once, that nothing is published.
 */
#include "KTMIDINetworkSession.h"

#include "KTLog.h"

KTMIDINetworkSession& KTMIDINetworkSession::defaultSession()
{
    static KTMIDINetworkSession session;
    return session;
}

void KTMIDINetworkSession::setEnabled(bool enabled)
{
    enabled_ = enabled;
    noteUnavailable();
}

void KTMIDINetworkSession::setConnectionPolicy(int policy)
{
    connectionPolicy_ = policy;
    noteUnavailable();
}

// Assigning a fresh session also clears told_, so the next setter logs again.
void KTMIDINetworkSession::resetForTesting()
{
    *this = KTMIDINetworkSession();
}

void KTMIDINetworkSession::noteUnavailable()
{
    // told_ keeps the message to once per process, or once per reset, however many setters run.
    if (told_)
        return;
    told_ = true;
    qCInfo(lcMidi) << "network MIDI sessions do not exist on this system: the session's settings are kept, "
                      "nothing is published on the network";
}
