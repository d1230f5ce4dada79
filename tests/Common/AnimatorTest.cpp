/*
 * Tests a single Animator: when each callback fires relative to the timer ticks, what it reports,
 * and what setup, rewind, undo, reverse and stop change. Recorder stores each reported value
 * together with the fixture's tick number at that moment. Some cases run on the timer through
 * start() and ticks(). Others call animate() by hand to take one step without a timer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Common/Animator.h"
#include "tests/Common/AnimationClock.h"

namespace {

using E = EnumEasing;

// What an animator reported, with the period in which it did.
struct Recorder {
    std::vector<float> animation;
    std::vector<int> animationTicks;
    std::vector<float> finished;
    std::vector<int> finishedTicks;
    std::vector<int> loops;

    // The lambdas capture tick by reference, so each entry records the period counter as it stands
    // when the callback fires.
    void attach(Animator& animator, const int& tick) {
        animator.onAnimation = [this, &tick](Animator&, float value) {
            animation.push_back(value);
            animationTicks.push_back(tick);
        };
        animator.onFinished = [this, &tick](Animator&, float value) {
            finished.push_back(value);
            finishedTicks.push_back(tick);
        };
        animator.onLoop = [this, &tick](Animator&) { loops.push_back(tick); };
    }
};

using AnimatorTest = AnimationClock;

TEST_F(AnimatorTest, ThreeLinearFramesStepThenCloseOnTheFourthTick) {
    auto animator = Animator::create(0.0f, 1.0f, 3);
    Recorder seen;
    seen.attach(*animator, tick);
    animator->setInterval(0.005f);
    animator->start();
    ticks(3);
    // Each tick reports the current value and then advances to the next frame. Frames 0, 1 and 2
    // of 3 report 0, 1/3 and 2/3. The value 1 computed in tick 3 is reported only by onFinished in
    // tick 4.
    EXPECT_EQ(seen.animation, (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f}));
    EXPECT_EQ(seen.animationTicks, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(animator->isFinished());
    EXPECT_FLOAT_EQ(animator->getValue(), 1.0f);  // the last step's curve value, not yet reported
    ticks(3);
    EXPECT_EQ(seen.finished, std::vector<float>{1.0f});
    EXPECT_EQ(seen.finishedTicks, std::vector<int>{4});
    EXPECT_EQ(seen.animation.size(), 3u);
    EXPECT_TRUE(animator->isFinished());
    EXPECT_EQ(animator->getValue(), 1.0f);
}

TEST_F(AnimatorTest, EmptyRunsCloseOnTheFirstTickWithoutAnimation) {
    struct Case {
        float source, destination;
        std::int64_t frames;
    };
    // The cases are zero frames, negative frames, and a source equal to its destination. Each
    // closes in its first tick, reports only the destination and never calls onAnimation.
    for (const Case& k : {Case{0.0f, 1.0f, 0}, Case{0.0f, 1.0f, -5}, Case{0.5f, 0.5f, 7}}) {
        auto animator = Animator::create(k.source, k.destination, k.frames);
        EXPECT_FALSE(animator->isFinished());
        Recorder seen;
        seen.attach(*animator, tick);
        // tick keeps counting across loop iterations, so each case's first tick is measured from
        // where the previous case left it.
        const int first = tick + 1;
        animator->setInterval(0.005f);
        animator->start();
        ticks(2);
        EXPECT_TRUE(seen.animation.empty());
        EXPECT_EQ(seen.finished, std::vector<float>{k.destination});
        EXPECT_EQ(seen.finishedTicks, std::vector<int>{first});
    }
}

TEST_F(AnimatorTest, LoopedRunTurnsAtEachEndUntilStopped) {
    auto animator = Animator::create(0.0f, 1.0f, 2);
    Recorder seen;
    seen.attach(*animator, tick);
    animator->looped = true;
    animator->setInterval(0.005f);
    animator->start();
    ticks(8);
    // With 2 frames, ticks 1 and 2 report 0 and 0.5. Tick 3 turns the run with onLoop and reports
    // no animation. Ticks 4 and 5 run back from 1.0, and tick 6 turns again.
    EXPECT_EQ(seen.animation, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f}));
    EXPECT_EQ(seen.animationTicks, (std::vector<int>{1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(seen.loops, (std::vector<int>{3, 6}));
    EXPECT_TRUE(seen.finished.empty());

    // stop() clears looped: the next run plays once and finishes.
    animator->stop();
    EXPECT_FALSE(animator->looped);
    EXPECT_TRUE(animator->isFinished());
    // A one-frame run steps in one tick and finishes in the next, and no further onLoop fires.
    animator->setup(0.0f, 1.0f, 1, 0.005f);
    animator->start();
    ticks(4);
    EXPECT_EQ(seen.finished, std::vector<float>{1.0f});
    EXPECT_EQ(seen.loops.size(), 2u);
}

TEST_F(AnimatorTest, TypeChangesAtTheNextStepIntervalAtTheNextStart) {
    auto animator = Animator::create(0.0f, 1.0f, 4, 0.005f);
    std::vector<double> fireTimes;
    animator->onAnimation = [&](Animator&, float) { fireTimes.push_back(clock->now()); };
    const double started = clock->now();
    animator->start();
    ticks(1);
    EXPECT_FLOAT_EQ(animator->getValue(), 0.25f);
    animator->setType(E::EASING_easeInQuad);
    EXPECT_FLOAT_EQ(animator->getValue(), 0.25f);
    animator->setInterval(0.02f);
    ticks(1);  // still on the old period
    EXPECT_FLOAT_EQ(animator->getValue(), 0.25f);  // u = 0.5 on the quadratic curve
    ASSERT_EQ(fireTimes.size(), 2u);
    // The second fire lands two old periods after start, because setInterval alone leaves the
    // running timer unchanged.
    EXPECT_NEAR(fireTimes[1] - started, 2 * double(0.005f), 1e-9);

    animator->start();  // replaces the timer, now with the new period
    const double restarted = clock->now();
    ticks(1, 0.02f);
    ASSERT_EQ(fireTimes.size(), 3u);
    EXPECT_NEAR(fireTimes[2] - restarted, double(0.02f), 1e-9);
    // The restart keeps the run's position, so this is step 3 of 4 on the quadratic curve: 1 ×
    // (3/4)² = 0.5625.
    EXPECT_FLOAT_EQ(animator->getValue(), 0.5625f);
    animator->stop();
}

TEST_F(AnimatorTest, RewindSetsTheLastRunUpAgainLinearWithTheDefaultInterval) {
    auto animator = Animator::create(1.0f, 3.0f, 2, 0.02f, E::EASING_easeOutQuad);
    animator->animate();
    // The first step computes frame 1 of 2 on easeOutQuad: 1 + 2 × (1 − (0.5 − 1)²) = 1 + 2 × 0.75
    // = 2.5.
    EXPECT_FLOAT_EQ(animator->getValue(), 2.5f);
    animator->animate();
    animator->animate();
    ASSERT_TRUE(animator->isFinished());

    animator->rewind();
    EXPECT_FALSE(animator->isFinished());
    EXPECT_EQ(animator->getValue(), 1.0f);
    EXPECT_EQ(animator->getSourceValue(), 1.0f);
    EXPECT_EQ(animator->getDestinationValue(), 3.0f);
    std::vector<double> fires;
    animator->onAnimation = [&](Animator&, float) { fires.push_back(clock->now()); };
    const double started = clock->now();
    animator->start();
    // After rewind, the first fire comes 0.009 after start rather than the 0.02 given at create,
    // and the value at frame 1 of 2 is 2.0, the linear midpoint of 1 to 3.
    ticks(1, 0.009f);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_NEAR(fires[0] - started, double(0.009f), 1e-9);
    EXPECT_FLOAT_EQ(animator->getValue(), 2.0f);  // linear
    animator->stop();

}

TEST_F(AnimatorTest, UndoJumpsToTheDestinationWithinTheCall) {
    auto animator = Animator::create(2.0f, 5.0f, 10, 0.005f, E::EASING_easeInCubic);
    animator->animate();
    animator->animate();
    Recorder seen;
    seen.attach(*animator, tick);
    // undo completes the run inside the call. It fires onAnimation once with 2.0 and onFinished
    // with the destination 5.0, so no tick is needed.
    animator->undo();
    EXPECT_EQ(seen.animation, std::vector<float>{2.0f});
    EXPECT_EQ(seen.finished, std::vector<float>{5.0f});
    EXPECT_TRUE(animator->isFinished());

    // Looped, the second tick turns into a one-frame leg back.
    animator->setup(2.0f, 5.0f, 10);
    animator->looped = true;
    animator->undo();
    EXPECT_EQ(seen.loops.size(), 1u);
    EXPECT_EQ(animator->getSourceValue(), 5.0f);
    EXPECT_EQ(animator->getDestinationValue(), 2.0f);
    EXPECT_FALSE(animator->isFinished());
}

TEST_F(AnimatorTest, ReverseMidRunStartsAFullRunBack) {
    auto animator = Animator::create(0.0f, 8.0f, 4);
    animator->animate();
    animator->animate();
    EXPECT_FLOAT_EQ(animator->getValue(), 4.0f);
    animator->reverse();
    EXPECT_EQ(animator->getValue(), 8.0f);
    std::vector<float> values;
    animator->onAnimation = [&](Animator&, float v) { values.push_back(v); };
    for (int i = 0; i < 5; ++i) animator->animate();
    // reverse starts a full 4-frame run from 8 back to 0, not from the midpoint 4 reached so far.
    // It reports 8, 6, 4 and 2, and the fifth step finishes at 0.
    EXPECT_EQ(values, (std::vector<float>{8.0f, 6.0f, 4.0f, 2.0f}));
    EXPECT_TRUE(animator->isFinished());
    EXPECT_EQ(animator->getValue(), 0.0f);
}

TEST_F(AnimatorTest, StartWithoutSetupTicksHarmlesslyUntilStopped) {
    auto animator = Animator::create();
    std::weak_ptr<Animator> watch = animator;
    Recorder seen;
    seen.attach(*animator, tick);
    animator->start();
    animator.reset();
    ticks(5);
    ASSERT_FALSE(watch.expired());  // the timer holds it
    // An animator without setup counts as finished from the start, so its timer ticks but fires no
    // callback.
    EXPECT_TRUE(watch.lock()->isFinished());
    EXPECT_TRUE(seen.animation.empty());
    EXPECT_TRUE(seen.finished.empty());
    watch.lock()->stop();
    ticks(1);
    EXPECT_TRUE(watch.expired());
}

TEST_F(AnimatorTest, DroppedRunningAnimatorRunsToItsEndAndIsFreed) {
    // classCount counts live Animator objects, so the test compares differences from this
    // baseline.
    const auto before = Animator::classCount.load();
    auto animator = Animator::create(0.0f, 1.0f, 2, 0.005f);
    auto other = Animator::create();
    EXPECT_EQ(Animator::classCount.load() - before, 2);
    other.reset();
    EXPECT_EQ(Animator::classCount.load() - before, 1);

    std::weak_ptr<Animator> watch = animator;
    std::vector<float> finished;
    animator->onFinished = [&](Animator&, float v) { finished.push_back(v); };
    animator->start();
    animator.reset();
    ticks(2);
    EXPECT_FALSE(watch.expired());
    // Two steps and then the closing tick. Finishing ends the timer's hold, so the last reference
    // goes with it.
    ticks(1);
    EXPECT_EQ(finished, std::vector<float>{1.0f});
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Animator::classCount.load(), before);
}

TEST_F(AnimatorTest, OnFinishedMayStartTheNextRun) {
    auto animator = Animator::create(0.0f, 1.0f, 1, 0.005f);
    std::vector<int> finishedTicks;
    animator->onFinished = [&](Animator& a, float) {
        finishedTicks.push_back(tick);
        if (finishedTicks.size() == 1) {
            // Starting from inside onFinished sets up a second one-frame run. It steps in tick 3
            // and finishes in tick 4.
            a.setup(1.0f, 0.0f, 1, 0.005f);
            a.start();
        }
    };
    animator->start();
    ticks(6);
    EXPECT_EQ(finishedTicks, (std::vector<int>{2, 4}));
    EXPECT_EQ(animator->getValue(), 0.0f);
}

}  // namespace
