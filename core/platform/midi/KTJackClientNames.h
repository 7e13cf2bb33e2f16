#pragma once
// The names of the program's JACK clients. JACK gives a client the name it asks for or, when a
// client of that name is there already, that name followed by "-01", "-02" and so on: of two
// clients that ask for one name, whichever reaches the server first keeps it. The program's name
// belongs to its source (its virtual output), whose port other programs and a patchbay's saved
// connections find as "<program>:<port>". The source's client opens in the background, and a
// server that answers late lets the program's other clients (its inputs, the ports of its
// connections, the one that lists ports) reach it first; so these never ask for the name itself,
// only for the names JACK would have given them had the source come first.

#include <QString>

struct _jack_client;

namespace KTJackClientNames {

enum class Naming {
    // The name asked for, or JACK's next free one when another client has it.
    asked,
    // The first of "<name>-01" to "<name>-99" that no client has; never the name itself.
    apart,
};

// Opens a client on the JACK server, never starting one; null when the server refuses it, with
// the server's answer (a jack_status_t) in status either way.
_jack_client* open(const QString& name, Naming naming, unsigned* status);

}  // namespace KTJackClientNames
