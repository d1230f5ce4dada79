// The effect's view controller in a headless window: Documents in a temporary folder, the
// main run loop on a virtual clock, standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Dispatch/Clock.h"
#include "Dispatch/RunLoop.h"
#include "UIKit/UIWindow.h"
#include "interface/AudioUnitViewController.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"
#include "support/VirtualClockTest.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace kivo::test {

class ControllerFixture : public VirtualClockTest {
protected:
    ControllerFixture() : VirtualClockTest(10.0) {}
    void SetUp() override {
        prepareUiEnvironment();
        RunLoop::main().runUntilIdle();
        VirtualClockTest::SetUp();
    }
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        controller.reset();
        VirtualClockTest::TearDown();
    }

    // Shows the controller's view in the window (loading it).
    void showView(CGSize size = {1024, 600}) {
        window = UIWindow::makeHeadless(size);
        window->setRootViewController(controller);
    }
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> makeUnit() {
        auto made = controller->createAudioUnit(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
        EXPECT_TRUE(made.has_value());
        return controller->audioUnit();
    }
    // Runs what is queued on the main queue.
    static void drain() { RunLoop::main().runUntilIdle(); }
    // Steps the virtual clock by `seconds`, firing the timers on the way.
    static void runFor(double seconds) { RunLoop::main().runFor(seconds); }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    static std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& line : lines(text))
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    TempDir documents;
    ScopedEnv documentsEnv{"KIVO_DOCUMENTS", documents.path().string()};
    ScopedEnv resourcesEnv{"KIVO_RESOURCES", std::string(KIVO_RESOURCES_DIR)};
    std::shared_ptr<AudioUnitViewController> controller = std::make_shared<AudioUnitViewController>();
    std::shared_ptr<UIWindow> window;
};

}  // namespace kivo::test
