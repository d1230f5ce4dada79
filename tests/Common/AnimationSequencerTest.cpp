/*
 * Tests how AnimationSequencer plays animators on the stepped virtual clock from AnimationClock.
 * Each test adds members at start frames, starts the sequencer, steps ticks and compares the
 * logged "<tick> <text>" events and the counters with expected values. watch() must run before the
 * ticks so that the sequencer's callbacks reach the log. Members made here also log their own end.
 * Some tests capture stdout to check the sequencer's printed warnings and errors.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/AnimationSequencer.h"
#include "support/TestHelpers.h"
#include "tests/Common/AnimationClock.h"

namespace {

// Expected stdout line; the removeAll test shows it is printed once per tick while the timeline
// has no members.
const char* const kWarning = "WARNUNG: Es sind keine Animator Objekte definiert.\n";

class AnimationSequencerTest : public AnimationClock {
protected:
    void watch(AnimationSequencer& sequencer) {
        // Logs the member under the name AnimationClock::member stored for it;
        // std::map::operator[] gives an empty name for an animator not made there.
        sequencer.onAnimation = [this](AnimationSequencer&, const std::shared_ptr<Animator>& m) {
            note(names[m.get()]);
        };
        sequencer.onFinished = [this](AnimationSequencer& s) {
            note("finished at " + std::to_string(s.getCurrentFrame()));
        };
    }
    // A member that also logs its own end.
    std::shared_ptr<Animator> member(const std::string& name, std::int64_t frames) {
        auto animator = AnimationClock::member(name, frames);
        // The name is captured by value so the callback keeps it after this call returns; this is
        // captured too, so the fixture must outlive the animator's run.
        animator->onFinished = [this, name](Animator&, float) { note(name + " done"); };
        return animator;
    }
};

TEST_F(AnimationSequencerTest, PlaysMembersAtTheirStartFramesAndEndsAtTheEndFrame) {
    auto sequencer = AnimationSequencer::create();
    watch(*sequencer);
    auto a = member("A", 3), b = member("B", 2);
    sequencer->add(b, 5);
    sequencer->add(a, 0);
    std::vector<std::int64_t> scheduled;
    // Wraps the logging callback so each step also records how many members were scheduled; the
    // all-1 list expected below shows that A and B never overlap.
    sequencer->onAnimation = [&, inner = sequencer->onAnimation](AnimationSequencer& s, const std::shared_ptr<Animator>& m) {
        inner(s, m);
        scheduled.push_back(s.getCurrentCount());
    };
    sequencer->start();
    ticks(9);
    const std::vector<std::string> expected = {
        "1 A", "2 A", "3 A", "4 A", "4 A done", "5 B", "6 B", "7 B", "7 B done", "7 finished at 7",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(scheduled, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1}));
    // After finishing, count, frame and index are all back to 0.
    EXPECT_EQ(sequencer->getCurrentCount(), 0);
    EXPECT_EQ(sequencer->getCurrentFrame(), 0);
    EXPECT_EQ(sequencer->getCurrentIndex(), 0);
}

TEST_F(AnimationSequencerTest, MemberEndingTheTimelineAtFrameZeroKeepsItsClosingTick) {
    auto sequencer = AnimationSequencer::create();
    watch(*sequencer);
    sequencer->add(member("A", 2), 0);
    sequencer->add(Animator::create(), 0);  // no run: never scheduled
    sequencer->start();
    ticks(4);
    // A never logs its own end, because the timeline finishes on tick 2 first.
    EXPECT_EQ(events, (std::vector<std::string>{"1 A", "2 A", "2 finished at 2"}));
    // Unlike the reset to 0 in the first test, the count still reads 1 after finishing here.
    EXPECT_EQ(sequencer->getCurrentCount(), 1);
}

TEST_F(AnimationSequencerTest, EqualStartFramesKeepTheOrderOfAdding) {
    auto sequencer = AnimationSequencer::create();
    watch(*sequencer);
    auto x = member("X", 1), y = member("Y", 20), z = member("Z", 1);
    sequencer->add(x, 10);
    sequencer->add(y, 0);
    sequencer->add(z, 10);
    sequencer->start();
    ticks(10);
    // Y, already running, is stepped first; X and Z, both due at frame 10, follow in the order
    // they were added.
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"10 Y", "10 X", "10 Z"}));
    sequencer->stop();
}

TEST_F(AnimationSequencerTest, PausedTicksOnlyCountFrames) {
    auto sequencer = AnimationSequencer::create();
    watch(*sequencer);
    auto a = member("A", 20);
    sequencer->add(a, 0);
    sequencer->add(member("B", 2), 4);
    sequencer->add(member("C", 2), 6);
    sequencer->start();
    ticks(1);
    sequencer->pause();
    kivo::test::StdoutCapture capture;
    ticks(10);
    // Ten paused ticks move the frame from 1 to 11 without stepping any member or printing
    // anything.
    EXPECT_EQ(sequencer->getCurrentFrame(), 11);
    EXPECT_EQ(events, std::vector<std::string>{"1 A"});
    sequencer->resume();
    ticks(1);
    // On the first resumed tick B (start 4) and C (start 6) are both overdue and start together
    // with A.
    EXPECT_EQ(events, (std::vector<std::string>{"1 A", "12 A", "12 B", "12 C"}));
    EXPECT_EQ(sequencer->getCurrentCount(), 3);
    // A runs 20 frames from 0 to 1 and has been stepped twice: 2 / 20 = 0.1.
    EXPECT_FLOAT_EQ(a->getValue(), 0.1f);
    sequencer->stop();
    EXPECT_EQ(capture.take(), "");
}

TEST_F(AnimationSequencerTest, SeekPastTheEndStopsWithoutFinishing) {
    auto sequencer = AnimationSequencer::create();
    std::weak_ptr<AnimationSequencer> alive = sequencer;
    watch(*sequencer);
    sequencer->add(member("A", 3), 0);
    sequencer->start();
    ticks(1);
    // Frame 4 lies past A's end frame 3, so the sequencer stops and resets the frame without a
    // finished event.
    sequencer->seek(4);
    EXPECT_EQ(sequencer->getCurrentFrame(), 0);
    // Dropping the only outside reference must destroy the sequencer even though it was started.
    sequencer.reset();
    ticks(3);
    EXPECT_TRUE(alive.expired());  // its timer is gone
    EXPECT_EQ(events, std::vector<std::string>{"1 A"});
}

TEST_F(AnimationSequencerTest, SeekIntoARunStopsEarlierMembersAndRewindsLaterOnes) {
    auto sequencer = AnimationSequencer::create();
    watch(*sequencer);
    auto a = member("A", 10), b = member("B", 10);
    sequencer->add(a, 0);
    sequencer->add(b, 2);
    sequencer->start();
    ticks(5);
    // B starts at frame 2 and was stepped on ticks 2 to 5: 4 / 10 = 0.4.
    EXPECT_FLOAT_EQ(b->getValue(), 0.4f);
    sequencer->seek(2);
    EXPECT_EQ(sequencer->getCurrentFrame(), 2);
    // Index 1 points at B, the member whose start frame is the sought frame.
    EXPECT_EQ(sequencer->getCurrentIndex(), 1);
    EXPECT_TRUE(a->isFinished());
    EXPECT_EQ(b->getValue(), 0.0f);
    events.clear();
    ticks(1);
    // A, still scheduled, is stepped once more (doing nothing) and dropped; B starts over.
    EXPECT_EQ(events, (std::vector<std::string>{"6 A", "6 B"}));
    EXPECT_EQ(sequencer->getCurrentFrame(), 3);
    EXPECT_EQ(sequencer->getCurrentCount(), 1);
    EXPECT_FLOAT_EQ(b->getValue(), 0.1f);
    sequencer->stop();
}

TEST_F(AnimationSequencerTest, RemovingMembersNeverLowersTheEndFrame) {
    auto sequencer = AnimationSequencer::create();
    watch(*sequencer);
    auto a = member("A", 3), b = member("B", 2);
    sequencer->add(a, 0);
    sequencer->add(b, 5);
    // Removing an animator that is not on the timeline, or null, leaves the count unchanged.
    sequencer->remove(member("X", 1));  // not on the timeline
    sequencer->remove(nullptr);
    EXPECT_EQ(sequencer->getCount(), 2);
    sequencer->remove(b);
    EXPECT_EQ(sequencer->getCount(), 1);
    sequencer->start();
    ticks(8);
    EXPECT_EQ(events.back(), "7 finished at 7");  // still the end frame of B

    events.clear();
    tick = 0;
    sequencer->removeAll();
    sequencer->start();
    kivo::test::StdoutCapture capture;
    ticks(3);
    // With no members, each of the three ticks prints the warning once, yet the frame still
    // advances.
    EXPECT_EQ(capture.take(), std::string(kWarning) + kWarning + kWarning);
    EXPECT_EQ(sequencer->getCurrentFrame(), 3);
    EXPECT_TRUE(events.empty());
    sequencer->add(a, 0);  // end frame 0 + -1: the next tick ends the timeline
    ticks(1);
    EXPECT_EQ(events, std::vector<std::string>{"4 finished at 4"});
}

TEST_F(AnimationSequencerTest, AbsentItemAndFarStartFrames) {
    auto sequencer = AnimationSequencer::create();
    kivo::test::StdoutCapture capture;
    sequencer->add(nullptr, 3);
    // A null animator is rejected with an error and not added.
    EXPECT_EQ(capture.take(), "FEHLER: Das Animator Objekt ist ungültig.\n");
    EXPECT_EQ(sequencer->getCount(), 0);

    // Start frames at the ends of the range: the end frame saturates.
    watch(*sequencer);
    sequencer->add(member("Late", 5), INT64_MAX);
    sequencer->add(member("Early", 5), INT64_MIN);
    sequencer->seek(INT64_MAX);  // not past the end: Early stops, Late is due
    sequencer->start();
    ticks(2);
    // Late is stepped on the first tick and the timeline finishes on that same tick at INT64_MAX;
    // the frame then resets to 0.
    EXPECT_EQ(events, (std::vector<std::string>{"1 Late", "1 finished at 9223372036854775807"}));
    EXPECT_EQ(sequencer->getCurrentFrame(), 0);
}

}  // namespace
