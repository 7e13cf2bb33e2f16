// What another program sends to one of the engine's MIDI inputs, on any bytes: the input is a
// sequence of messages, each a length byte followed by that many bytes (the last one cut short
// when the input ends), each pushed through the receive queue as a MIDI library's thread would.
// Every message counts as received, and only complete, well-formed messages come out; the clock
// parser and the transport arithmetic take whatever comes out: tick totals count up by one, tempos
// are finite and positive, song positions give bars, beats and sixteenths in range.

#include "DoubleExtensions.h"
#include "FuzzSupport.h"
#include "KTMIDIClockParser.h"
#include "KTMIDIReceiveQueue.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<KTMIDIEvent> received;
    std::uint64_t counted = 0;
    KTMIDIReceiveQueue queue(QStringLiteral("fuzz"), [&](std::span<const KTMIDIEvent> events, std::uint64_t messages) {
        received.insert(received.end(), events.begin(), events.end());
        counted += messages;
    });
    std::size_t pushed = 0;
    double arrival = 0;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        // A copy of exactly the message's size, so that reading past its end is caught.
        const std::vector<std::uint8_t> message(data + at + 1, data + at + 1 + length);
        arrival += (length > 0 ? message[0] : 1) / 1000.0;
        queue.push(message, arrival);
        ++pushed;
        at += 1 + length;
    }
    velmora::fuzz::drainMainLoop();
    FUZZ_CHECK(received.size() <= pushed);
    FUZZ_CHECK(counted == pushed);

    std::uint64_t lastTotal = 0;
    KTMIDIClockParser parser([&](const KTMIDIClockParser::Event& event) {
        if (event.kind == KTMIDIClockParser::Event::Kind::quantum) {
            FUZZ_CHECK(event.total == lastTotal + 1);
            lastTotal = event.total;
        }
        if (event.kind == KTMIDIClockParser::Event::Kind::tempo)
            FUZZ_CHECK(std::isfinite(event.bpm) && event.bpm > 0);
    });
    for (const KTMIDIEvent& event : received) {
        FUZZ_CHECK(event.length >= 1 && event.length <= 3 && event.bytes[0] >= 0x80);
        for (std::uint8_t i = 1; i < event.length; ++i)
            FUZZ_CHECK(event.bytes[i] < 0x80);
        if (event.kind == KTMIDIEvent::Kind::timingClock) {
            parser.handleClockTick(event.arrivalTime);
        } else if (event.kind == KTMIDIEvent::Kind::start) {
            parser.reset();
            lastTotal = 0;
        } else if (event.kind == KTMIDIEvent::Kind::songPositionPointer) {
            FUZZ_CHECK(event.songPosition() <= 16383);
            const auto [bar, beat, division] = DoubleExtensions::beatComponents(event.songPosition());
            FUZZ_CHECK(bar >= 1 && bar <= 1024 && beat >= 1 && beat <= 4 && division >= 1 && division <= 4);
        }
    }
    return 0;
}
