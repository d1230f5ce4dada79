// Cost per stereo frame of the engine's effects run through the effect manager as the kernel
// runs it: insertion mode, 512-frame blocks of 48 kHz stereo noise, denormal noise and flushing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchSupport.h"
#include "engine/DSP/ScopedFlushDenormals.h"
#include "engine/Effects/EQ.h"
#include "engine/Effects/EffectManager.h"
#include "engine/EngineGlobals.h"

namespace {

using kivo::bench::noise;

constexpr int kFrames = 512;

// Settings a benchmark adds to an effect's preset.
void configure(EffectManager& m) {
    if (m.getEffect() == 7) {
        // Eight one-section peak bands spread over the spectrum.
        for (int band = 0; band < EQ::kBands; ++band) {
            const unsigned char fields[5] = {7, static_cast<unsigned char>(8 + 16 * band), 90, 70, 0};
            for (int field = 0; field < 5; ++field) m.setParameterChar(EQ::bandParameter(band, field), fields[field]);
        }
    }
}

// The manager, engine globals and denormal-kill buffer of one benchmark.
struct Engine {
    Engine(int effect, int preset) {
        kivo::acquireDenormalKillBuffer();
        SAMPLE_RATE = 48000;
        SOUND_BUFFER_SIZE = kFrames;
        manager.changeEffect(effect);
        manager.changePreset(static_cast<unsigned char>(preset));
        configure(manager);
    }
    ~Engine() { kivo::releaseDenormalKillBuffer(); }
    void render(const std::vector<float>& inL, const std::vector<float>& inR) {
        std::copy(inL.begin(), inL.end(), left.begin());
        std::copy(inR.begin(), inR.end(), right.begin());
        const kivo::ScopedFlushDenormals flushDenormals;
        SOUND_BUFFER_SIZE.store(kFrames, std::memory_order_relaxed);
        manager.process(left.data(), right.data());
    }
    EffectManager manager{0, 1};
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
};

// /<effect number>/<preset>
void BM_EngineEffect(benchmark::State& state) {
    Engine engine(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto inL = noise(kFrames * 16, 1), inR = noise(kFrames * 16, 2);
    std::vector<float> blockL(kFrames), blockR(kFrames);
    int block = 0;
    for (auto _ : state) {
        // Sixteen different noise blocks, so that level-driven filters keep moving.
        std::copy_n(inL.begin() + block * kFrames, kFrames, blockL.begin());
        std::copy_n(inR.begin() + block * kFrames, kFrames, blockR.begin());
        engine.render(blockL, blockR);
        benchmark::ClobberMemory();
        block = (block + 1) % 16;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_EngineEffect)
    ->ArgNames({"", ""})
    ->Args({1, 0})
    ->Args({1, 12})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 4})
    ->Args({5, 0})
    ->Args({6, 0})
    ->Args({6, 2})
    ->Args({7, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({8, 3});

// Silence after a second of loud input: the cost per block after ten seconds of silence must
// match the cost with noise (no denormal slowdown in decaying filter states, reverb or echo tails).
void BM_EngineEffectSilenceAfterLoud(benchmark::State& state) {
    Engine engine(static_cast<int>(state.range(0)), 0);
    const std::vector<float> silence(kFrames, 0.0f);
    for (int b = 0; b < 48000 / kFrames; ++b) {
        auto l = noise(kFrames, 100 + b, 1.0f), r = noise(kFrames, 200 + b, 1.0f);
        engine.render(l, r);
    }
    for (int b = 0; b < 10 * 48000 / kFrames; ++b) engine.render(silence, silence);
    for (auto _ : state) {
        engine.render(silence, silence);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_EngineEffectSilenceAfterLoud)->Arg(1)->Arg(2)->Arg(8);

}  // namespace
