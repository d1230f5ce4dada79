/*
 * Merges two render-event lists. collect() walks one list on a local copy of each event's three
 * data bytes. It sets system messages aside in specialEvents and runs channel messages through the
 * channel filter, the note split and the velocity map into owned records. mixEvents() frees the
 * old result, collects the first list and then the second, stably sorts the records by shifted
 * time and passes their headers to the result holder.
 */
#include "MIDISequences/AUMIDIEventListMixer.h"

#include <algorithm>

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"

namespace {

constexpr std::size_t NOTES = 128;

// The host's record holds three data bytes; a longer `length` says that more follow it in the
// host's memory, which an owned copy must not read.
std::uint32_t heldBytes(const AUMIDIEvent& midi) { return std::min<std::uint32_t>(midi.length, sizeof midi.data); }

bool passesMutedChannel(std::uint8_t kind, std::uint8_t controller) {
    return kind == STATUS_CONTROLLER && (controller == CONTROLLER_NOTES_OFF || controller == CONTROLLER_SOUNDS_OFF ||
                                         controller == CONTROLLER_RESET_CONTROLLERS);
}

}  // namespace

AUMIDIEventListMixer::AUMIDIEventListMixer() : velocities_(NOTES, 0), notes_(NOTES, 0) { reset(); }

void AUMIDIEventListMixer::reset() {
    ChannelFilter::reset();
    if (velocities_.size() < NOTES) velocities_.resize(NOTES);
    for (std::size_t v = 0; v < NOTES; ++v) velocities_[v] = static_cast<std::uint8_t>(v);
    velocities_[0] = 1;
    // Swapping with an empty vector frees the old note list's storage, so a list that users grew
    // keeps no extra capacity.
    std::vector<std::uint8_t>().swap(notes_);
    for (std::size_t n = 0; n < NOTES; ++n) notes_.push_back(static_cast<std::uint8_t>(n));
}

void AUMIDIEventListMixer::makeNoteFilter(std::int64_t channels, std::int64_t index) {
    std::vector<std::uint8_t>().swap(notes_);
    if (channels < 1) return;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(NOTES); ++i) {
        // With channels 4 and index 2 the list is 2, 6, ..., 126. The stride counts from i, not
        // from the note, so index -3 skips the negative candidates and starts at 1.
        if (index > 127 - i) break;  // i + index > 127, without overflowing
        const std::int64_t note = i + index;
        if (i % channels == 0 && note >= 0) notes_.push_back(static_cast<std::uint8_t>(note));
    }
}

void AUMIDIEventListMixer::collect(const AURenderEvent* event, std::int64_t offset, bool noteSplit, bool first,
                                   std::vector<std::unique_ptr<AUMIDIEventEx>>& working) {
    for (; event != nullptr; event = event->head.next) {
        const AUMIDIEvent& midi = event->MIDI;
        // A local copy, so the velocity mapping never writes into the host's event.
        std::uint8_t data[3] = {midi.data[0], midi.data[1], midi.data[2]};
        const std::uint8_t status = data[0];
        if (status < STATUS_NOTEOFF) continue;
        // System messages are kept whatever their type or channel, with their unshifted time.
        if (status >= STATUS_SYSEX) {
            specialEvents_.push_back(
                std::make_shared<AUMIDIEventEx>(midi.eventType, data, heldBytes(midi), midi.eventSampleTime));
            continue;
        }
        const std::uint8_t channel = status & 0x0F;
        const std::uint8_t kind = status & 0xF0;
        // A filtered channel drops the event, except for the first list's three pass-through
        // controllers.
        if (filters(channel) && !(first && passesMutedChannel(kind, data[1]))) continue;
        if (noteSplit && (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) &&
            std::find(notes_.begin(), notes_.end(), data[1]) == notes_.end())
            continue;
        // Velocity 0 and velocities past the map's end keep their value.
        if (kind == STATUS_NOTEON && data[2] >= 1 && data[2] <= 127 && data[2] < velocities_.size()) {
            data[2] = velocities_[data[2]];
            if (data[2] == 0 && first) debugprint("AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!");
        }
        const AURenderEventType type = midi.eventType;
        // The type is checked only after the system-message branch, so system messages of any type
        // still reach specialEvents.
        if (type != AURenderEventMIDI && type != AURenderEventMIDISysEx) continue;
        working.push_back(std::make_unique<AUMIDIEventEx>(type, data, heldBytes(midi),
                                                          RealtimeEventListResult::shifted(midi.eventSampleTime, offset)));
    }
}

AURenderEvent* AUMIDIEventListMixer::mixEvents(const AURenderEvent* ev1, const AURenderEvent* ev2,
                                               std::int64_t offset1, std::int64_t offset2, bool noteSplit) {
    // The old result is freed first, so its pointers are invalid even when this call returns null.
    deallocateRealtimeEventListHead();

    std::vector<std::unique_ptr<AUMIDIEventEx>> working;
    collect(ev1, offset1, noteSplit, true, working);
    collect(ev2, offset2, noteSplit, false, working);
    if (working.empty()) return nullptr;

    // Stable, so at equal times first-list events stay ahead of second-list ones and each list
    // keeps its own order.
    std::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) {
        return a->pEvent()->eventSampleTime < b->pEvent()->eventSampleTime;
    });
    std::vector<AUMIDIEvent> sorted;
    sorted.reserve(working.size());
    for (const auto& record : working) sorted.push_back(record->event());
    return result.build(sorted);
}

void AUMIDIEventListMixer::deallocateRealtimeEventListHead() { result.release(); }
