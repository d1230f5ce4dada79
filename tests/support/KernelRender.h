// Renders a block through a kernel out of place, as the adapter would hand it buffers.
#pragma once

#include <vector>

#include "kernel/dsp/Kivo_Zell_Chorus_Extension_DSPKernel.h"

namespace kivo::test {

struct RenderedBlock {
    std::vector<float> left, right;
};

RenderedBlock renderOutOfPlace(Kivo_Zell_Chorus_Extension_DSPKernel& kernel, const std::vector<float>& inL,
                               const std::vector<float>& inR, const AURenderEvent* events = nullptr);

}  // namespace kivo::test
