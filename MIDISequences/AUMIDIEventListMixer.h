// Merges two render-event lists into one time-sorted list of channel messages, each list with
// its own sample offset, through the channel filter (all-notes-off, all-sound-off and
// reset-all-controllers of the first list pass a muted channel), an optional note filter and a
// velocity map for note-ons. System messages (0xF0 and up) are set aside as owned records in
// specialEvents(). Allocates per call, so not for the render thread. One caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "MIDISequences/AUMIDIEventEx.h"
#include "MIDISequences/ChannelFilter.h"
#include "MIDISequences/RealtimeEventListResult.h"

class AUMIDIEventListMixer : public ChannelFilter {
public:
    // The reset state (see reset()).
    AUMIDIEventListMixer();

    // All channels pass; velocities maps v to v for 1 to 127 and 0 to 1 (a shorter list first
    // grows to 128; entries past 127 stay); notes holds 0 to 127. specialEvents and the result
    // are left alone.
    void reset() override;

    // The velocity map: a note-on of velocity v (1 to 127) takes entry v. Open to users; an
    // entry past the end leaves the velocity as it is.
    std::vector<std::uint8_t>& velocities() { return velocities_; }
    const std::vector<std::uint8_t>& velocities() const { return velocities_; }
    // The note numbers that note-ons and note-offs need while the note split is on.
    std::vector<std::uint8_t>& notes() { return notes_; }
    const std::vector<std::uint8_t>& notes() const { return notes_; }
    // System messages met by mixEvents(), in the order met. Only appended to here; users empty it.
    std::vector<std::shared_ptr<AUMIDIEventEx>>& specialEvents() { return specialEvents_; }
    const std::vector<std::shared_ptr<AUMIDIEventEx>>& specialEvents() const { return specialEvents_; }

    // Fills notes with every `channels`-th note from `index` up to 127: index, index + channels,
    // ... Only 0 to 127 are taken; `channels` below 1 leaves the list empty.
    virtual void makeNoteFilter(std::int64_t channels, std::int64_t index);

    // Frees the previous result, then merges the lists starting at `ev1` and `ev2` (null: empty)
    // into a new one, stably sorted by time, first-list events first at equal times. Kept events
    // are MIDI or SysEx-typed channel messages, shifted by their list's offset (saturating); each
    // record holds the host's first bytes (at most three, that count as its length, a mapped
    // velocity where it applies), cable 0 and reserved 0. Null when none is kept. The result
    // stays valid until the next call, deallocateRealtimeEventListHead() or destruction. The
    // inputs are only read.
    virtual AURenderEvent* mixEvents(const AURenderEvent* ev1, const AURenderEvent* ev2, std::int64_t offset1,
                                     std::int64_t offset2, bool noteSplit = false);
    // Frees the last result.
    virtual void deallocateRealtimeEventListHead();

    // Copies of the last non-empty result's records, and the head of the live result.
    const std::vector<AURenderEvent>& tempListSort() const { return result.tempList(); }
    const AURenderEvent* lastResult() const { return result.lastResult(); }

private:
    // Walks one list, appending its kept events to `working` and its system messages to
    // specialEvents.
    void collect(const AURenderEvent* event, std::int64_t offset, bool noteSplit, bool first,
                 std::vector<std::unique_ptr<AUMIDIEventEx>>& working);

    std::vector<std::uint8_t> velocities_;
    std::vector<std::uint8_t> notes_;
    std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents_;
    RealtimeEventListResult result;
};
