#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/DSP/BandSplitFilter3.h"

// One split and one mix of a stereo noise block at the default crossovers.
static void BM_SplitterSplitMix(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> left(frames), right(frames), outL(frames), outR(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = dist(rng);
        right[i] = dist(rng);
    }
    auto splitter = std::make_unique<BandSplitFilter3>();
    for (auto _ : state) {
        splitter->split(left.data(), right.data(), frames);
        splitter->mix(outL.data(), outR.data(), frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_SplitterSplitMix)->Arg(64)->Arg(512)->Arg(4096);
