// Builds linked render-event lists and stereo buffer lists for render tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"

namespace kivo::test {

class RenderEventList {
public:
    RenderEventList& parameter(AUEventSampleTime time, AUParameterAddress address, AUValue value);
    RenderEventList& ramp(AUEventSampleTime time, AUParameterAddress address, AUValue value, AUAudioFrameCount duration);
    RenderEventList& midi(AUEventSampleTime time, std::initializer_list<uint8_t> bytes, uint8_t cable = 0);
    RenderEventList& sysex(AUEventSampleTime time, std::initializer_list<uint8_t> bytes);
    RenderEventList& other(AUEventSampleTime time, uint8_t type);

    // Head of the list, linked in the order the events were added; null when empty.
    const AURenderEvent* head();

private:
    AURenderEvent& add();
    std::vector<std::unique_ptr<AURenderEvent>> events_;
};

// Every record of a linked render-event list, first to last.
std::vector<const AURenderEvent*> records(const AURenderEvent* head);
// Byte copies of every record of a list, links included: compare before and after a call that
// must only read the list.
std::vector<AURenderEvent> snapshot(const AURenderEvent* head);
// True when two snapshots hold the same records byte for byte.
bool sameRecords(const std::vector<AURenderEvent>& a, const std::vector<AURenderEvent>& b);

// Deinterleaved float channels with a buffer list that points at them.
class BufferListOwner {
public:
    BufferListOwner(uint32_t channels, uint32_t frames);
    AudioBufferList* list() { return list_.get(); }
    float* channel(uint32_t c) { return samples_[c].data(); }
    std::vector<float>& samples(uint32_t c) { return samples_[c]; }
    // Points the list back at the owned memory with full byte sizes.
    void restore();
    uint32_t frames() const { return frames_; }

private:
    struct Free {
        void operator()(AudioBufferList* p) const;
    };
    uint32_t frames_;
    std::vector<std::vector<float>> samples_;
    std::unique_ptr<AudioBufferList, Free> list_;
};

// Deterministic white noise in [-amplitude, amplitude).
std::vector<float> noise(std::size_t n, uint32_t seed, float amplitude = 0.5f);

}  // namespace kivo::test
