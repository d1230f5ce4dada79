// Level of an effect's volume byte (parameter 0) in the effect's mode.
#pragma once

#include <cmath>

#include "engine/Effects/Effect.h"

namespace kivo {

// Insertion mode: a dry/wet crossfade position; system mode: the wet signal at full level.
inline void setLinearVolume(Effect& effect, unsigned char value, int insertion) {
    effect.volumeLevel = static_cast<float>(value / 127.0);
    effect.mixLevel = insertion != 0 ? effect.volumeLevel : 1.0f;
}

// As above in insertion mode; system mode follows a 40 dB curve up to a level of 4 (reverb, echo).
inline void setCurvedVolume(Effect& effect, unsigned char value, int insertion) {
    if (insertion != 0) {
        setLinearVolume(effect, value, insertion);
        return;
    }
    effect.volumeLevel = static_cast<float>(std::pow(0.01, 1.0 - value / 127.0) * 4.0);
    effect.mixLevel = 1.0f;
}

}  // namespace kivo
