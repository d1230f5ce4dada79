// Sets the engine's piece length and sample rate for a scope and restores them afterwards.
#pragma once

#include "engine/EngineGlobals.h"

namespace kivo::test {

struct EngineTiming {
    EngineTiming(int frames, int rate) : frames0(SOUND_BUFFER_SIZE.load()), rate0(SAMPLE_RATE.load()) {
        SOUND_BUFFER_SIZE = frames;
        SAMPLE_RATE = rate;
    }
    ~EngineTiming() {
        SOUND_BUFFER_SIZE = frames0;
        SAMPLE_RATE = rate0;
    }
    EngineTiming(const EngineTiming&) = delete;
    EngineTiming& operator=(const EngineTiming&) = delete;
    int frames0, rate0;
};

}  // namespace kivo::test
