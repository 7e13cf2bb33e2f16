// The small reader that takes only notes: a sequencer client whose event filter lets nothing but
// note on and note off in, as a sound module that wants only notes may set. The kernel then refuses
// every other event a sender gives it. It prints what it reads the way aseqdump does, so that one
// parser reads both.

#include "Sequencer.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>

namespace realstack {

int runNotesOnlyReader(const QString& address)
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) < 0) {
        std::fprintf(stderr, "cannot open the sequencer\n");
        return 1;
    }
    snd_seq_set_client_name(seq, "realstack notes only");
    snd_seq_set_client_event_filter(seq, SND_SEQ_EVENT_NOTEON);
    snd_seq_set_client_event_filter(seq, SND_SEQ_EVENT_NOTEOFF);
    const int port = snd_seq_create_simple_port(seq, "notes", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t source{};
    if (port < 0 || snd_seq_parse_address(seq, &source, address.toUtf8().constData()) < 0
        || snd_seq_connect_from(seq, port, source.client, source.port) < 0) {
        std::fprintf(stderr, "cannot subscribe to %s\n", address.toUtf8().constData());
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Waiting for data. Press Ctrl+C to end.\nSource  Event                  Ch  Data\n");
    for (;;) {
        snd_seq_event_t* event = nullptr;
        const int got = snd_seq_event_input(seq, &event);
        // -ENOSPC: its queue overflowed and was thrown away; reading goes on, as aseqdump's does.
        if (got == -ENOSPC || got == -EAGAIN || got == -EINTR)
            continue;
        if (got < 0)
            return 1;
        if (event->type != SND_SEQ_EVENT_NOTEON && event->type != SND_SEQ_EVENT_NOTEOFF)
            continue;
        std::printf("%3d:%-3d %-22s %2d, note %d, velocity %d\n", event->source.client, event->source.port,
                    event->type == SND_SEQ_EVENT_NOTEON ? "Note on" : "Note off", event->data.note.channel, event->data.note.note,
                    event->data.note.velocity);
    }
}

}  // namespace realstack
