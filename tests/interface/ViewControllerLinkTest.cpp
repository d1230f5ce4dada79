/*
 * Follows the link between controller and audio unit: connection in either order, echoes of edits,
 * a second unit, visibility checks, teardown and the module entry point. Captured standard output
 * is the main probe. Drain runs pending main-queue work, and runFor runs the loop, during which
 * the controller's timer ticks. In both orders the connection waits for a main-queue pass, so each
 * case drains before reading what was printed.
 */
#include <gtest/gtest.h>

#include "AudioToolbox/AudioComponent.h"
#include "CoreAudioKit/AUViewController.h"
#include "ControllerFixture.h"
#include "Dispatch/Timer.h"
#include "Foundation/Describe.h"
#include "UIKit/UIControl.h"

namespace {

using kivo::test::ControllerFixture;
using Link = ControllerFixture;

TEST_F(Link, ViewFirstThenUnit) {
    kivo::test::StdoutCapture out;
    showView();
    // Three 0.04-second periods give three ticks. Each tick before a unit exists prints the
    // not-initialized warning, after the single nil-plugin warning.
    runFor(0.04 * 3);
    EXPECT_EQ(out.takeSoFar(),
              "AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).\n"
              "WARNING: The Audio unit is not initialized.\n"
              "WARNING: The Audio unit is not initialized.\n"
              "WARNING: The Audio unit is not initialized.\n");

    const auto unit = makeUnit();
    ASSERT_TRUE(unit);
    // Making the unit prints only didSet. The connection lines appear once the main queue drains.
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "AU Diagnostics"), std::vector<std::string>{"AU Diagnostics: AUAudioUnit::didSet()"})
        << "the connection waits for the main queue";
    drain();
    const auto all = lines(out.takeSoFar());
    const auto start = std::find(all.begin(), all.end(), "AU Diagnostics: We are about to connect the audio unit to its view controller.");
    // The six-line header starting at the connect message must fit inside the captured lines, or
    // the slice below would run past the end.
    ASSERT_LE(start + 6, all.end());
    const std::vector<std::string> head(start, start + 6);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "AU Diagnostics: We are about to connect the audio unit to its view controller.",
                        "Audio Unit's documents path is: " + documents.path().string(),
                        std::string("Audio Unit's resources path is: ") + KIVO_RESOURCES_DIR,
                        "AU Diagnostics: Retriving parameters from the audio unit: ",
                        "ExtensionViewController: Extracting at the parameter tree: ",
                        "",
                    }));
    const auto connected = std::find(all.begin(), all.end(), "AU Diagnostics: Connected parameters to the plugins interface.");
    ASSERT_NE(connected, all.end());
    // Then the 29 values, in tree order, each with its current value.
    std::vector<std::string> pushed;
    for (auto it = connected + 1; it != all.end(); ++it)
        if (it->rfind("editor received", 0) == 0) pushed.push_back(*it);
    // After the connected message there is one line per parameter, 29 in all. Each is matched
    // against the tree's own order and its current value as formatted by describe.
    ASSERT_EQ(pushed.size(), 29u);
    const auto parameters = unit->parameterTree()->allParameters();
    for (std::size_t i = 0; i < 29; ++i)
        EXPECT_EQ(pushed[i], "editor received parameter : address: " + std::to_string(parameters[i]->address()) +
                                 ", value: " + kivo::describe(parameters[i]->value()));
    const std::string& text = controller->mainView->baseClass().textDisplay;
    // Connection also fills the panel text, whose first line is checked, and sets the slider from
    // parameter 0.
    EXPECT_EQ(text.substr(0, text.find('\n')), "Chorus Mix");
    EXPECT_FLOAT_EQ(controller->brightnessSlider->value(), unit->parameterTree()->parameterWithAddress(0)->value());
    EXPECT_EQ(controller->parameters().size(), 29u);

    // Connected: ticks say nothing, bypassed or not.
    runFor(0.04 * 2);
    unit->setShouldBypassEffect(true);
    runFor(0.04 * 2);
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "WARNING"), std::vector<std::string>{});
}

