// Base of the kernel: walks the host's render-event list, cuts the block at event times and
// leaves the signal work to the derived kernel.
#pragma once

#include "AudioToolbox/AudioToolbox.h"

class DSPKernel {
public:
    virtual void process2(AUAudioFrameCount frameCount, AUAudioFrameCount bufferOffset);
    virtual void process(AUAudioFrameCount frameCount, AUAudioFrameCount bufferOffset);
    virtual void setParameterAutomated(AUParameterAddress address, AUValue value, AUEventSampleTime sampleTime);
    virtual void handleMIDIEvent(const AUMIDIEvent& event);
    // Whether the event must cut the block at its time: false for events that leave every value
    // the signal work reads as it is (those are applied as soon as they are next in line).
    virtual bool eventSplitsBlock(const AURenderEvent& event) const;

    // [render thread] Renders frameCount frames, applying each event at its sample time.
    // Events at or beyond the block's end are applied after its last frame.
    void processWithEvents(const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
                           const AURenderEvent* events, const AUMIDIOutputEventBlock* midiOutBlock);
    void performAllSimultaneousEvents(AUEventSampleTime now, const AURenderEvent*& event);
    void handleOneEvent(const AURenderEvent* event);

protected:
    DSPKernel() = default;
    ~DSPKernel() = default;

    // The host's MIDI output block for the current render call (owned by the adapter).
    const AUMIDIOutputEventBlock* midiOut = nullptr;
};
