// Cost per stereo frame of the audio unit's whole render block (kernel and output limiter), bare
// and with host automation and MIDI: one parameter event every 32 frames and one control change
// per block. The main queue, which the events feed, is drained outside the timed region.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "AVFoundation/AVAudioFormat.h"
#include "Dispatch/RunLoop.h"
#include "kernel/ParameterTable.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

// Sends standard output to /dev/null while alive: the unit logs every step of its set-up.
class Quiet {
public:
    // Flushing first sends output already buffered to the real standard output; saved_ keeps a
    // duplicate of the original descriptor for the destructor to put back.
    Quiet() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // Flushes what was written while muted into /dev/null before the original descriptor returns.
    ~Quiet() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

// Uniform noise in -0.5..0.5 from a fixed seed, so every run feeds the unit the same input.
std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

// Plays the host for one unit instance: the constructor sets it up, each render() call renders one
// block, and the destructor releases it.
struct UnitHost {
    explicit UnitHost(uint32_t frames) : left(noise(frames, 1)), right(noise(frames, 2)), outL(frames), outR(frames) {
        Quiet quiet;
        kivo::registerKivoZellChorusExtension();
        unit = *AudioComponentRegistry::shared().instantiate(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
        (*unit->outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(48000.0, 2));
        (*unit->inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(48000.0, 2));
        // The maximum is set before allocateRenderResources; every render() call later passes this
        // same frame count, so it is never exceeded.
        unit->setMaximumFramesToRender(frames);
        if (!unit->allocateRenderResources()) std::abort();
        block = unit->internalRenderBlock();
        // Runs the work the set-up posted to the main queue, so none of it is left for the timed
        // loop.
        kivo::RunLoop::main().runUntilIdle();
        // The input pull block copies the same noise into the two input buffers on every call, n
        // floats each.
        pull = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                      AudioBufferList* list) -> OSStatus {
            std::memcpy(list->mBuffers[0].mData, left.data(), n * sizeof(float));
            std::memcpy(list->mBuffers[1].mData, right.data(), n * sizeof(float));
            return noErr;
        };
        // listMemory holds AudioBufferListSize(2) bytes, room for two buffers; list views that
        // memory as an AudioBufferList.
        list = reinterpret_cast<AudioBufferList*>(listMemory.data());
    }
    ~UnitHost() {
        Quiet quiet;
        unit->deallocateRenderResources();
        kivo::RunLoop::main().runUntilIdle();
    }
    // Sets the list up afresh on every call: two buffers of one channel each, pointing at outL and
    // outR, with frames * 4 the byte size of that many float samples.
    OSStatus render(uint32_t frames, const AURenderEvent* events) {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = AudioBuffer{1, frames * 4, outL.data()};
        list->mBuffers[1] = AudioBuffer{1, frames * 4, outR.data()};
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = block(&flags, &timestamp, frames, 0, list, events, &pull);
        // Advancing the sample time makes successive blocks, and the event times derived from it,
        // follow on without gaps.
        timestamp.mSampleTime += frames;
        return status;
    }

    std::shared_ptr<AUAudioUnit> unit;
    AUInternalRenderBlock block;
    AURenderPullInputBlock pull;
    std::vector<float> left, right, outL, outR;
    std::vector<unsigned char> listMemory = std::vector<unsigned char>(AudioBufferListSize(2));
    AudioBufferList* list = nullptr;
    AudioTimeStamp timestamp;
};

// No event list: the baseline for BM_UnitRenderWithEvents.
void BM_UnitRender(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    UnitHost host(frames);
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.render(frames, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_UnitRender)->Arg(512);

void BM_UnitRenderWithEvents(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    UnitHost host(frames);
    // One control change (controller 15, bound to the chorus depth) and a parameter event every
    // 32 frames (the chorus mix), linked in time order.
    const uint32_t parameterEvents = frames / 32;
    // At 512 frames: 16 parameter events plus the control change make 17 entries.
    std::vector<AURenderEvent> events(parameterEvents + 1);
    // Zeroing clears every head.next, so the last entry ends the list.
    std::memset(events.data(), 0, events.size() * sizeof(AURenderEvent));
    events[0].MIDI.eventType = AURenderEventMIDI;
    events[0].MIDI.length = 3;
    // Status byte 0xB0 is a control change on MIDI channel 1; its value, data[2], is set per block
    // below.
    events[0].MIDI.data[0] = 0xB0;
    events[0].MIDI.data[1] = 15;
    for (uint32_t i = 1; i < events.size(); ++i) {
        events[i].parameter.eventType = AURenderEventParameter;
        events[i].parameter.parameterAddress = kivo::kChorusDryWet;
        // Values rise from 1/17 to 16/17 at 512 frames, so each event in a block sets a different
        // mix.
        events[i].parameter.value = static_cast<float>(i) / static_cast<float>(events.size());
    }
    for (size_t i = 0; i + 1 < events.size(); ++i) events[i].head.next = &events[i + 1];

    // The queues towards the main queue hold well over 32 blocks' worth.
    constexpr int64_t kDrainEvery = 32;
    int64_t sinceDrain = 0;
    for (auto _ : state) {
        const auto start = static_cast<AUEventSampleTime>(host.timestamp.mSampleTime);
        // Event times are absolute sample times rebased on each block's start: the control change
        // at the start, parameter events at offsets 0, 32, ..., 480 for 512 frames.
        events[0].MIDI.eventSampleTime = start;
        // The block index modulo 128 keeps the controller value in the 7-bit MIDI range and
        // differs from the previous block's.
        events[0].MIDI.data[2] = static_cast<uint8_t>(start / frames % 128);
        for (uint32_t i = 1; i < events.size(); ++i) events[i].head.eventSampleTime = start + 32 * (i - 1);
        benchmark::DoNotOptimize(host.render(frames, events.data()));
        benchmark::ClobberMemory();
        // Every 32 blocks the main queue is drained with timing paused, so the drain does not
        // count towards the per-frame cost.
        if (++sinceDrain == kDrainEvery) {
            state.PauseTiming();
            {
                Quiet quiet;
                kivo::RunLoop::main().runUntilIdle();
            }
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_UnitRenderWithEvents)->Arg(512);

}  // namespace
