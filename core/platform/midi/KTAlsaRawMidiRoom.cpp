#include "KTAlsaRawMidiRoom.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A device with many subdevices writes about 100 bytes for each of its outputs and inputs.
constexpr std::size_t kTextBytes = 16 * 1024;

constexpr std::size_t kNoValue = static_cast<std::size_t>(-1);

// The whole number after the colon of "  Buffer size  : 4096"; kNoValue when there is none.
std::size_t valueOf(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return kNoValue;
    std::string_view text = line.substr(colon + 1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || end != text.data() + text.size())
        return kNoValue;
    return value;
}

}  // namespace

KTAlsaRawMidiRoom::KTAlsaRawMidiRoom(int card, int device, int subdevice) : card_(card), device_(device), subdevice_(subdevice) {}

KTAlsaRawMidiRoom::~KTAlsaRawMidiRoom()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<KTAlsaRawMidiRoom::Figures> KTAlsaRawMidiRoom::parse(std::string_view text, int subdevice)
{
    // "Output 0" at the start of a line, then lines of its figures indented by two blanks, the size and
    // room only while the output is open. The device's name comes first and is the driver's (a USB
    // device's own) text: the last section of that number stands, as the kernel's own follow it.
    std::optional<Figures> found;
    bool inSection = false;
    std::size_t size = kNoValue;
    std::size_t free = kNoValue;
    const auto endSection = [&] {
        if (inSection)
            found = size != kNoValue && free != kNoValue && size > 0 && free <= size ? std::optional<Figures>(Figures{size, free}) : std::nullopt;
        inSection = false;
        size = kNoValue;
        free = kNoValue;
    };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A last line without its end was cut: it counts for nothing.
        if (end == std::string_view::npos)
            break;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.starts_with("  ")) {
            if (!inSection)
                continue;
            if (line.starts_with("  Buffer size"))
                size = valueOf(line);
            else if (line.starts_with("  Avail"))
                free = valueOf(line);
            continue;
        }
        endSection();
        if (line.starts_with("Output ")) {
            int number = -1;
            const std::string_view rest = line.substr(7);
            const auto [at, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            inSection = error == std::errc() && at == rest.data() + rest.size() && number == subdevice;
        }
    }
    endSection();
    return found;
}

std::optional<KTAlsaRawMidiRoom::Figures> KTAlsaRawMidiRoom::read()
{
    if (missing_)
        return std::nullopt;
    if (fd_ < 0) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/asound/card%d/midi%d", card_, device_);
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            missing_ = true;
            return std::nullopt;
        }
        text_.resize(kTextBytes);
    }
    ssize_t got = -1;
    do {
        got = ::pread(fd_, text_.data(), text_.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return std::nullopt;
    return parse(std::string_view(text_.data(), std::size_t(got)), subdevice_);
}
