/*
 * Checks a new bus format against the bus's own limits, then lets the owning unit veto it, and
 * stores it only when every check passes.
 */
#include "AudioToolbox/AUAudioUnitBus.h"

#include "AudioToolbox/AUAudioUnit.h"

AUAudioUnitBus::AUAudioUnitBus(std::shared_ptr<AVAudioFormat> format) : format_(std::move(format)) {}

bool AUAudioUnitBus::setFormat(std::shared_ptr<AVAudioFormat> format, std::string* error) {
    if (!format) {
        if (error) *error = "The format is nil.";
        return false;
    }
    if (format->channelCount() > maximumChannelCount_) {
        if (error) *error = "The format has more channels than the bus supports.";
        return false;
    }
    // A bus with no owner, or whose unit is gone, skips the unit's veto.
    if (AUAudioUnit* owner = ownerAudioUnit(); owner && !owner->shouldChangeToFormat(*format, *this, error)) return false;
    format_ = std::move(format);
    return true;
}
