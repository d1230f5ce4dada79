// Records render-time MIDI events, as a MIDI monitor that keeps every event (no automatic clear)
// with its sample time counted from the start of recording, and saves them as a standard MIDI
// file through a fresh MIDIRecorder at 24000 samples a beat.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MIDISequences/AUMIDIMonitor.h"
#include "MIDISequences/MIDIRecorder.h"

class URL;

class AUMIDIRecorder : public AUMIDIMonitor {
public:
    // Use this: the monitor's two-phase creation.
    static std::shared_ptr<AUMIDIRecorder> make() { return AUMIDIMonitor::create<AUMIDIRecorder>(); }

    AUMIDIRecorder();

    // [any thread, waits for the queue] Empties the list; stopped with times 0.
    void reset() override;

    // The sequence the last save wrote. [any thread]
    std::shared_ptr<MIDIRecorder> recorder() const { return recorder_.load(); }
    std::int64_t getStartTime() const { return startTime_.load(std::memory_order_relaxed); }
    std::int64_t getPosition() const { return eventPosition_.load(std::memory_order_relaxed); }
    bool isRecording() const { return isStarted_.load(std::memory_order_relaxed); }

    // [any thread] The rate of the sample times; saving scales them to 48000 so the file keeps
    // its tempo. A rate that is not finite and above 0 is ignored.
    void setSamplerate(float rate);
    float samplerate() const { return samplerate_.load(std::memory_order_relaxed); }

    // [any thread, waits for the queue] Empties the list and records from sample time `time`.
    void start(std::int64_t time);
    // [any thread] Stops recording; the events stay.
    void stop();
    // Does nothing.
    void pause();
    // [not the render thread: waits for the queue, allocates and logs] Keeps a copy of the
    // event, its time counted from the start, unless stopped or a ghost note. An event with the
    // immediate time stamp is kept at the last recorded position (the start when there is none).
    void record(const AUMIDIEventEx& event);
    // [any thread] Events kept, as the monitor's queue last counted them.
    std::int64_t getCount() const;
    // [not the render thread] Sorts the kept events by time (equal times keep their order) and
    // writes them as a standard MIDI file; the events and the recording state stay. A take that
    // ran out of memory, or a save that does, writes nothing (kAudio_MemFullError).
    void save(const URL& url);
    // The status of the last save(): noErr when the file was written. [any thread]
    OSStatus lastSaveStatus() const { return lastSaveStatus_.load(std::memory_order_relaxed); }

private:
    void saveTake(const URL& url);
    // Note-on or note-off of key 0, at any velocity.
    static bool filterGhostNotes(const AUMIDIEventEx& event);

    std::atomic<std::shared_ptr<MIDIRecorder>> recorder_;
    std::atomic<std::int64_t> startTime_{0};
    std::atomic<std::int64_t> eventPosition_{0};
    std::atomic<bool> isStarted_{false};
    std::atomic<OSStatus> lastSaveStatus_{noErr};
    std::atomic<float> samplerate_{48000.0f};
};
