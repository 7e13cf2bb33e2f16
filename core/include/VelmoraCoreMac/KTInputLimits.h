#pragma once
// Limits on what a peer may make us hold. Everything a client sends is untrusted; each limit sits
// well above what a real controller sends and well below what would hurt the process.

#include <cstddef>
#include <cstdint>

namespace KTInputLimits {

// A file frame carries a whole file a user chose to send: generous, but bounded.
inline constexpr std::uint32_t kMaxFileFramePayload = 64u * 1024u * 1024u;
// Every other frame (description, configuration, commands) is small; a configuration of a few
// hundred controls is well under 1 MiB even uncompressed.
inline constexpr std::uint32_t kMaxFramePayload = 1024u * 1024u;
// One reassembled Bluetooth LE message (bytes up to the "||" terminator).
inline constexpr std::size_t kMaxBluetoothMessage = 1024u * 1024u;
// gzip output of a configuration: a 1 MiB frame must not inflate into gigabytes.
inline constexpr std::size_t kMaxInflatedConfiguration = 16u * 1024u * 1024u;
// Data wrappers in one configuration, add commands included: range commands address a wrapper
// with 10 bits, so a real configuration holds at most 1024 controls; the rest is room for duplicates.
inline constexpr std::size_t kMaxDataWrappers = 4096;
// Everything else one configuration builds (axes, range containers, values and their points, triggers,
// axis references, multi-axial containers; every list entry and nested dictionary): each becomes an
// object and a range value notifies per container, so a few KB of gzip must not build gigabytes.
inline constexpr std::size_t kMaxConfigurationElements = 16384;
// Bytes queued to a peer behind the frame being written: a peer that stops reading (and keeps
// sending descriptions, each answered) must not grow our memory; a 64 MiB file frame in flight
// does not count against it.
inline constexpr std::uint64_t kMaxUnsentBytes = 4u * 1024u * 1024u;
// gzip output of a received file.
inline constexpr std::size_t kMaxInflatedFile = 256u * 1024u * 1024u;
// Received MIDI messages waiting for the main thread, per input: a MIDI cable carries about 1000
// messages a second, so this is seconds of a stalled main loop; beyond it a flood is dropped.
inline constexpr std::size_t kMaxPendingMIDIEvents = 4096;
// A Standard MIDI File the MIDI toolkit reads whole: real ones are a few MiB at most, and each event
// listed from one costs tens of bytes more than it takes in the file.
inline constexpr std::uint64_t kMaxStandardMIDIFile = 16u * 1024u * 1024u;
// A system-exclusive message put back together from MIDI packets: patch and bank dumps stay well
// below it, and a stream that opens one and never closes it must not grow memory without end.
inline constexpr std::size_t kMaxSysExMessage = 1024u * 1024u;
// Steps of one step sequence read from its dictionary form: reading makes "length" steps, so a
// stray number must not allocate without end. 16384 sixteenths are 1024 bars of 4/4.
inline constexpr std::uint64_t kMaxSequenceSteps = 16384;
// Steps one matrix set read from its dictionary form builds, all rows together (a row counts at
// least one): a step is an object of about 140 bytes and every row may ask for kMaxSequenceSteps,
// so a few KB of dictionary must not build millions. 64 rows of 1024 steps fit.
inline constexpr std::uint64_t kMaxMatrixSteps = 65536;
// Steps one arpeggio builds: notes, octaves, the random order's 100 passes and the pedal notes
// multiply, so one setter call must not build billions. The random order over all 128 notes in ten
// octaves (128000 steps, about 18 MB) fits.
inline constexpr std::uint64_t kMaxArpeggioSteps = 131072;

}  // namespace KTInputLimits
