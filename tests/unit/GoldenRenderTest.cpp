// The unit's sound, pinned: a fixed generated signal rendered with three settings at three block
// sizes, compared by a hash of the output bits. Any changed sample fails; a deliberate change of
// the sound replaces these hashes in the same commit and says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "UnitFixture.h"
#include "engine/EngineGlobals.h"
#include "kernel/ParameterTable.h"

using namespace kivo::test;

namespace {

constexpr size_t kFrames = 96000;

// Noise from an integer generator plus an integer triangle wave, different on each channel: the
// same bits on every machine and compiler. `gain` is a power of two, so scaling is exact.
std::vector<float> signal(uint32_t seed, uint32_t period, float gain) {
    std::vector<float> out(kFrames);
    uint32_t state = seed;
    for (size_t i = 0; i < kFrames; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const auto noise = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / float(1 << 25);
        const auto phase = static_cast<int32_t>(i % period);
        const auto half = static_cast<int32_t>(period / 2);
        const int32_t tri = phase < half ? phase : static_cast<int32_t>(period) - phase;
        const auto triangle = static_cast<float>(2 * tri - half) / static_cast<float>(half) * 0.375f;
        out[i] = (noise + triangle) * gain;
    }
    return out;
}

// 64-bit FNV-1a over the bit patterns of the samples.
uint64_t hashBits(const std::vector<float>& samples) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const float s : samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

struct Setting {
    const char* name;
    std::vector<std::pair<uint64_t, float>> parameters;
    float inputGain;
};

const std::vector<Setting>& settings() {
    static const std::vector<Setting> all = {
        {"Defaults", {}, 1.0f},
        // A preset with strong feedback and a random LFO on the triangle-to-sine shape.
        {"FeedbackRandomLfo",
         {{kivo::kChorusDepth, 0.7f},
          {kivo::kChorusDelay, 0.4f},
          {kivo::kChorusFeedback, 0.85f},
          {kivo::kChorusCross, 0.8f},
          {kivo::kChorusPanning, 0.3f},
          {kivo::kChorusLFOFrequency, 0.6f},
          {kivo::kChorusLFORandom, 0.9f},
          {kivo::kChorusLFOType, 0.5f},
          {kivo::kChorusLFOStereo, 0.75f},
          {kivo::kChorusDryWet, 0.8f},
          {kivo::kFrequencySplitLP, 0.2f},
          {kivo::kFrequencySplitHP, 0.8f}},
         1.0f},
        // The limiter on a hot input: input gain up and a signal far above full scale.
        {"LimiterHotInput", {{kivo::kFinalLimiter, 1.0f}, {kivo::kVolumeIn, 2.0f}, {kivo::kChorusFeedback, 0.6f}}, 4.0f},
    };
    return all;
}

// Renders the whole signal through a fresh unit in blocks of `frames`; both channels of each
// block in turn.
uint64_t renderHash(const Setting& setting, AUAudioFrameCount frames) {
    // The chorus oscillator's step follows the rendering thread's last piece length: start from
    // a fresh thread's value, whatever ran on this thread before.
    SOUND_BUFFER_SIZE.store(4096, std::memory_order_relaxed);
    RenderHost host(instantiateUnit(), frames);
    host.input[0] = signal(0x2545f491u, 219, setting.inputGain);
    host.input[1] = signal(0x9e3779b9u, 331, setting.inputGain);
    printed([&] {
        for (const auto& [address, value] : setting.parameters) host.unit->setParameter(static_cast<int32_t>(address), value);
    });
    std::vector<float> out;
    out.reserve(2 * kFrames);
    printed([&] {
        for (size_t done = 0; done < kFrames; done += frames) {
            EXPECT_EQ(host.render(frames), noErr);
            for (uint32_t c = 0; c < 2; ++c) out.insert(out.end(), host.output.channel(c), host.output.channel(c) + frames);
        }
    });
    return hashBits(out);
}

struct Golden {
    size_t setting;
    AUAudioFrameCount frames;
    uint64_t hash;
};

class GoldenRender : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenRender, OutputBitsMatchTheirHash) {
    const Golden& g = GetParam();
    EXPECT_EQ(renderHash(settings()[g.setting], g.frames), g.hash)
        << settings()[g.setting].name << " at " << g.frames << "-frame blocks";
}

INSTANTIATE_TEST_SUITE_P(Unit, GoldenRender,
                         ::testing::Values(Golden{0, 512, 0x7503f7a4943c23e7ull},
                                           Golden{1, 512, 0x1b10a1ae669b93d5ull},
                                           Golden{2, 512, 0xb65f7664ff64b30dull},
                                           Golden{0, 64, 0x61a063e4dbdcec98ull},
                                           Golden{1, 64, 0xfcd6a1c6ade7b74cull},
                                           Golden{2, 64, 0x10b43daa4ecaf46eull},
                                           Golden{0, 4096, 0x81ad69b42082b7f6ull},
                                           Golden{1, 4096, 0x87da337dab088d35ull},
                                           Golden{2, 4096, 0xb5ab3a1c261cf92full}),
                         [](const auto& info) {
                             return std::string(settings()[info.param.setting].name) + "_" +
                                    std::to_string(info.param.frames);
                         });

}  // namespace
