// Makes the effect's audio unit the way a host does (by component description) and helps read
// what it logs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/RunLoop.h"
#include "support/RenderEvents.h"
#include "support/TestHelpers.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace kivo::test {

// The unit's class name, which starts its log lines.
inline const std::string kClass = "Kivo_Zell_Chorus_Extension_AudioUnit";

using Unit = Kivo_Zell_Chorus_Extension_AudioUnit;

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Instantiates the unit through the registry; `output` receives everything it printed, the main
// queue drained.
inline std::shared_ptr<Unit> instantiateUnit(std::string* output = nullptr) {
    registerKivoZellChorusExtension();
    StdoutCapture capture;
    auto made = AudioComponentRegistry::shared().instantiate(Unit::kComponentDescription);
    RunLoop::main().runUntilIdle();
    const std::string text = capture.take();
    if (output) *output = text;
    if (!made) return nullptr;
    return std::dynamic_pointer_cast<Unit>(*made);
}

// Runs `step` and returns what it printed, the main queue drained.
template <typename Step>
std::string printed(Step&& step) {
    StdoutCapture capture;
    step();
    RunLoop::main().runUntilIdle();
    return capture.take();
}

// Sets the host's format on the unit's busses and allocates, quietly.
inline void allocateUnit(Unit& unit, double rate = 48000.0, AUAudioFrameCount maxFrames = 512) {
    printed([&] {
        ASSERT_TRUE((*unit.outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(rate, 2)));
        ASSERT_TRUE((*unit.inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(rate, 2)));
        unit.setMaximumFramesToRender(maxFrames);
        ASSERT_TRUE(unit.allocateRenderResources().has_value());
    });
}

// Drives a unit's render block as a host does: a pull block that hands out `input` from the
// current position, output buffers of the host's own, a running sample time.
struct RenderHost {
    explicit RenderHost(std::shared_ptr<Unit> u, AUAudioFrameCount maxFrames = 512, double rate = 48000.0)
        : unit(std::move(u)), output(2, maxFrames) {
        allocateUnit(*unit, rate, maxFrames);
        block = unit->internalRenderBlock();
        RunLoop::main().runUntilIdle();
        pull = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                      AudioBufferList* list) -> OSStatus {
            ++pulls;
            for (uint32_t c = 0; c < 2; ++c) {
                auto* samples = static_cast<float*>(list->mBuffers[c].mData);
                for (AUAudioFrameCount i = 0; i < n; ++i) samples[i] = input[c][(position + i) % input[c].size()];
            }
            return noErr;
        };
    }
    // One render call; advances the position and the sample time by `frames`.
    OSStatus render(AUAudioFrameCount frames, const AURenderEvent* events = nullptr, NSInteger bus = 0) {
        output.restore();
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = block(&flags, &timestamp, frames, bus, output.list(), events, &pull);
        position += frames;
        timestamp.mSampleTime += frames;
        return status;
    }

    std::shared_ptr<Unit> unit;
    AUInternalRenderBlock block;
    AURenderPullInputBlock pull;
    std::vector<float> input[2] = {noise(4096, 1), noise(4096, 2)};
    size_t position = 0;
    size_t pulls = 0;
    AudioTimeStamp timestamp;
    BufferListOwner output;
};

}  // namespace kivo::test
