#pragma once
// Turns the byte stream of a device channel into frames. Does no I/O: the channel feeds it what it
// read, and it answers through two callbacks on the caller's thread.
//
// For each header it first checks the version (not 1: the stream is bad), the end-of-stream type 0
// and the payload limit of KTInputLimits (over it: the stream is refused before anything is
// allocated), then asks the header callback whether it wants the frame. An accepted frame is handed
// to the frame callback once its payload is complete; a refused frame's payload is skipped.
//
// The payload span given to the frame callback is valid only during the call. When a frame arrives
// whole within one fed block it points into that block; otherwise into a buffer the decoder keeps
// and reuses, so a steady stream of small frames allocates nothing here.

#include "KTDeviceFrameHeader.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class KTDeviceFrameDecoder {
public:
    enum class Status {
        NeedMore,         // every byte used; feed more
        Halted,           // halt() was called (from a callback or before)
        EndOfStream,      // a frame of type 0 arrived
        BadVersion,       // a header whose version is not 1
        PayloadTooLarge,  // a header announcing more than the limit for its type
    };

    // Returns whether the frame is wanted.
    using HeaderHandler = std::function<bool(const KTDeviceFrameHeader& header)>;
    using FrameHandler = std::function<void(const KTDeviceFrameHeader& header, std::span<const std::uint8_t> payload)>;

    KTDeviceFrameDecoder(HeaderHandler onHeader, FrameHandler onFrame);

    // Consumes bytes until they run out or the stream stops; once stopped, every later call
    // returns the same status and consumes nothing. The callbacks may call halt().
    Status feed(std::span<const std::uint8_t> bytes);
    void halt();
    Status status() const { return status_; }
    // The last header read (for the log line of a refused stream).
    const KTDeviceFrameHeader& lastHeader() const { return header_; }

    // Bytes the decoder holds for a frame split across reads (tests check nothing was reserved for
    // a refused header).
    std::size_t bufferCapacity() const { return payload_.capacity(); }

    static std::uint32_t maxPayloadForType(std::uint32_t type);

private:
    enum class Phase { Header, Payload, Skip };

    void deliver(std::span<const std::uint8_t> payload);

    HeaderHandler onHeader_;
    FrameHandler onFrame_;
    Status status_ = Status::NeedMore;
    Phase phase_ = Phase::Header;
    std::array<std::uint8_t, KTDeviceFrameHeader::kSize> headerBytes_{};
    std::size_t headerFill_ = 0;
    KTDeviceFrameHeader header_;
    std::uint32_t remaining_ = 0;
    std::vector<std::uint8_t> payload_;
};
