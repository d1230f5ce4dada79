/*
 * Keeps copies of monitored events in inputList and the notes still sounding in runningNotes, with
 * one sustain flag per channel. Every read or change of these runs inside queue_.sync, so callers
 * wait their turn. After each change, publishCounts() mirrors both list sizes into atomics, which
 * lets getSize() and getRunningNotesCount() answer without the queue. Work that allocates runs
 * through guarded(), so an out-of-memory error sets a flag instead of leaving the queue.
 */
#include "MIDISequences/AUMIDIMonitor.h"

#include <algorithm>

#include "Common/MIDIConstants.h"

AUMIDIMonitor::AUMIDIMonitor() {
    inputList.reserve(MAXEVENTS);
    runningNotes.reserve(128);
}

void AUMIDIMonitor::reset() {
    queue_.sync([this] { clearOnQueue(); });
}

void AUMIDIMonitor::clearMonitoring() {
    queue_.sync([this] { clearOnQueue(); });
}

void AUMIDIMonitor::clearOnQueue() {
    // Emptying the lists also lifts the out-of-memory mark.
    allocationFailed_.store(false, std::memory_order_relaxed);
    inputList.clear();
    runningNotes.clear();
    isSustained_.fill(false);
    publishCounts();
}

void AUMIDIMonitor::publishCounts() {
    inputCount_.store(static_cast<std::int64_t>(inputList.size()), std::memory_order_relaxed);
    runningCount_.store(static_cast<std::int64_t>(runningNotes.size()), std::memory_order_relaxed);
}

void AUMIDIMonitor::addMonitoring(const AUMIDIEventEx& event) {
    queue_.sync([this, &event] {
        guarded(
            [&] {
                const AUMIDIEvent header = event.event();
                // The copy takes the type, data bytes, length and time, but has its own next,
                // reserved and cable fields. This copy, not the caller's event, enters the running
                // notes.
                auto copy = std::make_shared<AUMIDIEventEx>(header.eventType, event.array(),
                                                            static_cast<std::uint32_t>(header.length),
                                                            header.eventSampleTime);
                inputList.push_back(copy);
                trackOnQueue(copy);
                return true;
            },
            false);
        publishCounts();
    });
    // Checked after the queue work and outside it, since clearMonitoring() waits on the same
    // queue; a push that brings the count to 513 empties both lists.
    if (autoClear() && getSize() > MAXEVENTS) clearMonitoring();
}

std::int64_t AUMIDIMonitor::getSize() const { return inputCount_.load(std::memory_order_relaxed); }

AUMIDIMonitor::EventList AUMIDIMonitor::getEvents() const {
    return queue_.sync([this] { return guarded([this] { return inputList; }, EventList()); });
}

std::shared_ptr<AUMIDIEventEx> AUMIDIMonitor::popMonitoring() {
    return queue_.sync([this]() -> std::shared_ptr<AUMIDIEventEx> {
        if (inputList.empty()) return nullptr;
        auto oldest = std::move(inputList.front());
        inputList.erase(inputList.begin());
        publishCounts();
        return oldest;
    });
}

void AUMIDIMonitor::sort() {
    queue_.sync([this] {
        std::stable_sort(inputList.begin(), inputList.end(), [](const auto& a, const auto& b) {
            return a->pEvent()->eventSampleTime < b->pEvent()->eventSampleTime;
        });
    });
}

AUMIDIMonitor::EventList AUMIDIMonitor::getRunningNotes() const {
    return queue_.sync([this] { return guarded([this] { return runningNotes; }, EventList()); });
}

std::int64_t AUMIDIMonitor::getRunningNotesCount() const { return runningCount_.load(std::memory_order_relaxed); }

std::array<bool, 16> AUMIDIMonitor::isSustained() const {
    return queue_.sync([this] { return isSustained_; });
}

void AUMIDIMonitor::trackEvents(const std::shared_ptr<AUMIDIEventEx>& event) {
    queue_.sync([this, &event] {
        guarded(
            [&] {
                trackOnQueue(event);
                return true;
            },
            false);
        publishCounts();
    });
}

bool AUMIDIMonitor::isNoteOn(const AUMIDIEvent& event) {
    const auto status = event.data[0];
    // A note-on of velocity 0 counts as a note-off below.
    return status >= STATUS_NOTEON && status < STATUS_PPRESSURE && event.data[2] > 0;
}

bool AUMIDIMonitor::isNoteOff(const AUMIDIEvent& event) {
    const auto status = event.data[0];
    return (status >= STATUS_NOTEOFF && status < STATUS_NOTEON) ||
           (status >= STATUS_NOTEON && status < STATUS_PPRESSURE && event.data[2] == 0);
}

bool AUMIDIMonitor::isNote(const AUMIDIEvent& event) {
    const auto status = event.data[0];
    // Wider than note-on and note-off: statuses from STATUS_PPRESSURE up to STATUS_CONTROLLER
    // count as notes too.
    return status >= STATUS_NOTEOFF && status < STATUS_CONTROLLER;
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event) {
    const auto status = event.data[0];
    return status >= STATUS_CONTROLLER && status < STATUS_PROGRAM;
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event, std::uint8_t controller) {
    return isController(event) && event.data[1] == controller;
}

void AUMIDIMonitor::trackOnQueue(const std::shared_ptr<AUMIDIEventEx>& event) {
    if (!event) return;
    const AUMIDIEvent& header = *event->pEvent();
    const std::uint8_t channel = header.data[0] & 0x0F;
    if (isController(header, CONTROLLER_SUSTAIN)) {
        // A value of 0 lifts the pedal; any other value presses it.
        if (header.data[2] == 0) {
            isSustained_[channel] = false;
            // Pedal up: each held entry of the channel releases one entry of its note number.
            const EventList snapshot = runningNotes;
            for (const auto& note : snapshot)
                if ((note->pEvent()->data[0] & 0x0F) == channel) removeNote(*note);
        } else {
            isSustained_[channel] = true;
        }
        return;
    }
    // Without sustain, note-ons add and note-offs remove. With sustain, every note message is
    // added, note-offs and velocity-0 note-ons included, until the pedal goes up.
    if (!isSustained_[channel]) {
        if (isNoteOn(header))
            addNote(event);
        else if (isNoteOff(header))
            removeNote(*event);
    } else if (isNote(header)) {
        addNote(event);
    }
}

void AUMIDIMonitor::addNote(const std::shared_ptr<AUMIDIEventEx>& event) { runningNotes.push_back(event); }

void AUMIDIMonitor::removeNote(const AUMIDIEventEx& event) {
    const std::uint8_t note = event.pEvent()->data[1];
    // Only the first entry with this note number goes; if none is found, the list stays as it is.
    const auto it = std::find_if(runningNotes.begin(), runningNotes.end(),
                                 [note](const auto& entry) { return entry->pEvent()->data[1] == note; });
    if (it != runningNotes.end()) runningNotes.erase(it);
}