TEST_F(Link, UnitFirstIsConnectedWhenTheViewLoads) {
    kivo::test::StdoutCapture out;
    const auto unit = makeUnit();
    drain();
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "AU Diagnostics"),
              (std::vector<std::string>{"AU Diagnostics: AUAudioUnit::didSet()", "AU Diagnostics: WARNING: Plugin view is not loaded."}));
    showView();
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "AU Diagnostics"), std::vector<std::string>{}) << "the connection is queued";
    drain();
    const std::string text = out.takeSoFar();
    // The queued connection runs exactly once: one connect header, 29 pushed values and a stored
    // observer token.
    EXPECT_EQ(linesStartingWith(text, "AU Diagnostics: We are about").size(), 1u);
    EXPECT_EQ(linesStartingWith(text, "editor received parameter").size(), 29u);
    EXPECT_TRUE(controller->parameterObserverToken().has_value());
    // A later value reaches the panel through the observer.
    unit->parameterTree()->parameterWithAddress(7)->setValue(0.75f);
    drain();
    EXPECT_DOUBLE_EQ(controller->mainView->baseClass().valueDepth, 0.75);
    runFor(0.04 * 2);
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "WARNING"), std::vector<std::string>{});
}

TEST_F(Link, PanelEditReturnsOnceOneMainQueuePassLater) {
    showView();
    const auto unit = makeUnit();
    drain();
    kivo::test::StdoutCapture out;
    controller->onKivoZellChorusViewParameter(8, 0.5f);
    // A panel edit writes the tree at once. Its echo back to the panel arrives only on the next
    // drain, as a single line for address 8.
    EXPECT_FLOAT_EQ(unit->parameterTree()->parameterWithAddress(8)->value(), 0.5f);
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "editor received"), std::vector<std::string>{});
    drain();
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "editor received"),
              std::vector<std::string>{"editor received parameter : address: 8, value: 0.5"});
    // The same value again changes nothing in the tree: nothing returns.
    controller->onKivoZellChorusViewParameter(8, 0.5f);
    drain();
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "editor received"), std::vector<std::string>{});
}

TEST_F(Link, SecondFactoryCallConnectsTheNewUnitAndKeepsTheOldObserver) {
    showView();
    const auto first = makeUnit();
    drain();
    const auto firstToken = controller->parameterObserverToken();
    const auto second = makeUnit();
    drain();
    // The second factory call replaces the controller's unit and tree. The first tree's observer
    // stays registered, so a change there still prints an echo.
    ASSERT_NE(first, second);
    EXPECT_EQ(controller->audioUnit(), second);
    EXPECT_EQ(controller->parameterTree(), second->parameterTree());
    kivo::test::StdoutCapture out;
    // The old tree still reports to the panel.
    first->parameterTree()->parameterWithAddress(9)->setValue(0.25f);
    drain();
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "editor received"),
              std::vector<std::string>{"editor received parameter : address: 9, value: 0.25"});
    EXPECT_TRUE(firstToken.has_value());
    EXPECT_TRUE(controller->parameterObserverToken().has_value());
}

