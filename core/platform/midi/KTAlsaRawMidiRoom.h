#pragma once
// The room of a hardware MIDI port's output buffer, as the kernel shows it. A hardware port on the
// ALSA sequencer is a kernel client that writes each event into the output buffer of a rawmidi device
// (card, device, and the subdevice of that device's output); /proc/asound/cardC/midiD shows, for each
// output subdevice that is open (the sequencer holds it open while a program writes to the port), its
// buffer's size and its room ("Buffer size", "Avail"), whoever writes to it. A driver with a buffer of
// its own takes bytes from it early, so this alone does not bound how far the wire is behind.
//
// The file stays open and is read from its start each time (the kernel writes the text anew then), into
// a buffer made at the first read: nothing is allocated after it.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

class KTAlsaRawMidiRoom {
public:
    struct Figures {
        std::size_t size = 0;
        std::size_t free = 0;
    };

    KTAlsaRawMidiRoom(int card, int device, int subdevice);
    ~KTAlsaRawMidiRoom();
    KTAlsaRawMidiRoom(const KTAlsaRawMidiRoom&) = delete;
    KTAlsaRawMidiRoom& operator=(const KTAlsaRawMidiRoom&) = delete;

    // Empty when the file cannot be read or does not show that output open.
    std::optional<Figures> read();

    // The figures of output subdevice in the file's text.
    static std::optional<Figures> parse(std::string_view text, int subdevice);

private:
    int card_;
    int device_;
    int subdevice_;
    int fd_ = -1;
    // Opening failed once: the file is not there (a driver without it); not tried again.
    bool missing_ = false;
    std::vector<char> text_;
};
