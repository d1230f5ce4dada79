// The input or the output busses of an audio unit, in index order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AudioToolbox/AUAudioUnitBus.h"

class AUAudioUnitBusArray {
public:
    // Takes the busses over for `owner`: each gets its index, this array's type and the owner.
    AUAudioUnitBusArray(AUAudioUnit* owner, AUAudioUnitBusType busType,
                        std::vector<std::shared_ptr<AUAudioUnitBus>> busses = {});
    AUAudioUnitBusArray(const AUAudioUnitBusArray&) = delete;
    AUAudioUnitBusArray& operator=(const AUAudioUnitBusArray&) = delete;

    NSUInteger count() const { return busses_.size(); }
    // The bus at `index`, or null past the end.
    std::shared_ptr<AUAudioUnitBus> operator[](NSUInteger index) const;
    std::shared_ptr<AUAudioUnitBus> objectAtIndexedSubscript(NSUInteger index) const { return (*this)[index]; }

    AUAudioUnitBusType busType() const { return busType_; }
    // Null once the owner is gone.
    AUAudioUnit* ownerAudioUnit() const { return owner_ ? owner_->unit : nullptr; }

    std::string description() const;

private:
    std::shared_ptr<AUAudioUnitOwnerLink> owner_;
    AUAudioUnitBusType busType_;
    std::vector<std::shared_ptr<AUAudioUnitBus>> busses_;
};
