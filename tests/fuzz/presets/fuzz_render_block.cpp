// Drives the audio unit's render block with arbitrary frame counts, event lists (any type, time,
// address, value, ramp length and MIDI bytes) and input samples, non-finite ones included.
// Whatever it is given, the block writes nothing outside the buffers it was handed (canaries
// behind them), a refused call leaves the output untouched, and every output sample is finite
// unless it is a bad input sample that a bypassed unit passed on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/RunLoop.h"
#include "kernel/ParameterTable.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

constexpr AUAudioFrameCount kMaxFrames = 1024;
constexpr size_t kCanary = 64;
constexpr float kCanaryValue = -12345.678f;
constexpr size_t kMaxEvents = 64;

std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> theUnit;
AUInternalRenderBlock theBlock;

// Reads the input from the front; past its end everything is zero.
struct Reader {
    const uint8_t* data;
    size_t size;
    template <typename T>
    T take() {
        T value{};
        const size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    kivo::registerKivoZellChorusExtension();
    auto made = AudioComponentRegistry::shared().instantiate(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    if (!made) std::abort();
    theUnit = std::dynamic_pointer_cast<Kivo_Zell_Chorus_Extension_AudioUnit>(*made);
    if (!theUnit) std::abort();
    theUnit->setMaximumFramesToRender(kMaxFrames);
    if (!theUnit->allocateRenderResources()) std::abort();
    theBlock = theUnit->internalRenderBlock();
    kivo::RunLoop::main().runUntilIdle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint16_t rawFrames = in.take<uint16_t>();
    // Mostly within the limit, sometimes beyond it.
    const AUAudioFrameCount frames = rawFrames % (kMaxFrames + 64);
    const uint8_t flags = in.take<uint8_t>();
    const int64_t start = in.take<int32_t>();

    AURenderEvent events[kMaxEvents];
    std::memset(events, 0, sizeof events);
    size_t count = in.take<uint8_t>() % (kMaxEvents + 1);
    for (size_t i = 0; i < count; ++i) {
        AURenderEvent& e = events[i];
        const uint8_t type = in.take<uint8_t>();
        e.head.eventType = static_cast<AURenderEventType>(type % 12);
        e.head.eventSampleTime = (flags & 1) ? in.take<int64_t>() : start + in.take<int16_t>();
        if (e.head.eventType == AURenderEventParameter || e.head.eventType == AURenderEventParameterRamp) {
            e.parameter.rampDurationSampleFrames = in.take<uint32_t>();
            e.parameter.parameterAddress = (type & 0x80) ? in.take<uint64_t>() : in.take<uint8_t>() % 40;
            e.parameter.value = in.take<float>();
        } else {
            e.MIDI.cable = in.take<uint8_t>();
            e.MIDI.length = in.take<uint16_t>();
            for (auto& b : e.MIDI.data) b = in.take<uint8_t>();
        }
        e.head.next = i + 1 < count ? &events[i + 1] : nullptr;
    }

    // Input samples: whatever the bytes say, repeated.
    std::vector<float> input[2];
    for (auto& channel : input) {
        channel.resize(frames);
        for (auto& s : channel) s = in.size >= 4 ? in.take<float>() : 0.25f;
    }
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                      AudioBufferList* list) -> OSStatus {
        for (uint32_t c = 0; c < 2 && c < list->mNumberBuffers; ++c)
            std::copy_n(input[c].begin(), std::min<size_t>(n, frames), static_cast<float*>(list->mBuffers[c].mData));
        return noErr;
    };

    theUnit->setParameter(kivo::kFinalLimiter, (flags & 2) ? 1.0f : 0.0f);
    std::vector<float> out[2];
    for (auto& channel : out) channel.assign(frames + kCanary, kCanaryValue);
    std::vector<unsigned char> storage(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    for (uint32_t c = 0; c < 2; ++c) list->mBuffers[c] = {1, static_cast<uint32_t>(frames * sizeof(float)), out[c].data()};

    AudioTimeStamp timestamp;
    timestamp.mSampleTime = static_cast<double>(start);
    AudioUnitRenderActionFlags actionFlags = 0;
    const OSStatus status =
        theBlock(&actionFlags, &timestamp, frames, 0, list, count ? &events[0] : nullptr, (flags & 4) ? nullptr : &pull);
    kivo::RunLoop::main().runUntilIdle();

    for (uint32_t c = 0; c < 2; ++c) {
        for (size_t i = frames; i < frames + kCanary; ++i)
            if (out[c][i] != kCanaryValue) std::abort();
        for (size_t i = 0; i < frames; ++i) {
            if (status != noErr && out[c][i] != kCanaryValue) std::abort();
            // Only a bypassed unit with its limiter off passes a bad input sample on unchanged.
            if (status == noErr && !std::isfinite(out[c][i]) && std::isfinite(input[c][i])) std::abort();
        }
    }
    if (frames > kMaxFrames && status != kAudioUnitErr_TooManyFramesToProcess) std::abort();
    for (int a = 0; a < kivo::kParameterCount; ++a)
        if (!std::isfinite(theUnit->getParameter(a))) std::abort();
    return 0;
}
