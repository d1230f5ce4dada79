#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Common/Impulse.h"
#include "tests/Common/AnimationClock.h"

namespace {

class ImpulseTest : public AnimationClock {
protected:
    void watch(Impulse& impulse) {
        impulse.onAnimation = [this](Impulse& i) {
            values.push_back(i.getValue());
            note("move");
        };
        impulse.onCollision = [this](Impulse&) { note("bounce"); };
        impulse.onFinished = [this](Impulse& i) {
            finishedValue = i.getValue();
            finishedUnset = i.isFinished();
            note("finished");
        };
    }
    std::vector<float> values;
    float finishedValue = NAN;
    bool finishedUnset = true;
};

TEST_F(ImpulseTest, DefaultPushMovesTwentyFourTicksAndEndsInTheTwentyFifth) {
    auto impulse = Impulse::create(10, 1.0f);
    std::weak_ptr<Impulse> alive = impulse;
    watch(*impulse);
    impulse->start();
    impulse.reset();
    ticks(30, 0.009f);
    ASSERT_EQ(values.size(), 24u);
    EXPECT_FLOAT_EQ(values[0], 0.75f);
    EXPECT_EQ(events.back(), "25 finished");
    EXPECT_NEAR(finishedValue, 2.997f, 0.0005f);
    EXPECT_FALSE(finishedUnset);  // still set up inside onFinished
    EXPECT_TRUE(alive.expired());  // the run's end released it
}

TEST_F(ImpulseTest, DecayEdgeCases) {
    // Intensity 0 ends on the first tick without a move.
    auto still = Impulse::create(0, 1.0f, 0.009f, 0.0f);
    watch(*still);
    still->animate();
    EXPECT_EQ(events, std::vector<std::string>{"0 finished"});
    EXPECT_TRUE(still->isFinished());
    EXPECT_EQ(still->getValue(), 0.0f);
    EXPECT_EQ(still->getSourceValue(), 1.0f);  // kept after the run

    // A negative intensity alternates the direction.
    events.clear();
    auto alternating = Impulse::create(-3, 1.0f, 0.009f, -0.5f);
    EXPECT_FALSE(alternating->isFinished());  // a negative frame count still counts as set up
    watch(*alternating);
    for (int i = 0; i < 3; ++i) alternating->animate();
    EXPECT_EQ(values, (std::vector<float>{-0.5f, -0.25f, -0.375f}));

    // A decayed push equal to the threshold still moves; only a smaller one ends the run.
    values.clear();
    events.clear();
    auto edge = Impulse::create(0, 0.002f, 0.009f, 0.5f);
    watch(*edge);
    edge->animate();
    edge->animate();
    EXPECT_EQ(values, std::vector<float>{0.001f});
    EXPECT_EQ(events, (std::vector<std::string>{"0 move", "0 finished"}));
}

TEST_F(ImpulseTest, BounceOnTheBoundTakesTheMoveBackBeforeAnimation) {
    auto impulse = Impulse::create(0, 1.0f);
    watch(*impulse);
    impulse->setMinMax(true, -1.0f, 0.75f);
    impulse->animate();  // 0 + 0.75 lands exactly on the upper bound
    EXPECT_EQ(events, (std::vector<std::string>{"0 bounce", "0 move"}));
    EXPECT_EQ(impulse->getValue(), 0.0f);
    EXPECT_EQ(impulse->getAmount(), -0.75f);
    impulse->animate();  // the other way by the push times the intensity
    EXPECT_EQ(impulse->getValue(), -0.5625f);
    EXPECT_EQ(events.back(), "0 move");

    // Without bounces the value is never limited.
    auto free = Impulse::create(0, 4000.0f, 0.009f, 1.0f);
    free->animate();
    EXPECT_EQ(free->getValue(), 4000.0f);
}

TEST_F(ImpulseTest, StopEndsTheRunWithoutFinishingAndStartInsideOnFinishedIsUndone) {
    auto impulse = Impulse::create(0, 1.0f, 0.005f, 1.0f);  // never decays
    std::weak_ptr<Impulse> alive = impulse;
    watch(*impulse);
    impulse->start();
    ticks(100);
    EXPECT_EQ(values.size(), 100u);
    impulse->stop();
    EXPECT_TRUE(impulse->isFinished());
    EXPECT_EQ(impulse->getValue(), 0.0f);
    EXPECT_EQ(impulse->getAmount(), 0.0f);
    EXPECT_EQ(events.back(), "100 move");

    // The finishing tick calls onFinished and then stop(): a restart there does not survive.
    impulse->setup(0, 1.0f, 0.005f, 0.0f);
    impulse->onFinished = [](Impulse& i) {
        i.setup(0, 1.0f, 0.005f);
        i.start();
    };
    impulse->start();
    impulse.reset();
    ticks(3);
    EXPECT_TRUE(alive.expired());
}

}  // namespace
