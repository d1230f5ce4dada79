/*
 * Formats an audio time's address and host-clock value as a short debug text.
 */
#include "AVFoundation/AVAudioTime.h"

#include <cstdio>

std::string AVAudioTime::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "<AVAudioTime %p: host time %llu>", static_cast<const void*>(this),
                  static_cast<unsigned long long>(hostTime_));
    return text;
}
