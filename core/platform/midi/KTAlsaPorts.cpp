/*
 * Walks every client of the ALSA sequencer except the system client, then each of its ports, and
 * keeps those of MIDI, synth or application type that carry both capability bits the direction
 * asks for. Each kept port is named "client:port" from the two names. find repeats the whole
 * listing and returns the first port whose shown name matches exactly.
 */
#include "KTAlsaPorts.h"

#include <alsa/asoundlib.h>

namespace KTAlsaPorts {

QList<KTAlsaPort> list(snd_seq_t* seq, Direction direction)
{
    QList<KTAlsaPort> ports;
    if (!seq)
        return ports;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // A port passes the type test with any one of these bits.
    constexpr unsigned int kinds = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
    // Both bits must be set: a source port with READ but not SUBS_READ is skipped.
    const unsigned int capabilities = direction == Direction::sources ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                                                      : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    // Starting at -1 makes the first query return the lowest client; each query then steps the
    // info to the next client, and the loop ends when none is left.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int clientID = snd_seq_client_info_get_client(client);
        if (clientID == SND_SEQ_CLIENT_SYSTEM)
            continue;
        const QString owner = QString::fromUtf8(snd_seq_client_info_get_name(client)) + QLatin1Char(':');
        snd_seq_port_info_set_client(port, clientID);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            if ((snd_seq_port_info_get_type(port) & kinds) == 0
                || (snd_seq_port_info_get_capability(port) & capabilities) != capabilities)
                continue;
            ports.append({owner + QString::fromUtf8(snd_seq_port_info_get_name(port)), clientID, snd_seq_port_info_get_port(port)});
        }
    }
    return ports;
}

std::optional<KTAlsaPort> find(snd_seq_t* seq, Direction direction, const QString& displayName)
{
    for (const KTAlsaPort& port : list(seq, direction)) {
        // When two ports share a shown name, the one earlier in the sequencer's order is returned.
        if (port.displayName == displayName)
            return port;
    }
    return std::nullopt;
}

}  // namespace KTAlsaPorts
