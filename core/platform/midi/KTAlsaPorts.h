#pragma once
// The ALSA sequencer's ports as this program shows them: those others may read from and subscribe
// to (sources) or write to and subscribe to (destinations), of MIDI, synthesizer or application
// type, of every client but the system's own, in the sequencer's order, each shown as "client:port"
// by their names (the numbers change whenever the program that owns a port restarts). One listing
// for choosing a port and for finding it again by the name it was chosen by.

#include <QList>
#include <QString>

#include <optional>

typedef struct _snd_seq snd_seq_t;

struct KTAlsaPort {
    QString displayName;
    int client = -1;
    int port = -1;
};

namespace KTAlsaPorts {

enum class Direction { sources, destinations };

// seq: any open client of the sequencer.
QList<KTAlsaPort> list(snd_seq_t* seq, Direction direction);
std::optional<KTAlsaPort> find(snd_seq_t* seq, Direction direction, const QString& displayName);

}  // namespace KTAlsaPorts
