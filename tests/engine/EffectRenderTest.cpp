// Every effect of the manager's table in every preset: blocks of several lengths and a large
// frequency jump render finite output without allocating.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Effects/EQ.h"
#include "engine/Effects/EffectKinds.h"
#include "engine/Effects/EffectManager.h"
#include "engine/EngineGlobals.h"
#include "engine/State/FilterState.h"
#include "support/AllocationCounter.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

namespace {

// A setting change that moves a filter frequency by more than a factor 3, or nothing.
void jump(EffectManager& m, int step) {
    // Even steps move the frequency up and odd steps move it down, so consecutive blocks alternate
    // between far-apart values.
    const bool up = step % 2 == 0;
    // Only effects 6, 7, 8 and 1 get a change; every other effect is processed unchanged.
    switch (m.getEffect()) {
        case 6:
            m.setParameterChar(7, up ? 127 : 40);
            m.setParameterChar(8, up ? 10 : 90);
            break;
        case 7:
            // Band 0's first parameter is set to 7 before its second parameter alternates between
            // 120 and 10.
            m.setParameterChar(EQ::bandParameter(0, 0), 7);
            m.setParameterChar(EQ::bandParameter(0, 1), up ? 120 : 10);
            break;
        case 8:
            // Effect 8 changes the frequency byte in its filter state directly, bypassing
            // setParameterChar.
            m.getCurrentEffect()->filterState->freq = up ? 120 : 5;
            break;
        case 1:
            // Only an existing input filter; creating one allocates.
            if (m.getParameter_Char(7) != 127) m.setParameterChar(7, up ? 126 : 10);
            break;
        default:
            break;
    }
}

}  // namespace

// The first block runs before the counter exists. Only the six blocks after it, each following a
// jump, must allocate nothing.
TEST(EffectRender, EveryPresetRendersWithoutAllocating) {
    kivo::acquireDenormalKillBuffer();
    const auto inL = kivo::test::noise(4096, 1), inR = kivo::test::noise(4096, 2);
    for (const auto& kind : kivo::effectKinds()) {
        for (int preset = 0; preset < kind.presets; ++preset) {
            for (int frames : {64, 512, 4096}) {
                // The timing override is set before the manager is built and lasts for one block
                // length.
                kivo::test::EngineTiming timing(frames, 48000);
                EffectManager m(0, 1);
                m.changeEffect(kind.number);
                m.changePreset(static_cast<unsigned char>(preset));
                std::vector<float> l(inL.begin(), inL.begin() + frames), r(inR.begin(), inR.begin() + frames);
                m.process(l.data(), r.data());
                for (int block = 0; block < 6; ++block) {
                    jump(m, block);
                    // Refilled before each block, because process overwrites the buffers in place.
                    l.assign(inL.begin(), inL.begin() + frames);
                    r.assign(inR.begin(), inR.begin() + frames);
                    kivo::test::AllocationCounter allocations;
                    m.process(l.data(), r.data());
                    ASSERT_EQ(allocations.count(), 0u) << kind.name << " preset " << preset << " frames " << frames;
                    for (int i = 0; i < frames; ++i) {
                        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]))
                            << kind.name << " preset " << preset << " frames " << frames << " at " << i;
                    }
                }
            }
        }
    }
    kivo::releaseDenormalKillBuffer();
}