TEST_F(Link, IsViewVisible) {
    showView({1024, 600});
    auto root = controller->view();
    auto outer = std::make_shared<UIView>(CGRect::make(0, 0, 200, 200));
    auto inner = std::make_shared<UIView>(CGRect::make(10, 10, 50, 50));
    root->addSubview(outer);
    outer->addSubview(inner);
    // A plain view inside the root and within bounds counts as visible. Each failing case below
    // changes one condition and restores it before the next.
    EXPECT_TRUE(controller->isViewVisible(*inner));
    inner->setHidden(true);
    EXPECT_FALSE(controller->isViewVisible(*inner)) << "hidden view";
    inner->setHidden(false);
    outer->setHidden(true);
    EXPECT_FALSE(controller->isViewVisible(*inner)) << "hidden ancestor with a superview";
    outer->setHidden(false);
    inner->setFrame(CGRect::make(300, 10, 50, 50));
    // The frame at x = 300 lies beyond the 200-point width of its superview.
    EXPECT_FALSE(controller->isViewVisible(*inner)) << "outside its superview";
    inner->setFrame(CGRect::make(10, 10, 50, 50));
    outer->setFrame(CGRect::make(2000, 0, 200, 200));
    EXPECT_FALSE(controller->isViewVisible(*inner)) << "ancestor outside its superview";
    // The window is the top: its own hidden flag is not looked at.
    outer->setFrame(CGRect::make(0, 0, 200, 200));
    window->setHidden(true);
    EXPECT_TRUE(controller->isViewVisible(*inner));
    // A view never added to a window is not visible, whatever its frame.
    UIView loose(CGRect::make(0, 0, 10, 10));
    EXPECT_FALSE(controller->isViewVisible(loose)) << "no window";
}

TEST_F(Link, TeardownFreesUnitViewsAndTimer) {
    showView();
    // Held only weakly here, so the controller's reference is what keeps the unit alive.
    std::weak_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit = makeUnit();
    drain();
    std::weak_ptr<UIView> panel = controller->mainView;
    std::weak_ptr<Timer> timer = controller->timer();
    std::weak_ptr<AudioUnitViewController> weakController = controller;
    ASSERT_TRUE(timer.lock() && timer.lock()->isValid());
    // Detaching the controller from the window and dropping the last strong reference must free
    // all four objects once queued work and 0.1 s of loop time have run.
    window->setRootViewController(nullptr);
    controller.reset();
    drain();
    runFor(0.1);
    EXPECT_TRUE(weakController.expired());
    EXPECT_TRUE(unit.expired());
    EXPECT_TRUE(panel.expired());
    EXPECT_TRUE(timer.expired());
}

TEST_F(Link, ModuleInstanceSharesOneContext) {
    auto made = AudioUnitViewController::instantiate(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription, 0);
    ASSERT_TRUE(made.has_value());
    std::shared_ptr<AUAudioUnit> unit = std::move(*made);
    std::shared_ptr<AUViewController> answered;
    unit->requestViewController([&](std::shared_ptr<AUViewController> c) { answered = std::move(c); });
    // The controller is handed over only on a main-queue pass, so nothing arrives before drain.
    EXPECT_FALSE(answered) << "answered on the main queue";
    drain();
    ASSERT_TRUE(answered);
    auto typed = std::dynamic_pointer_cast<AudioUnitViewController>(answered);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->audioUnit().get(), unit.get());
    std::weak_ptr<AUAudioUnit> weakUnit = unit;
    std::weak_ptr<AUViewController> weakController = answered;
    typed.reset();
    // Either pointer keeps everything alive; the last one frees all.
    unit.reset();
    drain();
    EXPECT_FALSE(weakUnit.expired());
    answered.reset();
    drain();
    EXPECT_TRUE(weakUnit.expired());
    EXPECT_TRUE(weakController.expired());

    // A unit that no controller made answers null.
    auto plain = Kivo_Zell_Chorus_Extension_AudioUnit::create(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    ASSERT_TRUE(plain.has_value());
    bool called = false;
    (*plain)->requestViewController([&](std::shared_ptr<AUViewController> c) {
        called = true;
        EXPECT_FALSE(c);
    });
    drain();
    EXPECT_TRUE(called);
}

TEST_F(Link, FactoryErrorStoresNothing) {
    // A default-constructed description makes the factory fail, and the controller stores no unit.
    auto made = controller->createAudioUnit(AudioComponentDescription{});
    EXPECT_FALSE(made.has_value());
    EXPECT_FALSE(controller->audioUnit());
}

}  // namespace
