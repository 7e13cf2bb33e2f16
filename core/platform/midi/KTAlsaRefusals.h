#pragma once
// How many events the ALSA sequencer refused to each client's input queue, whoever sent them. The
// kernel counts every event it cannot put into a client's queue ("Alloc failures" of the client's
// "Input pool" in /proc/asound/seq/clients, which every user can read); each such refusal marks the
// queue, and the kernel throws the whole queue away at the client's next read. So a count that rose
// tells a sender that a reader lost what it had not read yet, where only that reader is told
// otherwise. Neither alsa-lib nor the sequencer device says it.
//
// The kernel writes the file anew at each read: a few lines per client. The file stays open, and its
// text goes into a buffer made at the first read and grown only when the file outgrows it.
//
// Client and port names are other programs' text, which the kernel prints as it is: a name with
// line breaks in it makes lines that look like the kernel's own. The kernel lists each client once,
// in rising number order, and writes a client's pool lines after its names. So a "Client" line whose
// number does not rise above the last one taken is part of a name, and within a client's lines the
// last pool lines stand: no name can change the count of a client listed before its own, nor its
// own. Limitation: a name that holds a "Client" line numbered above its own client's takes its own
// client's lines and those of the clients listed between: their counts are missing from that read
// (never given another's).

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class KTAlsaRefusals {
public:
    // Client numbers are below this.
    static constexpr int kClients = 256;
    // A client's input queue as listed.
    struct Pool {
        // The events refused to it. The kernel keeps an int and prints it as one, so that a count past
        // 2^31 shows negative: kept modulo 2^32 here, where differences between two reads hold.
        std::uint32_t refused = 0;
        // Events it holds: a queue made anew with another size counts from 0 again.
        std::uint32_t size = 0;
    };
    using Pools = std::array<std::optional<Pool>, kClients>;

    KTAlsaRefusals();
    ~KTAlsaRefusals();
    KTAlsaRefusals(const KTAlsaRefusals&) = delete;
    KTAlsaRefusals& operator=(const KTAlsaRefusals&) = delete;

    // Reads the counts anew; false, with why, when the file cannot be read whole.
    bool read(QString* why);
    // A client's queue as last read; empty when the file did not list it with an input queue.
    std::optional<Pool> of(int client) const;

    // The queues in the file's text (whole lines only: one cut short counts for nothing).
    static void parse(std::string_view text, Pools& pools);

private:
    int fd_ = -1;
    std::vector<char> text_;
    Pools pools_;
};
