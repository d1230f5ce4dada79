/*
 * Splits one render call into segments at the sample times of the host's events. processWithEvents
 * walks the linked event list, renders the frames before each event through the virtual process,
 * then applies the events due at that time through handleOneEvent, which sends parameter events to
 * setParameterAutomated and MIDI events to handleMIDIEvent. An event for which eventSplitsBlock is
 * false is applied as soon as it is next in line, without cutting the block. The base virtuals do
 * nothing, and by default every event splits.
 */
#include "kernel/dsp/DSPKernel.h"

#include <cmath>
#include <limits>

namespace {
// Sample time of a render call: truncated toward zero, saturated to the 64-bit range.
AUEventSampleTime toSampleTime(double t) {
    // Both bounds are 2^63 as a double, so the cast below only ever sees values inside the signed
    // 64-bit range.
    if (std::isnan(t)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<AUEventSampleTime>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<AUEventSampleTime>::min();
    return static_cast<AUEventSampleTime>(t);
}

// Frames from `now` to `eventTime`, 0 for late events, at most `limit`.
AUAudioFrameCount framesUntil(AUEventSampleTime eventTime, AUEventSampleTime now, AUAudioFrameCount limit) {
    AUEventSampleTime diff = 0;
    // On overflow the sign of the true difference is taken from the comparison: a far-future event
    // saturates and is then capped at limit, and a far-past one counts as late.
    if (__builtin_sub_overflow(eventTime, now, &diff)) diff = eventTime > now ? std::numeric_limits<AUEventSampleTime>::max() : 0;
    if (diff <= 0) return 0;
    // Example: eventTime 1100, now 1000, limit 156 gives 100; eventTime 1300 gives the limit, 156.
    return diff >= static_cast<AUEventSampleTime>(limit) ? limit : static_cast<AUAudioFrameCount>(diff);
}
}  // namespace

void DSPKernel::process2(AUAudioFrameCount, AUAudioFrameCount) {}
void DSPKernel::process(AUAudioFrameCount, AUAudioFrameCount) {}
void DSPKernel::setParameterAutomated(AUParameterAddress, AUValue, AUEventSampleTime) {}
void DSPKernel::handleMIDIEvent(const AUMIDIEvent&) {}
bool DSPKernel::eventSplitsBlock(const AURenderEvent&) const { return true; }

void DSPKernel::processWithEvents(const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
                                  const AURenderEvent* events, const AUMIDIOutputEventBlock* midiOutBlock) {
    // Kept for this call so that a derived handleMIDIEvent can reach the host's output block.
    midiOut = midiOutBlock;
    // Without a timestamp the block is taken to start at sample 0.
    AUEventSampleTime now = timestamp ? toSampleTime(timestamp->mSampleTime) : 0;
    AUAudioFrameCount framesRemaining = frameCount;
    const AURenderEvent* event = events;

    while (framesRemaining > 0) {
        while (event != nullptr && !eventSplitsBlock(*event)) {
            handleOneEvent(event);
            event = event->head.next;
        }
        if (event == nullptr) {
            // The second argument is the buffer offset: the frames already rendered in this call.
            process(framesRemaining, frameCount - framesRemaining);
            return;
        }
        // Example: now 1000, frameCount 256, event at 1100 renders 100 frames at offset 0, leaves
        // 156 and moves now to 1100.
        const AUAudioFrameCount segment = framesUntil(event->head.eventSampleTime, now, framesRemaining);
        if (segment > 0) {
            process(segment, frameCount - framesRemaining);
            framesRemaining -= segment;
            now += segment;
        }
        // When the segment used up the rest of the block for a later event, that event is still
        // applied here, after the last frame.
        performAllSimultaneousEvents(now, event);
    }
    // Whatever lies beyond the block's end takes effect after its last frame.
    while (event != nullptr) {
        handleOneEvent(event);
        event = event->head.next;
    }
}

void DSPKernel::performAllSimultaneousEvents(AUEventSampleTime now, const AURenderEvent*& event) {
    // The first event is handled whatever its time, so the caller must pass a non-null event.
    do {
        handleOneEvent(event);
        event = event->head.next;
    } while (event != nullptr && event->head.eventSampleTime <= now);
}

void DSPKernel::handleOneEvent(const AURenderEvent* event) {
    switch (event->head.eventType) {
        case AURenderEventParameter:
        case AURenderEventParameterRamp: {
            const AUParameterEvent& p = event->parameter;
            // A ramp is applied at once as its value; its duration is not passed on.
            setParameterAutomated(p.parameterAddress, p.value, p.eventSampleTime);
            break;
        }
        case AURenderEventMIDI:
        case AURenderEventMIDISysEx:
            handleMIDIEvent(event->MIDI);
            break;
        default:
            break;
    }
}
