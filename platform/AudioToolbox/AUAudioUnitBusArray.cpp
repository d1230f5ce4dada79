/*
 * Builds a unit's bus array, stamping each bus with its position, the array's type and the unit's
 * shared owner link, so busses can find their unit.
 */
#include "AudioToolbox/AUAudioUnitBusArray.h"

#include <cstdio>

#include "AudioToolbox/AUAudioUnit.h"

AUAudioUnitBusArray::AUAudioUnitBusArray(AUAudioUnit* owner, AUAudioUnitBusType busType,
                                         std::vector<std::shared_ptr<AUAudioUnitBus>> busses)
    : owner_(owner ? owner->ownerLink_ : nullptr), busType_(busType), busses_(std::move(busses)) {
    for (NSUInteger i = 0; i < busses_.size(); ++i) {
        // A null entry keeps its slot, so later busses still get their true positions.
        if (!busses_[i]) continue;
        busses_[i]->index_ = i;
        busses_[i]->busType_ = busType_;
        // Sharing the link rather than the unit pointer lets busses see null once the unit clears
        // it.
        busses_[i]->owner_ = owner_;
    }
}

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBusArray::operator[](NSUInteger index) const {
    return index < busses_.size() ? busses_[index] : nullptr;
}

std::string AUAudioUnitBusArray::description() const {
    char text[96];
    // One bus prints as "1 bus", two as "2 busses".
    std::snprintf(text, sizeof text, "<AUAudioUnitBusArray: %p> %s, %llu bus%s", static_cast<const void*>(this),
                  busType_ == AUAudioUnitBusType::Input ? "input" : "output",
                  static_cast<unsigned long long>(busses_.size()), busses_.size() == 1 ? "" : "ses");
    return text;
}
