/*
 * Checks that each of the five animation types, once started, is kept alive only by its own timer,
 * and that starting it twice leaves a single timer. runners() builds one Runner per type, hides
 * the object behind start and stop closures and points its onAnimation callback at a tick counter.
 * The test drops its own reference, counts ticks, and expects stop to free the object with no tick
 * after it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/AnimationSequencer.h"
#include "Common/Animator.h"
#include "Common/AnimatorChain.h"
#include "Common/AnimatorStack.h"
#include "Common/Impulse.h"
#include "tests/Common/AnimationClock.h"

namespace {

// One of the five objects that tick on a timer of their own, with a counter of its ticks.
struct Runner {
    std::string name;
    std::shared_ptr<void> object;
    std::function<void()> start, stop;
    // A shared_ptr, so the callback's copy and the Runner's copy count the same int after the
    // Runner is moved into the vector.
    std::shared_ptr<int> ticks = std::make_shared<int>(0);
};

template <class T>
Runner runner(std::string name, std::shared_ptr<T> object) {
    // The closures capture a raw pointer rather than the shared_ptr, so they own nothing; after
    // object.reset() only the running timer keeps the object alive.
    T* raw = object.get();
    return Runner{std::move(name), object, [raw] { raw->start(); }, [raw] { raw->stop(); }};
}

std::vector<Runner> runners() {
    std::vector<Runner> all;
    // A run of 1000 frames at 0.005 per step, long enough that no runner finishes within the four
    // ticks the test gives it.
    auto longRun = [] { return Animator::create(0.0f, 1.0f, 1000, 0.005f); };

    auto animator = longRun();
    all.push_back(runner("animator", animator));
    // Set after push_back because the counter it captures is the one in the Runner just added.
    animator->onAnimation = [count = all.back().ticks](Animator&, float) { ++*count; };

    auto stack = AnimatorStack::create();
    stack->add(longRun());
    all.push_back(runner("stack", stack));
    stack->onAnimation = [count = all.back().ticks](AnimatorStack&, const std::shared_ptr<Animator>&) { ++*count; };

    auto chain = AnimatorChain::create();
    chain->add(longRun());
    all.push_back(runner("chain", chain));
    chain->onAnimation = [count = all.back().ticks](AnimatorChain&, const std::shared_ptr<Animator>&) { ++*count; };

    auto sequencer = AnimationSequencer::create();
    sequencer->add(longRun(), 0);
    all.push_back(runner("sequencer", sequencer));
    sequencer->onAnimation = [count = all.back().ticks](AnimationSequencer&, const std::shared_ptr<Animator>&) {
        ++*count;
    };

    auto impulse = Impulse::create(0, 1.0f, 0.005f, 1.0f);  // never decays
    all.push_back(runner("impulse", impulse));
    impulse->onAnimation = [count = all.back().ticks](Impulse&) { ++*count; };
    return all;
}

using AnimationTimers = AnimationClock;

TEST_F(AnimationTimers, TimerHoldsItsObjectAndASecondStartLeavesOneTimer) {
    for (auto& r : runners()) {
        SCOPED_TRACE(r.name);
        std::weak_ptr<void> alive = r.object;
        r.start();
        // With two live timers each period would tick twice and the count below would read 6.
        r.start();
        r.object.reset();  // only the timer holds it now
        ticks(3);
        EXPECT_EQ(*r.ticks, 3);  // one tick per period: the first timer is gone
        ASSERT_FALSE(alive.expired());
        r.stop();  // releases the last reference from inside the call
        EXPECT_TRUE(alive.expired());
        ticks(1);
        EXPECT_EQ(*r.ticks, 3);
    }
}

}  // namespace
