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
// the server's answer (a jack_status_t) in status either way. Waits first, for a short while, until
// no client of the program that its server shut down is left to close (see LeftByServer); past that
// it fails as when no server runs.
_jack_client* open(const QString& name, Naming naming, unsigned* status);

// Held by the owner of a client from the moment its server shut it down until the client is closed.
// libjack closes and frees every such client of the process at the next opening of any client (even
// one that finds no server): its owner's own close would then use a freed client, and libjack's close
// cancels the client's notification thread wherever it is, which can leave a lock of libjack's held
// for good (see KTJackMidiOutput). So no client opens while one is held. Any thread.
// Limitation: an opening already past the wait when a server goes away is not held back, and only
// the outputs hold one; the clients that list ports or read an input do not.
class [[nodiscard]] LeftByServer {
public:
    LeftByServer();
    ~LeftByServer();
    LeftByServer(const LeftByServer&) = delete;
    LeftByServer& operator=(const LeftByServer&) = delete;
};

}  // namespace KTJackClientNames
