/*
 * Output formats are fixed at 48000 Hz stereo; each call makes a new format object, equal by value
 * to the others.
 */
#include "AVFoundation/AVAudioOutputNode.h"

std::shared_ptr<AVAudioFormat> AVAudioOutputNode::hardwareFormat() {
    return AVAudioFormat::standardFormat(48000.0, 2);
}

std::shared_ptr<AVAudioFormat> AVAudioOutputNode::inputFormatForBus(NSUInteger bus) const {
    return bus == 0 ? hardwareFormat() : nullptr;
}

std::shared_ptr<AVAudioFormat> AVAudioOutputNode::outputFormatForBus(NSUInteger bus) const {
    return bus == 0 ? hardwareFormat() : nullptr;
}
