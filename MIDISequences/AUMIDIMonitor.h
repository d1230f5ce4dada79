// Collects copies of the MIDI events given to it and follows the sounding notes and the sustain
// pedal per channel. The lists are changed only on the monitor's serial queue; the callers
// wait for it. Base of the render-time sequencer and the recorder, which override reset().
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "Dispatch/DispatchQueue.h"
#include "MIDISequences/AUMIDIEventEx.h"

class AUMIDIMonitor {
public:
    using EventList = std::vector<std::shared_ptr<AUMIDIEventEx>>;

    // Events inputList may hold before an automatic clear.
    static constexpr std::int64_t MAXEVENTS = 512;

    // Two-phase creation: constructs, then calls reset() through its virtual slot so that a
    // subclass's override runs as the last step. Use this instead of the constructor.
    template <typename T = AUMIDIMonitor, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto monitor = std::make_shared<T>(std::forward<Args>(args)...);
        monitor->reset();
        return monitor;
    }

    AUMIDIMonitor();
    virtual ~AUMIDIMonitor() = default;
    AUMIDIMonitor(const AUMIDIMonitor&) = delete;
    AUMIDIMonitor& operator=(const AUMIDIMonitor&) = delete;

    // [any thread, waits for the queue] Empties both lists (keeping their room) and lifts
    // every sustain pedal. Must not be called from work on the monitor's own queue.
    virtual void reset();
    // [any thread, waits for the queue] Stores a copy of the event and follows its notes; then,
    // with autoClear, clears everything once more than MAXEVENTS events are held.
    virtual void addMonitoring(const AUMIDIEventEx& event);
    // [any thread]
    virtual std::int64_t getSize() const;
    // [any thread, waits for the queue] The collected records themselves, oldest first.
    virtual EventList getEvents() const;
    // [any thread, waits for the queue] Removes and returns the oldest event; null when empty.
    virtual std::shared_ptr<AUMIDIEventEx> popMonitoring();
    // [any thread, waits for the queue] The same steps as reset(); not overridden by subclasses.
    virtual void clearMonitoring();
    // [any thread, waits for the queue] Orders the events by sample time (equal times keep their order).
    virtual void sort();

    // [any thread, waits for the queue]
    EventList getRunningNotes() const;
    // [any thread]
    std::int64_t getRunningNotesCount() const;
    // [any thread, waits for the queue] Running-note and sustain bookkeeping for one event;
    // the record itself is what enters the running notes.
    void trackEvents(const std::shared_ptr<AUMIDIEventEx>& event);

    // [any thread] True once work on the monitor's queue ran out of memory: that event was not
    // kept, or the caller got an empty list. Stays set until the lists are next emptied.
    bool allocationFailed() const { return allocationFailed_.load(std::memory_order_relaxed); }

    bool autoClear() const { return autoClear_.load(std::memory_order_relaxed); }
    void setAutoClear(bool value) { autoClear_.store(value, std::memory_order_relaxed); }
    // [any thread, waits for the queue] Sustain pedal per channel 0 to 15.
    std::array<bool, 16> isSustained() const;
    const DispatchQueue& queue() const { return queue_; }

    // Status in data byte 0, note or controller in byte 1, velocity or value in byte 2.
    static bool isNote(const AUMIDIEvent& event);
    static bool isNote(const AUMIDIEventEx& event) { return isNote(event.event()); }
    static bool isController(const AUMIDIEvent& event);
    static bool isController(const AUMIDIEventEx& event) { return isController(event.event()); }
    static bool isController(const AUMIDIEvent& event, std::uint8_t controller);
    static bool isController(const AUMIDIEventEx& event, std::uint8_t controller) {
        return isController(event.event(), controller);
    }

private:
    static bool isNoteOn(const AUMIDIEvent& event);
    static bool isNoteOff(const AUMIDIEvent& event);

    // These run on the queue.
    void clearOnQueue();
    void trackOnQueue(const std::shared_ptr<AUMIDIEventEx>& event);
    void addNote(const std::shared_ptr<AUMIDIEventEx>& event);
    void removeNote(const AUMIDIEventEx& event);
    void publishCounts();
    // Runs on the queue: what work returns, or, when it runs out of memory there, the mark
    // and `fallback` (an allocation failure must not leave the queue's thread).
    template <typename R, typename F>
    R guarded(F&& work, R fallback) const noexcept {
        try {
            return work();
        } catch (const std::bad_alloc&) {
            allocationFailed_.store(true, std::memory_order_relaxed);
            return fallback;
        }
    }

    EventList inputList;
    std::atomic<bool> autoClear_{true};
    EventList runningNotes;
    std::array<bool, 16> isSustained_{};
    // Read off the queue by getSize() and getRunningNotesCount().
    std::atomic<std::int64_t> inputCount_{0};
    std::atomic<std::int64_t> runningCount_{0};
    mutable std::atomic<bool> allocationFailed_{false};
    mutable DispatchQueue queue_{"com.velmaro.aumidi-queue"};
};
