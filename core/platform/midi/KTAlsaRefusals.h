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
// Limitation: a port name is another program's text, printed as it is; one with a line break in it
// can make a line that looks like the kernel's.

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
    using Counts = std::array<std::int64_t, kClients>;

    KTAlsaRefusals();
    ~KTAlsaRefusals();
    KTAlsaRefusals(const KTAlsaRefusals&) = delete;
    KTAlsaRefusals& operator=(const KTAlsaRefusals&) = delete;

    // Reads the counts anew; false, with why, when the file cannot be read.
    bool read(QString* why);
    // A client's count as last read; empty when the file did not list it with an input queue.
    std::optional<std::uint64_t> of(int client) const;

    // The counts in the file's text, -1 for a client it does not list with an input queue.
    static void parse(std::string_view text, Counts& counts);

private:
    int fd_ = -1;
    std::vector<char> text_;
    Counts counts_;
};
