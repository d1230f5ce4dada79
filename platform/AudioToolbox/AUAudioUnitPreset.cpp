/*
 * Builds a preset's debug text: address and number in a fixed head, then the name appended.
 */
#include "AudioToolbox/AUAudioUnitPreset.h"

#include <cstdio>

std::string AUAudioUnitPreset::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<AUAudioUnitPreset: %p> %lld: ", static_cast<const void*>(this),
                  static_cast<long long>(number_));
    return head + name_;
}
