/*
 * Measures the per-block cost of each spectral processor by passing a sliding 512-sample window of
 * precomputed noise to a callback. runBlocks owns the input, the timed loop and the item count;
 * the other helpers build one processor outside the timing and wrap its process call. The lambda
 * assigned to `registered` registers every benchmark during static initialisation, under names
 * that begin with BM_Spectral/. Only the cross-modulator reads the second block; the other
 * processors ignore it.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "engine/Spectral/ChromaticPitch.h"
#include "engine/Spectral/CrossModulator.h"
#include "engine/Spectral/PitchShifter.h"
#include "engine/Spectral/SuperSpectro.h"

// The spectral processors at frame 4096, overlap 4 and 48 kHz on 512-sample blocks of noise;
// items are samples.
namespace {

// All processors share one frame size, overlap and rate, so their results can be compared
// directly.
constexpr int32_t kFrame = 4096, kOverlap = 4, kBlock = 512;
constexpr float kRate = 48000.0f;

void runBlocks(benchmark::State& state, const std::function<void(float*, float*)>& process) {
    // Each source holds 48 blocks, 24576 samples; the second source differs from the first only in
    // its second argument.
    const std::vector<float> source = kivo::bench::noise(48 * kBlock, 27), second = kivo::bench::noise(48 * kBlock, 28);
    std::vector<float> block(kBlock), other(kBlock);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(block.data(), source.data() + at, kBlock * sizeof(float));
        std::memcpy(other.data(), second.data() + at, kBlock * sizeof(float));
        process(block.data(), other.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(other.data());
        benchmark::ClobberMemory();
        // Because the source length is a multiple of kBlock, the offset wraps from 24064 back to 0
        // and the window never runs past the end.
        at = (at + kBlock) % source.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

// The factory runs once before the timed loop, and the processor lives until the benchmark
// returns.
template <typename Make>
void spectral(benchmark::State& state, Make make) {
    auto p = make();
    runBlocks(state, [&](float* block, float*) { p->process(block, kBlock); });
}

void analyser(benchmark::State& state, bool sorting) {
    auto a = std::make_unique<SPECTRO::Analyzer>(kFrame, kOverlap, kRate);
    a->setUpdateRate(0);  // every hop, the most a caller can ask
    a->setChromatic(sorting);
    runBlocks(state, [&](float* block, float*) { a->process(block, kBlock); });
}

void crossmod(benchmark::State& state) {
    auto c = std::make_unique<SPECTRO::CrossModulator>(kFrame, kOverlap, kRate);
    runBlocks(state, [&](float* first, float* second) { c->process(first, second, kBlock); });
}

// RegisterBenchmark forwards the extra arguments to the function, so each call here fixes a
// processor or flag; the bool only forces this lambda to run at static initialisation.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_Spectral/analyser", analyser, false);
    benchmark::RegisterBenchmark("BM_Spectral/analyser-sorting", analyser, true);
    // Every factory returns a FFTBase pointer through one std::function type, so a single
    // instantiation of spectral serves all four processors.
    benchmark::RegisterBenchmark("BM_Spectral/pitch", spectral<std::function<std::unique_ptr<SPECTRO::FFTBase>()>>,
                                 [] {
                                     auto p = std::make_unique<SPECTRO::PitchShifter>(kFrame, kOverlap, kRate);
                                     p->shiftGlide.setInitialValue(1.5f);
                                     p->setShift(1.5f);
                                     return std::unique_ptr<SPECTRO::FFTBase>(std::move(p));
                                 });
    benchmark::RegisterBenchmark("BM_Spectral/chromatic", spectral<std::function<std::unique_ptr<SPECTRO::FFTBase>()>>,
                                 [] {
                                     auto f = std::make_unique<SPECTRO::ChromaticFilter>(kFrame, kOverlap, kRate);
                                     f->setChromaticFilterRange(48, 72, 0.0f);
                                     return std::unique_ptr<SPECTRO::FFTBase>(std::move(f));
                                 });
    benchmark::RegisterBenchmark("BM_Spectral/chromatic-pitch",
                                 spectral<std::function<std::unique_ptr<SPECTRO::FFTBase>()>>, [] {
                                     auto p = std::make_unique<SPECTRO::ChromaticPitch>(kFrame, kOverlap, kRate);
                                     p->setMode(0);
                                     return std::unique_ptr<SPECTRO::FFTBase>(std::move(p));
                                 });
    benchmark::RegisterBenchmark("BM_Spectral/crossmod", crossmod);
    benchmark::RegisterBenchmark("BM_Spectral/wavelet", spectral<std::function<std::unique_ptr<SPECTRO::FFTBase>()>>,
                                 [] {
                                     return std::unique_ptr<SPECTRO::FFTBase>(
                                         std::make_unique<SPECTRO::SuperSpectro>(kFrame, kOverlap, kRate));
                                 });
    return true;
}();

}  // namespace
