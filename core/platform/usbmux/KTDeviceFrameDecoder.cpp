/*
 * Splits a byte stream into header-and-payload frames incrementally, keeping a partial header in
 * headerBytes_ and a partial payload in payload_ between feed calls. feed loops through the
 * Header, Payload and Skip phases while the status stays NeedMore; any other status is kept and
 * makes later feed calls consume nothing. Both callbacks run synchronously inside feed, and a
 * halt() from either stops the loop at its next check.
 */
#include "KTDeviceFrameDecoder.h"

#include "KTInputLimits.h"

#include <algorithm>

namespace {

// A buffer grown past this by one large frame (a file) is given back afterwards rather than kept
// for the life of the channel; configurations and commands stay well below it.
constexpr std::size_t kRetainedPayloadCapacity = 256u * 1024u;

}  // namespace

KTDeviceFrameDecoder::KTDeviceFrameDecoder(HeaderHandler onHeader, FrameHandler onFrame)
    : onHeader_(std::move(onHeader)), onFrame_(std::move(onFrame))
{
}

std::uint32_t KTDeviceFrameDecoder::maxPayloadForType(std::uint32_t type)
{
    // File frames have their own limit; every other type shares the general one.
    return type == KTDeviceFrameType::kFileRep ? KTInputLimits::kMaxFileFramePayload : KTInputLimits::kMaxFramePayload;
}

void KTDeviceFrameDecoder::halt()
{
    // Only NeedMore is replaced, so a stop reason such as BadVersion is kept.
    if (status_ == Status::NeedMore)
        status_ = Status::Halted;
}

void KTDeviceFrameDecoder::deliver(std::span<const std::uint8_t> payload)
{
    if (onFrame_)
        onFrame_(header_, payload);
}

KTDeviceFrameDecoder::Status KTDeviceFrameDecoder::feed(std::span<const std::uint8_t> bytes)
{
    while (status_ == Status::NeedMore && !bytes.empty()) {
        switch (phase_) {
        case Phase::Header: {
            // A header split across blocks is completed here: with 5 bytes kept from before, only
            // the rest of kSize is taken.
            const std::size_t take = std::min(bytes.size(), KTDeviceFrameHeader::kSize - headerFill_);
            std::copy_n(bytes.begin(), take, headerBytes_.begin() + static_cast<std::ptrdiff_t>(headerFill_));
            headerFill_ += take;
            bytes = bytes.subspan(take);
            if (headerFill_ < KTDeviceFrameHeader::kSize)
                break;
            // Reset at once so the next header starts filling from 0.
            headerFill_ = 0;
            header_ = KTDeviceFrameHeader::decode(std::span<const std::uint8_t, KTDeviceFrameHeader::kSize>(headerBytes_));
            if (header_.version != KTDeviceFrameHeader::kCurrentVersion) {
                status_ = Status::BadVersion;
                break;
            }
            if (header_.type == KTDeviceFrameType::kEndOfStream) {
                status_ = Status::EndOfStream;
                break;
            }
            // Checked before the header callback and before anything is allocated for the payload.
            if (header_.payloadSize > maxPayloadForType(header_.type)) {
                status_ = Status::PayloadTooLarge;
                break;
            }
            const bool wanted = !onHeader_ || onHeader_(header_);
            // The header callback may have called halt(); then nothing more is read.
            if (status_ != Status::NeedMore)
                break;
            remaining_ = header_.payloadSize;
            // A refused frame's payload is skipped; an empty one needs no Skip phase.
            if (!wanted) {
                if (remaining_ > 0)
                    phase_ = Phase::Skip;
                break;
            }
            // Fast path: the payload is delivered in place from the caller's block, with no copy.
            if (bytes.size() >= remaining_) {
                // The whole payload is in this block: hand it on in place.
                const auto payload = bytes.first(remaining_);
                bytes = bytes.subspan(remaining_);
                remaining_ = 0;
                deliver(payload);
                break;
            }
            // The partial payload is copied: e.g. remaining 1000 with 300 bytes left copies 300
            // and leaves 700.
            payload_.clear();
            payload_.insert(payload_.end(), bytes.begin(), bytes.end());
            remaining_ -= static_cast<std::uint32_t>(bytes.size());
            bytes = {};
            phase_ = Phase::Payload;
            break;
        }
        case Phase::Payload: {
            const std::size_t take = std::min<std::size_t>(bytes.size(), remaining_);
            payload_.insert(payload_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            remaining_ -= static_cast<std::uint32_t>(take);
            if (remaining_ > 0)
                break;
            // Phase goes back to Header before delivery; the span into payload_ is valid only
            // during the call, since it is cleared right after.
            phase_ = Phase::Header;
            deliver(payload_);
            payload_.clear();
            // Capacity above 256 KiB is given back once the large frame is out.
            if (payload_.capacity() > kRetainedPayloadCapacity)
                payload_.shrink_to_fit();
            break;
        }
        case Phase::Skip: {
            const std::size_t take = std::min<std::size_t>(bytes.size(), remaining_);
            bytes = bytes.subspan(take);
            remaining_ -= static_cast<std::uint32_t>(take);
            if (remaining_ == 0)
                phase_ = Phase::Header;
            break;
        }
        }
    }
    return status_;
}
