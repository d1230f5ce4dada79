/*
 * Rebuilds one render-event list: sortEvents() frees the previous result, copies each kept MIDI
 * view with its time shifted, stably sorts the copies by time and hands them to the result holder.
 */
#include "MIDISequences/AUMIDIEventListSorter.h"

#include <algorithm>

#include "Common/MIDIConstants.h"

AURenderEvent* AUMIDIEventListSorter::sortEvents(const AURenderEvent* event, std::int64_t offset) {
    deallocateRealtimeEventListHead();

    std::vector<AUMIDIEvent> kept;
    for (; event != nullptr; event = event->head.next) {
        const AUMIDIEvent& midi = event->MIDI;
        const std::uint8_t status = midi.data[0];
        // The status test runs before the type test, on the MIDI view of every event.
        if (status < STATUS_NOTEOFF || status >= STATUS_SYSEX) continue;
        if (filters(status & 0x0F)) continue;
        const AURenderEventType type = event->head.eventType;
        if (type != AURenderEventMIDI && type != AURenderEventMIDISysEx) continue;
        AUMIDIEvent copy = midi;
        copy.eventSampleTime = RealtimeEventListResult::shifted(midi.eventSampleTime, offset);
        kept.push_back(copy);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const AUMIDIEvent& a, const AUMIDIEvent& b) {
        return a.eventSampleTime < b.eventSampleTime;
    });
    return result.build(kept);
}

void AUMIDIEventListSorter::deallocateRealtimeEventListHead() { result.release(); }
