/*
 * Copies two input channels into an owned buffer list and binds it and a fresh output list to the
 * kernel. It processes one block with any given events, then copies both output channels back.
 */
#include "support/KernelRender.h"

#include "support/RenderEvents.h"

namespace kivo::test {

RenderedBlock renderOutOfPlace(Kivo_Zell_Chorus_Extension_DSPKernel& kernel, const std::vector<float>& inL,
                               const std::vector<float>& inR, const AURenderEvent* events) {
    // The block length comes from inL alone.
    const auto frames = static_cast<uint32_t>(inL.size());
    BufferListOwner in(2, frames), out(2, frames);
    in.samples(0) = inL;
    in.samples(1) = inR;
    in.restore();
    kernel.setBuffers(in.list(), out.list(), 0);
    AudioTimeStamp ts;
    kernel.processWithEvents(&ts, frames, events, nullptr);
    return {out.samples(0), out.samples(1)};
}

}  // namespace kivo::test
