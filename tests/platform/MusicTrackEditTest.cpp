/*
 * Tests the four range edits (cut, move, merge and copy-insert) from a table of cases on two
 * tracks, then against a track whose sequence has been disposed. Events are control changes whose
 * controller number marks them, so each one can be followed through the edit as a (time, mark)
 * pair. Each case builds a fresh sequence with the same src and dst contents, runs its edit, and
 * compares the status and both tracks' pairs. A refused edit must leave both tracks exactly as
 * they were built.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "support/MusicSequenceHelpers.h"

using kivo::test::OwnedSequence;
using kivo::test::trackEvents;

namespace {

using Marked = std::pair<double, int>;  // time, controller number naming the event

// The mark goes in the controller number, which an edit never changes, so an event keeps its
// identity when it moves.
void addMarked(MusicTrack track, double time, uint8_t mark) {
    const MIDIChannelMessage m{0xB0, mark, 0, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, time, &m), noErr);
}

// The at(1) call throws if a record is shorter than two bytes, and gtest reports that as a
// failure.
std::vector<Marked> marked(MusicTrack track) {
    std::vector<Marked> out;
    for (const auto& e : trackEvents(track)) out.emplace_back(e.time, e.data.at(1));
    return out;
}

// The edit field receives src and dst. The status, src and dst fields hold the expected status and
// the contents of each track after the edit.
struct EditCase {
    const char* name;
    std::function<OSStatus(MusicTrack src, MusicTrack dst)> edit;
    OSStatus status;
    std::vector<Marked> src;
    std::vector<Marked> dst;
};

}  // namespace

// src holds events 1, 2, 3 at 1.0, 2.0, 3.0; dst holds 7 at 1.0 and 8 at 3.0.
TEST(MusicTrackEdit, RangeEditsOnTracksOfThreeEvents) {
    // Cut [2, 3) removes event 2 and pulls event 3 back by the span's length, from 3.0 to 2.0. Cut
    // [1.5, 2.5) gives the same result. Moving [1, 2.5) by +1 puts events 1 and 2 at 2.0 and 3.0,
    // and the unmoved event 3 stays ahead of moved event 2 at 3.0. Moving [2, 4) by -2.5 takes
    // event 2 to -0.5, which is held at 0.0, and event 3 to 0.5.
    const std::vector<Marked> src0{{1.0, 1}, {2.0, 2}, {3.0, 3}};
    const std::vector<Marked> dst0{{1.0, 7}, {3.0, 8}};
    const double inf = std::numeric_limits<double>::infinity();
    // Merging [1, 3) at 3.0 adds events 1 and 2 at 3.0 and 4.0, with dst's own event 8 first at
    // 3.0. Copy-inserting [2, 4) at 2.0 shifts dst's events from 2.0 on by 2.0, so event 8 moves
    // from 3.0 to 5.0. Copy-inserting into src itself shifts its events by 1.0 and places a copy
    // of event 1 at 1.0.
    const std::vector<EditCase> cases{
        {"cut middle", [](MusicTrack s, MusicTrack) { return MusicTrackCut(s, 2.0, 3.0); }, noErr,
         {{1.0, 1}, {2.0, 3}}, dst0},
        {"cut half-open end", [](MusicTrack s, MusicTrack) { return MusicTrackCut(s, 1.5, 2.5); }, noErr,
         {{1.0, 1}, {2.0, 3}}, dst0},
        {"move later", [](MusicTrack s, MusicTrack) { return MusicTrackMoveEvents(s, 1.0, 2.5, 1.0); }, noErr,
         {{2.0, 1}, {3.0, 3}, {3.0, 2}}, dst0},
        {"move below zero", [](MusicTrack s, MusicTrack) { return MusicTrackMoveEvents(s, 2.0, 4.0, -2.5); }, noErr,
         {{0.0, 2}, {0.5, 3}, {1.0, 1}}, dst0},
        {"merge keeps dst", [](MusicTrack s, MusicTrack d) { return MusicTrackMerge(s, 1.0, 3.0, d, 3.0); }, noErr,
         src0, {{1.0, 7}, {3.0, 8}, {3.0, 1}, {4.0, 2}}},
        {"copy-insert shifts dst", [](MusicTrack s, MusicTrack d) { return MusicTrackCopyInsert(s, 2.0, 4.0, d, 2.0); },
         noErr, src0, {{1.0, 7}, {2.0, 2}, {3.0, 3}, {5.0, 8}}},
        {"copy-insert into itself", [](MusicTrack s, MusicTrack) { return MusicTrackCopyInsert(s, 1.0, 2.0, s, 1.0); },
         noErr, {{1.0, 1}, {2.0, 1}, {3.0, 2}, {4.0, 3}}, dst0},
        {"empty range", [](MusicTrack s, MusicTrack) { return MusicTrackCut(s, 2.0, 2.0); }, noErr, src0, dst0},
        {"begin after end", [](MusicTrack s, MusicTrack) { return MusicTrackCut(s, 3.0, 1.0); }, kAudio_ParamError,
         src0, dst0},
        {"negative begin", [](MusicTrack s, MusicTrack) { return MusicTrackMoveEvents(s, -1.0, 2.0, 1.0); },
         kAudio_ParamError, src0, dst0},
        {"infinite end", [inf](MusicTrack s, MusicTrack d) { return MusicTrackMerge(s, 0.0, inf, d, 0.0); },
         kAudio_ParamError, src0, dst0},
        {"NaN destination", [](MusicTrack s, MusicTrack d) { return MusicTrackCopyInsert(s, 0.0, 1.0, d, std::nan("")); },
         kAudio_ParamError, src0, dst0},
        {"NaN amount", [](MusicTrack s, MusicTrack) { return MusicTrackMoveEvents(s, 0.0, 1.0, std::nan("")); },
         kAudio_ParamError, src0, dst0},
        {"null destination", [](MusicTrack s, MusicTrack) { return MusicTrackMerge(s, 0.0, 1.0, nullptr, 0.0); },
         kAudio_ParamError, src0, dst0},
    };
    // Each case gets its own sequence, so an edit cannot affect the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSequence seq;
        MusicTrack src = seq.newTrack();
        MusicTrack dst = seq.newTrack();
        for (const auto& [time, mark] : src0) addMarked(src, time, static_cast<uint8_t>(mark));
        for (const auto& [time, mark] : dst0) addMarked(dst, time, static_cast<uint8_t>(mark));
        EXPECT_EQ(c.edit(src, dst), c.status);
        EXPECT_EQ(marked(src), c.src);
        EXPECT_EQ(marked(dst), c.dst);
    }
}

// The track handle outlives its sequence. Each edit refuses it, whether it is the source or the
// destination, and the live track keeps its single event.
TEST(MusicTrackEdit, TrackOfDisposedSequenceIsNotFound) {
    MusicTrack dead = nullptr;
    {
        OwnedSequence seq;
        dead = seq.newTrack();
    }
    OwnedSequence live;
    MusicTrack track = live.newTrack();
    addMarked(track, 1.0, 1);
    EXPECT_EQ(MusicTrackCut(dead, 0.0, 1.0), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicTrackMoveEvents(dead, 0.0, 1.0, 1.0), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicTrackMerge(track, 0.0, 2.0, dead, 0.0), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicTrackCopyInsert(dead, 0.0, 2.0, track, 0.0), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(marked(track), (std::vector<Marked>{{1.0, 1}}));
}
