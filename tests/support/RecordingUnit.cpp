/*
 * A test audio unit that records the MIDI events handed to its render block and writes silence to
 * every output buffer. make builds it through the private constructor and initialises it with a
 * fixed component description; the constructor gives it one 48 kHz stereo input bus and one output
 * bus and reserves room in received.
 */
#include "support/RecordingUnit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AVFoundation/AVAudioFormat.h"
#include "AudioToolbox/AUAudioUnitBusArray.h"
#include "AudioToolbox/AudioComponent.h"

namespace kivo::test {

std::shared_ptr<RecordingUnit> RecordingUnit::make() {
    std::shared_ptr<RecordingUnit> unit(new RecordingUnit());
    EXPECT_TRUE(unit->initWithComponentDescription({fourCC("aufx"), fourCC("rEcU"), fourCC("tEST"), 0, 0}));
    return unit;
}

AUInternalRenderBlock RecordingUnit::internalRenderBlock() {
    return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                  AudioBufferList* output, const AURenderEvent* events, const AURenderPullInputBlock*) -> OSStatus {
        for (; events; events = events->head.next) {
            const AUMIDIEvent& midi = events->MIDI;
            // Records only while reserved room is left, so the render block never reallocates;
            // events beyond the capacity reserved in the constructor (at least 256) are dropped,
            // and every event is read as MIDI whatever its type.
            if (received.size() < received.capacity())
                received.push_back({midi.eventSampleTime, midi.length, {midi.data[0], midi.data[1], midi.data[2]}});
        }
        for (uint32_t b = 0; b < output->mNumberBuffers; ++b)
            if (output->mBuffers[b].mData) std::fill_n(static_cast<float*>(output->mBuffers[b].mData), frames, 0.0f);
        return noErr;
    };
}

RecordingUnit::RecordingUnit() {
    received.reserve(256);
    auto bus = [] { return std::make_shared<AUAudioUnitBus>(AVAudioFormat::standardFormat(48000.0, 2)); };
    setBusArrays(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Input,
                                                       std::vector<std::shared_ptr<AUAudioUnitBus>>{bus()}),
                 std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Output,
                                                       std::vector<std::shared_ptr<AUAudioUnitBus>>{bus()}));
}

}  // namespace kivo::test
