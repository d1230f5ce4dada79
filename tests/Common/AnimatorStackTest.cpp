/*
 * Tests how an AnimatorStack steps all its members in one tick, removes each one as it finishes,
 * and reports finished in the tick after its list empties. The fixture's watch() turns every stack
 * callback into a "<tick> <what> <member>" line. The cases cover null and unset members, a looping
 * member that keeps the stack alive, and a member callback that empties the list mid-tick.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/AnimatorStack.h"
#include "tests/Common/AnimationClock.h"

namespace {

class AnimatorStackTest : public AnimationClock {
protected:
    // Records each callback as "<tick> <what> <member>".
    void watch(AnimatorStack& stack) {
        stack.onAnimation = [this](AnimatorStack&, const std::shared_ptr<Animator>& m) { log("step", m); };
        stack.onRemovedItem = [this](AnimatorStack&, const std::shared_ptr<Animator>& m) { log("removed", m); };
        stack.onFinished = [this](AnimatorStack&) { note("finished"); };
    }
    void log(const char* what, const std::shared_ptr<Animator>& member) {
        note(std::string(what) + " " + names[member.get()]);
    }
};

TEST_F(AnimatorStackTest, StepsMembersSideBySideAndFinishesInTheTickAfterTheLast) {
    auto stack = AnimatorStack::create();
    watch(*stack);
    auto a = member("A", 2), b = member("B", 4);
    stack->add(a);
    stack->add(nullptr);
    stack->add(b);
    // The null pointer is not stored, so only A and B count.
    EXPECT_EQ(stack->getCount(), 2);
    stack->start();
    ticks(7);
    // A has 2 frames and B has 4. Each member is stepped once per frame and once more in its
    // closing tick, where it is also removed. A closes in tick 3, B in tick 5, and the empty stack
    // reports finished in tick 6.
    const std::vector<std::string> expected = {
        "1 step A", "1 step B", "2 step A", "2 step B", "3 step A", "3 removed A", "3 step B",
        "4 step B", "5 step B", "5 removed B", "6 finished",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(stack->getCount(), 0);
    EXPECT_TRUE(a->isFinished());
    EXPECT_TRUE(b->isFinished());
    EXPECT_EQ(b->getValue(), 1.0f);
}

TEST_F(AnimatorStackTest, EmptyOrUnsetStackFinishesInItsFirstTick) {
    for (const bool withUnset : {false, true}) {
        events.clear();
        tick = 0;
        auto stack = AnimatorStack::create();
        watch(*stack);
        // An animator that was never set up produces no step or removed line, and the stack still
        // finishes in tick 1.
        if (withUnset) stack->add(Animator::create());
        stack->start();
        ticks(3);
        EXPECT_EQ(events, std::vector<std::string>{"1 finished"});
        EXPECT_EQ(stack->getCount(), 0);
    }
}

TEST_F(AnimatorStackTest, LoopingMemberKeepsItRunningUntilStopped) {
    auto stack = AnimatorStack::create();
    std::weak_ptr<AnimatorStack> alive = stack;
    watch(*stack);
    auto looping = member("L", 1);
    // A looped member never finishes, so the stack's list never empties and it keeps ticking.
    looping->looped = true;
    stack->add(looping);
    stack->start();
    stack.reset();  // the timer holds it
    ticks(50);
    ASSERT_FALSE(alive.expired());
    EXPECT_EQ(events.size(), 50u);
    EXPECT_EQ(events.back(), "50 step L");
    // Stopping drops the timer's hold, and the stack is gone by the next tick.
    alive.lock()->stop();
    ticks(1);
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(looping->isFinished());  // members are not told
}

TEST_F(AnimatorStackTest, CallbackThatEmptiesTheListTakesNothingElseOut) {
    auto stack = AnimatorStack::create();
    watch(*stack);
    auto a = member("A", 0), b = member("B", 3);
    a->onFinished = [stack](Animator&, float) { stack->reset(); };
    stack->add(a);
    stack->add(b);
    // animate() runs one tick directly, without a timer, so the log shows tick 0. A has 0 frames
    // and finishes at once, and its onFinished empties the list. The same tick still logs B's
    // step, but it takes nothing further out and logs no removed line.
    stack->animate();  // by hand: one tick while idle
    EXPECT_EQ(events, (std::vector<std::string>{"0 step A", "0 step B"}));
    EXPECT_EQ(stack->getCount(), 0);
    // B has 3 frames, so after one step it stays in the list.
    stack->add(b);
    stack->animate();
    EXPECT_EQ(stack->getCount(), 1);
}

}  // namespace
