#include "KTAlsaRefusals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kClientsFile = "/proc/asound/seq/clients";
// About 300 bytes a client with a port or two; a machine with many programs still fits at first.
constexpr std::size_t kFirstTextBytes = 16 * 1024;
// The sequencer has 192 clients at most, each with up to 256 ports and their connections.
constexpr std::size_t kLastTextBytes = 8 * 1024 * 1024;

// The whole number at the start of text, after blanks; -1 when there is none.
std::int64_t numberAt(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    std::int64_t value = -1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && value < (std::int64_t(1) << 40); ++at)
        value = (value < 0 ? 0 : value * 10) + (text[at] - '0');
    return value;
}

}  // namespace

KTAlsaRefusals::KTAlsaRefusals()
{
    counts_.fill(-1);
}

KTAlsaRefusals::~KTAlsaRefusals()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void KTAlsaRefusals::parse(std::string_view text, Counts& counts)
{
    // "Client 129 : "name" [User Legacy]" at the start of a line, its ports and their connections,
    // then "  Output pool :" and "  Input pool :", each with lines such as "    Alloc failures     : 3".
    counts.fill(-1);
    std::int64_t client = -1;
    bool inputPool = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with("Client ")) {
            client = numberAt(line.substr(7));
            inputPool = false;
        } else if (line.starts_with("  ") && !line.starts_with("    ")) {
            inputPool = line == "  Input pool :";
        } else if (inputPool && client >= 0 && client < kClients && line.starts_with("    Alloc failures")) {
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                counts[std::size_t(client)] = numberAt(line.substr(colon + 1));
        }
    }
}

bool KTAlsaRefusals::read(QString* why)
{
    const auto failed = [&](const char* what) {
        if (why)
            *why = QStringLiteral("%1 %2: %3").arg(QLatin1String(what), QLatin1String(kClientsFile), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (fd_ < 0) {
        fd_ = ::open(kClientsFile, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return failed("cannot open");
        text_.resize(kFirstTextBytes);
    }
    for (;;) {
        // From the start each time: the kernel writes the text anew when it is read from there.
        const ssize_t got = ::pread(fd_, text_.data(), text_.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed("cannot read");
        if (std::size_t(got) == text_.size() && text_.size() < kLastTextBytes) {
            text_.resize(text_.size() * 2);
            continue;
        }
        parse(std::string_view(text_.data(), std::size_t(got)), counts_);
        return true;
    }
}

std::optional<std::uint64_t> KTAlsaRefusals::of(int client) const
{
    if (client < 0 || client >= kClients || counts_[std::size_t(client)] < 0)
        return std::nullopt;
    return std::uint64_t(counts_[std::size_t(client)]);
}
