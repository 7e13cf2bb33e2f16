/*
 * Walks the sequencer's clients and, inside each one named clientName, its ports; the first port
 * named portName fills address, otherwise false with address untouched.
 */
#include "AlsaPorts.h"

namespace velmora::test {

bool findAlsaPort(snd_seq_t* seq, const QString& clientName, const QString& portName, snd_seq_addr_t* address)
{
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Starting at -1 makes the first query yield the first listed client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        if (QString::fromUtf8(snd_seq_client_info_get_name(client)) != clientName)
            continue;
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        // Reset to -1 for each matching client, so its port walk begins at its first port.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            if (QString::fromUtf8(snd_seq_port_info_get_name(port)) == portName) {
                *address = *snd_seq_port_info_get_addr(port);
                return true;
            }
        }
    }
    return false;
}

}  // namespace velmora::test
