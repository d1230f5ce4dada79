#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/AnimationSequencer.h"
#include "Common/AnimatorChain.h"
#include "support/TestHelpers.h"
#include "tests/Common/AnimationClock.h"

namespace {

const char* const kNoAnimators = "WARNUNG: Es sind keine Animator Objekte definiert.\n";

class AnimatorChainTest : public AnimationClock {
protected:
    void watch(AnimatorChain& chain) {
        chain.onAnimation = [this](AnimatorChain&, const std::shared_ptr<Animator>& m) { note(names[m.get()]); };
        chain.onFinished = [this](AnimatorChain& c) { note("finished at " + std::to_string(c.getCurrentIndex())); };
    }
    std::vector<std::shared_ptr<Animator>> three() { return {member("A", 1), member("B", 1), member("C", 1)}; }
};

TEST_F(AnimatorChainTest, PlaysMembersOneAfterAnother) {
    auto chain = AnimatorChain::create();
    watch(*chain);
    const auto members = three();
    for (auto& m : members) chain->add(m);
    chain->add(nullptr);
    chain->start();
    ticks(8);
    const std::vector<std::string> expected = {"1 A", "2 A", "3 B", "4 B", "5 C", "6 C", "6 finished at 3"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(chain->getCurrentIndex(), 0);
    EXPECT_EQ(chain->getCurrentItem(), members[0]);
}

TEST_F(AnimatorChainTest, AsynchronousModeStartsOneMemberPerTick) {
    auto chain = AnimatorChain::create();
    watch(*chain);
    auto members = three();
    std::vector<std::string> memberEvents;
    for (auto& m : members) {
        m->onFinished = [&, name = names[m.get()]](Animator&, float) {
            memberEvents.push_back(std::to_string(tick) + " " + name + " done");
        };
        chain->add(m);
    }
    chain->async = true;
    chain->start();
    ticks(6);
    EXPECT_EQ(events, (std::vector<std::string>{"1 A", "2 B", "3 C", "3 finished at 3"}));
    // Each runs on its own timer from its start: one step, then its closing tick.
    EXPECT_EQ(memberEvents, (std::vector<std::string>{"3 A done", "4 B done", "5 C done"}));
}

TEST_F(AnimatorChainTest, BackwardRunPlaysLastToFirstAndFinishes) {
    auto chain = AnimatorChain::create();
    watch(*chain);
    for (auto& m : three()) chain->add(m);
    chain->setBackwards(true);
    chain->start();
    ticks(8);
    const std::vector<std::string> expected = {"1 C", "2 C", "3 B", "4 B", "5 A", "6 A", "6 finished at -1"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(chain->getCurrentIndex(), 0);

    // Forward again: the step is +1 and the members, finished now, pass one per tick.
    events.clear();
    tick = 0;
    chain->setBackwards(false);
    chain->start();
    ticks(4);
    EXPECT_EQ(events, (std::vector<std::string>{"1 A", "2 B", "3 C", "3 finished at 3"}));
}

TEST_F(AnimatorChainTest, EmptyChainWarnsEveryTickAndNeverFinishes) {
    auto chain = AnimatorChain::create();
    watch(*chain);
    chain->start();
    kivo::test::StdoutCapture capture;
    ticks(3);
    EXPECT_EQ(capture.take(), std::string(kNoAnimators) + kNoAnimators + kNoAnimators);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(chain->getCurrentItem(), nullptr);
    chain->stop();
}

TEST_F(AnimatorChainTest, RemoveAllStopsWithoutFinishing) {
    auto chain = AnimatorChain::create();
    std::weak_ptr<AnimatorChain> alive = chain;
    watch(*chain);
    auto members = three();
    for (auto& m : members) chain->add(m);
    chain->start();
    ticks(3);
    chain->removeAll();
    chain.reset();
    ticks(3);
    EXPECT_TRUE(alive.expired());  // its timer is gone
    EXPECT_EQ(events, (std::vector<std::string>{"1 A", "2 A", "3 B"}));
    EXPECT_FALSE(members[1]->isFinished());  // left where its run had reached
}

TEST_F(AnimatorChainTest, RemovingMembersDuringARun) {
    auto chain = AnimatorChain::create();
    watch(*chain);
    auto a = member("A", 1), b = member("B", 3), c = member("C", 1);
    for (auto& m : {a, b, c}) chain->add(m);
    chain->start();
    ticks(3);  // A done, B stepped once
    EXPECT_EQ(chain->getCurrentItem(), b);
    chain->remove(member("X", 1));  // not in the list: nothing taken out
    EXPECT_EQ(chain->getCount(), 3);
    chain->remove(a);  // B's predecessor: the index now points at C
    EXPECT_EQ(chain->getCurrentItem(), c);
    ticks(1);
    EXPECT_EQ(events.back(), "4 C");
    EXPECT_FALSE(b->isFinished());
    EXPECT_EQ(b->getValue(), 1.0f / 3.0f);

    // The current member being the last and taken out: the index moves to the new last one.
    chain->remove(c);
    ticks(1);
    EXPECT_EQ(events.back(), "5 B");
    chain->stop();
    EXPECT_EQ(chain->getCurrentItem(), b);
}

// The warnings reach a pipe as they are written, before anything flushes standard output
// (a pipe is not a terminal: without line buffering they would wait in the stream's buffer).
TEST(AnimationWarnings, ReachAPipeLineByLine) {
    std::fflush(stdout);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(ends[1], STDOUT_FILENO), 0);
    AnimatorChain::create()->animate();
    AnimationSequencer::create()->animate();
    AnimationSequencer::create()->add(nullptr, 0);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::string arrived(4096, '\0');
    const auto got = ::read(ends[0], arrived.data(), arrived.size());
    arrived.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(arrived, std::string(kNoAnimators) + kNoAnimators + "FEHLER: Das Animator Objekt ist ungültig.\n");
}

}  // namespace
