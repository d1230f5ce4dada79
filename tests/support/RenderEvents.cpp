/*
 * Builds render-event lists for tests: each builder call appends a zeroed heap record and fills in
 * one kind of event, and head() links the records into the singly linked list a render block
 * walks. records and snapshot walk such a list; snapshot copies bytes, so sameRecords can show
 * that a call left a list unchanged. BufferListOwner owns per-channel float storage plus a
 * calloc'd AudioBufferList pointing into it.
 */
#include "support/RenderEvents.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace kivo::test {

AURenderEvent& RenderEventList::add() {
    // Each record has its own allocation, so pointers from head() stay valid as more events are
    // added; the memset zeroes unused fields and padding, which sameRecords compares too.
    events_.push_back(std::make_unique<AURenderEvent>());
    std::memset(events_.back().get(), 0, sizeof(AURenderEvent));
    return *events_.back();
}

RenderEventList& RenderEventList::parameter(AUEventSampleTime time, AUParameterAddress address, AUValue value) {
    AURenderEvent& e = add();
    e.parameter.eventSampleTime = time;
    e.parameter.eventType = AURenderEventParameter;
    e.parameter.parameterAddress = address;
    e.parameter.value = value;
    return *this;
}

RenderEventList& RenderEventList::ramp(AUEventSampleTime time, AUParameterAddress address, AUValue value,
                                       AUAudioFrameCount duration) {
    parameter(time, address, value);
    events_.back()->parameter.eventType = AURenderEventParameterRamp;
    events_.back()->parameter.rampDurationSampleFrames = duration;
    return *this;
}

RenderEventList& RenderEventList::midi(AUEventSampleTime time, std::initializer_list<uint8_t> bytes, uint8_t cable) {
    AURenderEvent& e = add();
    e.MIDI.eventSampleTime = time;
    e.MIDI.eventType = AURenderEventMIDI;
    e.MIDI.cable = cable;
    // length keeps the full byte count while only the bytes that fit in data are stored, so a
    // longer message keeps its real length and loses the rest.
    e.MIDI.length = static_cast<uint16_t>(bytes.size());
    std::size_t i = 0;
    for (uint8_t b : bytes) {
        if (i < sizeof(e.MIDI.data)) e.MIDI.data[i] = b;
        ++i;
    }
    return *this;
}

RenderEventList& RenderEventList::sysex(AUEventSampleTime time, std::initializer_list<uint8_t> bytes) {
    midi(time, bytes);
    events_.back()->MIDI.eventType = AURenderEventMIDISysEx;
    return *this;
}

RenderEventList& RenderEventList::other(AUEventSampleTime time, uint8_t type) {
    AURenderEvent& e = add();
    e.head.eventSampleTime = time;
    e.head.eventType = static_cast<AURenderEventType>(type);
    return *this;
}

const AURenderEvent* RenderEventList::head() {
    for (std::size_t i = 0; i < events_.size(); ++i) {
        // Relinks on every call, so events added after an earlier head() are reached too; the last
        // record's next is null.
        events_[i]->head.next = i + 1 < events_.size() ? events_[i + 1].get() : nullptr;
    }
    return events_.empty() ? nullptr : events_.front().get();
}

std::vector<const AURenderEvent*> records(const AURenderEvent* head) {
    std::vector<const AURenderEvent*> out;
    for (; head != nullptr; head = head->head.next) out.push_back(head);
    return out;
}

std::vector<AURenderEvent> snapshot(const AURenderEvent* head) {
    std::vector<AURenderEvent> copy;
    for (; head != nullptr; head = head->head.next) copy.push_back(*head);
    return copy;
}

bool sameRecords(const std::vector<AURenderEvent>& a, const std::vector<AURenderEvent>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(AURenderEvent)) == 0);
}

void BufferListOwner::Free::operator()(AudioBufferList* p) const { std::free(p); }

BufferListOwner::BufferListOwner(uint32_t channels, uint32_t frames)
    : frames_(frames), samples_(channels, std::vector<float>(frames, 0.0f)),
      list_(static_cast<AudioBufferList*>(std::calloc(1, AudioBufferListSize(channels)))) {
    list_->mNumberBuffers = channels;
    restore();
}

void BufferListOwner::restore() {
    for (uint32_t c = 0; c < list_->mNumberBuffers; ++c) {
        // Each buffer is one channel of frames floats: 2 channels of 512 frames give an
        // mDataByteSize of 2048 each.
        list_->mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(frames_ * sizeof(float)), samples_[c].data()};
    }
}

std::vector<float> noise(std::size_t n, uint32_t seed, float amplitude) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    // The generator is seeded from seed, so within one build the same seed, n and amplitude give
    // the same samples on every run.
    for (auto& x : v) x = dist(gen);
    return v;
}

}  // namespace kivo::test
