/*
 * Tests the info overlay that showInfo fades in and out. The view is unhidden at alpha 0, and
 * animators then move its alpha and horizontal scale together. At the end the view is hidden and
 * its message cleared. Time advances through runFor in steps of one nominal animator period.
 * Animator::classCount is used to check that both animators are released.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Common/Animator.h"
#include "ControllerFixture.h"
#include "UIKit/UIControl.h"

namespace {

using kivo::test::ControllerFixture;
using Overlay = ControllerFixture;

// One nominal animator period.
constexpr double kTick = static_cast<double>(0.009f);

TEST_F(Overlay, FadesInThenOutAndHides) {
    showView();
    // Records the live animator count, so the end of the test can show it returns to this value
    // after drain.
    const auto animators = Animator::classCount.load();
    controller->showInfo("Hello");
    EXPECT_FALSE(controller->infoView->isHidden());
    EXPECT_EQ(controller->infoView->alpha(), 0.0);
    EXPECT_EQ(controller->infoMessage->text(), "Hello");
    double highest = 0;
    // 321 ticks in, 121 ticks out; one tick short of the end it still shows.
    for (int i = 0; i < 321 + 120; ++i) {
        runFor(kTick);
        highest = std::max(highest, controller->infoView->alpha());
        // The transform's horizontal scale always equals alpha, so the overlay grows while it
        // fades in.
        EXPECT_DOUBLE_EQ(controller->infoView->transform().a, controller->infoView->alpha());
    }
    EXPECT_FALSE(controller->infoView->isHidden());
    EXPECT_GT(highest, 0.998);
    // The peak comes just below 1 and never reaches it exactly.
    EXPECT_LT(highest, 1.0);
    runFor(kTick);
    EXPECT_TRUE(controller->infoView->isHidden());
    EXPECT_EQ(controller->infoMessage->text(), "");
    // Hiding does not reset alpha: it is left at about 0.056 of the peak.
    EXPECT_NEAR(controller->infoView->alpha(), 0.056 * highest, 0.001);
    // The animators are only released once the main queue is drained.
    drain();
    EXPECT_EQ(Animator::classCount.load(), animators) << "both animators are released";
}

TEST_F(Overlay, SecondShowRunsOnItsOwn) {
    showView();
    controller->showInfo("first");
    runFor(1.0);
    controller->showInfo("second");
    EXPECT_EQ(controller->infoMessage->text(), "second");
    // The first run ends at 3.978 s and hides the overlay while the second still runs.
    runFor(2.978 + kTick);
    EXPECT_TRUE(controller->infoView->isHidden());
    EXPECT_EQ(controller->infoMessage->text(), "");
    const double alpha = controller->infoView->alpha();
    runFor(0.1);
    // Alpha still changes after the hide, so the second run keeps animating a hidden view until it
    // too hides it.
    EXPECT_NE(controller->infoView->alpha(), alpha) << "the second animation still writes";
    runFor(1.0);
    EXPECT_TRUE(controller->infoView->isHidden());
}

}  // namespace
