#pragma once
// A position observer registered with a data wrapper: the weak observer (the base class) and the
// block called with the wrapper, the axis that moved (or none) and its new position.

#include "KTObservationContainer.h"
#include "VelmoraCoreMacExport.h"

#include <functional>
#include <memory>

class KTMidiAxisDataWrapper;
class KTMidiAxisData;

class VELMORA_EXPORT KTMIDIAxisObservationContainer : public KTObservationContainer {
public:
    using Block = std::function<void(const std::shared_ptr<KTMidiAxisDataWrapper>& wrapper,
                                     const std::shared_ptr<KTMidiAxisData>& axis, double position)>;

    const Block& block() const { return block_; }
    void setBlock(Block block) { block_ = std::move(block); }

private:
    Block block_;
};
