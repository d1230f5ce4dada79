/*
 * Creates the audio unit and sweeps its depth parameter from a worker thread while the main thread
 * keeps running the loop in 0.04-second slices. It then checks that the panel settles on the last
 * value. The controller and its queues are shared by both threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ControllerFixture.h"

namespace {

using kivo::test::ControllerFixture;
using ViewControllerConcurrency = ControllerFixture;

TEST_F(ViewControllerConcurrency, FactoryAndParameterSetsOnAWorkerThreadWhileTheMainLoopTicks) {
    showView();
    std::atomic<bool> done{false};
    std::thread host([&] {
        auto unit = controller->createAudioUnit(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
        ASSERT_TRUE(unit.has_value());
        const auto depth = (*unit)->parameterTree()->parameterWithAddress(7);
        // Depth climbs in steps of 1/200, so the last set is exactly 1.0, the value the panel must
        // end on.
        for (int i = 1; i <= 200; ++i) depth->setValue(static_cast<float>(i) / 200.0f);
        done.store(true);
    });
    kivo::test::StdoutCapture out;
    while (!done.load()) runFor(0.04);
    host.join();
    drain();
    out.takeSoFar();
    ASSERT_TRUE(controller->audioUnit());
    EXPECT_DOUBLE_EQ(controller->mainView->baseClass().valueDepth, 1.0);
}

}  // namespace
