/*
 * Measures the per-frame cost of one three-band split followed by one mix on a fixed stereo noise
 * block, at 64, 512 and 4096 frames.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "engine/DSP/BandSplitFilter3.h"

// One split and one mix of a stereo noise block at the default crossovers.
static void BM_SplitterSplitMix(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    // Seeds 1 and 2 give the two channels different noise, generated once outside the timed loop.
    const std::vector<float> left = kivo::bench::noise(frames, 1, 1.0f), right = kivo::bench::noise(frames, 2, 1.0f);
    std::vector<float> outL(frames), outR(frames);
    auto splitter = std::make_unique<BandSplitFilter3>();
    for (auto _ : state) {
        splitter->split(left.data(), right.data(), frames);
        splitter->mix(outL.data(), outR.data(), frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    // Items are frames, so the reported rate is stereo frames per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_SplitterSplitMix)->Arg(64)->Arg(512)->Arg(4096);
