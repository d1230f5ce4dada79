// Cost per stereo frame of the render path: the kernel alone and the adapter's render call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "Dispatch/RealtimeLog.h"
#include "Dispatch/RenderThread.h"
#include "kernel/Kivo_Zell_Chorus_ExtensionDSPKernelAdapter.h"
#include "kernel/ParameterTable.h"

namespace {

using kivo::bench::noise;
using kivo::bench::StereoList;

// Builds an adapter that renders up to `frames` per call: every parameter in kParameters set to
// its default, the queued log lines discarded, and render resources allocated.
std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> makeAdapter(uint32_t frames) {
    auto adapter = Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::create();
    {
        // The parameter lines are queued and thrown away rather than printed.
        kivo::RenderThreadScope quiet;
        for (const auto& p : kivo::kParameters) adapter->setParameterEx(static_cast<int32_t>(p.address), p.defaultValue);
    }
    // Draining into /dev/null throws away the lines queued above; if the open fails, they stay
    // queued.
    if (std::FILE* null = std::fopen("/dev/null", "w")) {
        kivo::RealtimeLog::drain(null);
        std::fclose(null);
    }
    // The maximum frame count is set before resources are allocated, and every render call below
    // uses exactly that count.
    adapter->setMaximumFramesToRender(frames);
    adapter->allocateRenderResources();
    return adapter;
}

void BM_AdapterRender(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    auto adapter = makeAdapter(frames);
    const auto inL = noise(frames, 1), inR = noise(frames, 2);
    // The pull block copies the same noise into both input buffers on every call, n floats per
    // channel.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n,
                                      NSInteger, AudioBufferList* list) -> OSStatus {
        std::memcpy(list->mBuffers[0].mData, inL.data(), n * sizeof(float));
        std::memcpy(list->mBuffers[1].mData, inR.data(), n * sizeof(float));
        return noErr;
    };
    StereoList out(frames);
    AudioTimeStamp ts;
    for (auto _ : state) {
        AudioUnitRenderActionFlags flags = 0;
        benchmark::DoNotOptimize(adapter->render(&flags, &ts, frames, 0, out.list, nullptr, &pull));
        benchmark::ClobberMemory();
        // The sample time moves on by one block each iteration, so each render sees a later
        // timestamp.
        ts.mSampleTime += frames;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_AdapterRender)->Arg(64)->Arg(256)->Arg(512)->Arg(4096);

void BM_KernelRender(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    auto adapter = makeAdapter(frames);
    // This calls the kernel directly, skipping the adapter's render and the pull block, so
    // comparing it with BM_AdapterRender shows what the adapter adds.
    auto& kernel = adapter->kernel();
    StereoList in(frames), out(frames);
    in.left = noise(frames, 3);
    in.right = noise(frames, 4);
    // point() runs after the vectors are replaced, so the buffer list is set up from their current
    // storage.
    in.point();
    AudioTimeStamp ts;
    for (auto _ : state) {
        kernel.setBuffers(in.list, out.list, 0);
        kernel.processWithEvents(&ts, frames, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_KernelRender)->Arg(64)->Arg(256)->Arg(512)->Arg(4096);

// Silence after a second of loud input with the chorus's highest feedback: the cost per block
// after <seconds> of silence must match the cost right after the input stops (no denormal slowdown).
void BM_KernelRenderSilenceAfterLoud(benchmark::State& state) {
    constexpr uint32_t frames = 512;
    auto adapter = makeAdapter(frames);
    auto& kernel = adapter->kernel();
    {
        kivo::RenderThreadScope quiet;
        // The feedback change runs inside RenderThreadScope, so its log line is queued instead of
        // printed.
        kernel.setParameter(kivo::kChorusFeedback, 1.0f);
    }
    StereoList loud(frames), silent(frames), out(frames);
    // The silent buffers are zeroed explicitly rather than relying on what StereoList holds.
    std::fill(silent.left.begin(), silent.left.end(), 0.0f);
    std::fill(silent.right.begin(), silent.right.end(), 0.0f);
    AudioTimeStamp ts;
    const auto renderBlocks = [&](StereoList& in, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            kernel.setBuffers(in.list, out.list, 0);
            kernel.processWithEvents(&ts, frames, nullptr, nullptr);
        }
    };
    // 48000 / 512 gives 93 blocks, about 0.99 s of loud input at 48 kHz.
    for (int b = 0; b < 48000 / static_cast<int>(frames); ++b) {
        const auto l = noise(frames, 100 + b), r = noise(frames, 200 + b);
        for (uint32_t i = 0; i < frames; ++i) {
            // Doubling the noise makes the input loud enough to drive the feedback path hard.
            loud.left[i] = 2.0f * l[i];
            loud.right[i] = 2.0f * r[i];
        }
        renderBlocks(loud, 1);
    }
    // Argument 0 renders no blocks here, and argument 10 renders 10 × 48000 / 512 = 937 blocks
    // before timing starts.
    renderBlocks(silent, static_cast<int>(state.range(0)) * 48000 / static_cast<int>(frames));
    for (auto _ : state) {
        renderBlocks(silent, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
// A fixed 300 iterations over 5 repetitions, reported only as aggregates, keeps the 0 s and 10 s
// cases comparable.
BENCHMARK(BM_KernelRenderSilenceAfterLoud)->Arg(0)->Arg(10)->Iterations(300)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

