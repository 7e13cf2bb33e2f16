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

// The whole number that is the rest of text, after blanks: a client's (never negative) or a count
// (an int, which may have wrapped to negative). Empty when the rest is anything else.
std::optional<std::int64_t> numberAt(std::string_view text, bool signedNumber)
{
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos)
        return std::nullopt;
    const bool negative = signedNumber && text[at] == '-';
    at += negative ? 1 : 0;
    // Up to 18 digits: more than the kernel prints, and never past what an int64 holds.
    const std::size_t digits = text.size() - at;
    if (digits == 0 || digits > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    return negative ? -value : value;
}

// A client number at the start of "Client 129 : "name" [User Legacy]"; empty when there is none.
std::optional<std::int64_t> clientAt(std::string_view text)
{
    const std::size_t colon = text.find(" :");
    return colon == std::string_view::npos ? std::nullopt : numberAt(text.substr(0, colon), false);
}

}  // namespace

KTAlsaRefusals::KTAlsaRefusals() = default;

KTAlsaRefusals::~KTAlsaRefusals()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void KTAlsaRefusals::parse(std::string_view text, Pools& pools)
{
    // "Client 129 : "name" [User Legacy]" at the start of a line, its ports and their connections,
    // then "  Output pool :" and "  Input pool :", each with lines such as "    Alloc failures     : 3".
    pools.fill(std::nullopt);
    std::int64_t client = -1;
    bool inputPool = false;
    // The current client's input pool lines as they come: the last of each kind stands.
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> refused;
    const auto taken = [&] {
        if (client >= 0 && size && refused)
            pools[std::size_t(client)] = Pool{std::uint32_t(*refused), std::uint32_t(*size)};
    };
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.starts_with("Client ")) {
            // Each client once, in rising order: any other such line is part of a name.
            const std::optional<std::int64_t> number = clientAt(line.substr(7));
            if (!number || *number <= client || *number >= kClients)
                continue;
            taken();
            client = *number;
            inputPool = false;
            size.reset();
            refused.reset();
        } else if (line.starts_with("  ") && !line.starts_with("    ")) {
            inputPool = line == "  Input pool :";
        } else if (inputPool) {
            const std::size_t colon = line.find(':');
            const std::string_view name = line.substr(0, colon);
            if (colon == std::string_view::npos || !name.starts_with("    "))
                continue;
            if (name.starts_with("    Pool size "))
                size = numberAt(line.substr(colon + 1), false);
            else if (name.starts_with("    Alloc failures "))
                refused = numberAt(line.substr(colon + 1), true);
        }
    }
    taken();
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
        if (std::size_t(got) == text_.size()) {
            // A list this long is made by programs with thousands of ports; read in part, its last
            // client's lines could be a name's.
            if (text_.size() >= kLastTextBytes) {
                if (why)
                    *why = QStringLiteral("%1 is longer than %2 bytes").arg(QLatin1String(kClientsFile)).arg(kLastTextBytes);
                return false;
            }
            text_.resize(text_.size() * 2);
            continue;
        }
        parse(std::string_view(text_.data(), std::size_t(got)), pools_);
        return true;
    }
}

std::optional<KTAlsaRefusals::Pool> KTAlsaRefusals::of(int client) const
{
    if (client < 0 || client >= kClients)
        return std::nullopt;
    return pools_[std::size_t(client)];
}
