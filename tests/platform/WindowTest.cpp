/*
 * Tests the window and view layer in two ways. An SDL window, also checked at pixel scale 2, sends
 * mouse and finger input to the view hit at touch-down. It cancels a touch on focus loss, and only
 * one such window may exist at a time. Its event pump wakes for queued work and timers. Headless
 * windows cover view geometry, control events, view controller loading and segues, and alerts.
 * Events pushed into SDL's queue reach views only when pumpEvents runs, so each test pushes a
 * whole gesture and then pumps once.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RunLoop.h"
#include "Dispatch/Timer.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIWindow.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

namespace {

// Runs prepareUiEnvironment during static initialisation, before any test here makes a window; the
// flag itself is not read.
[[maybe_unused]] const bool kUiEnvironment = kivo::test::prepareUiEnvironment();

// Records the touches it receives, in its own coordinates.
class TouchRecorder final : public UIView {
public:
    using UIView::UIView;
    // phase is 'b', 'm', 'e' or 'c' for began, moved, ended or cancelled; location is in the
    // recorder's own coordinates.
    struct Entry {
        char phase;
        CGPoint location;
    };
    std::vector<Entry> entries;
    void touchesBegan(const UITouchSet& t, const UIEvent*) override { record('b', t); }
    void touchesMoved(const UITouchSet& t, const UIEvent*) override { record('m', t); }
    void touchesEnded(const UITouchSet& t, const UIEvent*) override { record('e', t); }
    void touchesCancelled(const UITouchSet& t, const UIEvent*) override { record('c', t); }

private:
    // A failed ASSERT_EQ returns from record, so a callback with more or fewer than one touch
    // records nothing. location(this) converts to local coordinates: a touch at window point (60,
    // 50) on the target framed at (50, 40) records (10, 10).
    void record(char phase, const UITouchSet& touches) {
        ASSERT_EQ(touches.size(), 1u);
        entries.push_back({phase, (*touches.begin())->location(this)});
    }
};

// The target covers x 50 to 150 and other covers x 160 to 260, both at y 40 to 120, so a point can
// be over exactly one of them or over neither.
struct Scene {
    std::shared_ptr<UIViewController> controller = std::make_shared<UIViewController>();
    std::shared_ptr<TouchRecorder> target = std::make_shared<TouchRecorder>(CGRect::make(50, 40, 100, 80));
    std::shared_ptr<TouchRecorder> other = std::make_shared<TouchRecorder>(CGRect::make(160, 40, 100, 80));

    void attach(UIWindow& window) {
        // The root controller is set before its view is used, so view() here is the view the
        // window shows.
        window.setRootViewController(controller);
        // Blue lets the pixel test recognise the root view at a point outside both recorders.
        controller->view()->setBackgroundColor(UIColor(0, 0, 1, 1));
        controller->view()->addSubview(target);
        controller->view()->addSubview(other);
    }
};

// which defaults to 0 for a real mouse; SDL_TOUCH_MOUSEID marks mouse events that SDL makes from a
// finger. A failed ASSERT_TRUE leaves only this helper, not the calling test.
void pushMouse(Uint32 type, int x, int y, Uint32 which = 0) {
    ASSERT_TRUE(kivo::test::pushMouse(type, x, y, which));
}

// Reads one pixel at surface pixel coordinates, not points. It copies BytesPerPixel bytes from row
// y and column x, with the surface locked, and decodes them with the surface's own format.
std::array<int, 3> windowPixel(UIWindow& window, int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(window.sdlWindow());
    SDL_LockSurface(s);
    Uint32 p = 0;
    std::memcpy(&p, static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(p, s->format, &r, &g, &b);
    return {r, g, b};
}

// The parameter is the window scale, pixels per point.
class SDLWindowTest : public ::testing::TestWithParam<double> {};

TEST_P(SDLWindowTest, MouseDragReachesTheViewHitAtButtonDown) {
    const double scale = GetParam();
    auto made = UIWindow::makeSDL("test", {320, 200}, scale);
    ASSERT_TRUE(made) << made.error();
    auto& window = **made;
    Scene scene;
    scene.attach(window);
    // The first pump handles the window's startup events and draws the tree before the pixel is
    // read.
    window.pumpEvents(0);
    EXPECT_EQ(window.scale(), scale);
    // What the window shows is the drawn tree.
    EXPECT_EQ(windowPixel(window, static_cast<int>(10 * scale), static_cast<int>(10 * scale)), (std::array<int, 3>{0, 0, 255}));

    // Down on the target at (60, 50) points; the drag leaves it and ends over the other view.
    const auto units = [scale](double points) { return static_cast<int>(points * scale); };
    // SDL coordinates are pixels, so each point value is multiplied by the scale: at scale 2, (60,
    // 50) points is pushed as (120, 100).
    pushMouse(SDL_MOUSEBUTTONDOWN, units(60), units(50));
    pushMouse(SDL_MOUSEMOTION, units(70), units(60));
    // (200, 60) lies over other, but the touch stays with the target that took the button-down.
    pushMouse(SDL_MOUSEMOTION, units(200), units(60));
    pushMouse(SDL_MOUSEBUTTONUP, units(200), units(60));
    window.pumpEvents(0);

    const auto& got = scene.target->entries;
    ASSERT_EQ(got.size(), 4u);
    // Each point is the window point minus the target origin (50, 40): (60, 50) gives (10, 10),
    // (70, 60) gives (20, 20) and (200, 60) gives (150, 20).
    const std::vector<std::pair<char, CGPoint>> expected{{'b', {10, 10}}, {'m', {20, 20}}, {'m', {150, 20}}, {'e', {150, 20}}};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].phase, expected[i].first);
        EXPECT_EQ(got[i].location, expected[i].second);
    }
    EXPECT_TRUE(scene.other->entries.empty());
    // The button-up ends the touch, so the window holds none afterwards.
    EXPECT_FALSE(window.hasActiveTouch());
}

INSTANTIATE_TEST_SUITE_P(Scales, SDLWindowTest, ::testing::Values(1.0, 2.0));

TEST(SDLWindow, FocusLossCancelsAndTouchMouseEventsAreIgnored) {
    auto made = UIWindow::makeSDL("test", {320, 200});
    ASSERT_TRUE(made) << made.error();
    auto& window = **made;
    Scene scene;
    scene.attach(window);
    // Mouse events that SDL derives from a finger are not a second touch.
    pushMouse(SDL_MOUSEBUTTONDOWN, 60, 50, SDL_TOUCH_MOUSEID);
    window.pumpEvents(0);
    EXPECT_TRUE(scene.target->entries.empty());

    pushMouse(SDL_MOUSEBUTTONDOWN, 60, 50);
    // Focus loss falls between the real button-down and button-up. The target gets 'b' and then
    // 'c', and the later button-up adds nothing.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // The window ID routes the event to this window.
    focus.window.windowID = SDL_GetWindowID(window.sdlWindow());
    SDL_PushEvent(&focus);
    pushMouse(SDL_MOUSEBUTTONUP, 60, 50);
    window.pumpEvents(0);
    ASSERT_EQ(scene.target->entries.size(), 2u);
    EXPECT_EQ(scene.target->entries[0].phase, 'b');
    EXPECT_EQ(scene.target->entries[1].phase, 'c');

    // A finger is a touch like the mouse.
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 7;
    // SDL gives finger positions as fractions of the window size. 200/320 and 50/200 in a 320 by
    // 200 window give point (200, 50), which is inside other at local (40, 10).
    finger.tfinger.x = 200.0f / 320.0f;
    finger.tfinger.y = 50.0f / 200.0f;
    SDL_PushEvent(&finger);
    // Reusing the event keeps fingerId 7 and the position, so the up ends the touch that the down
    // began.
    finger.type = SDL_FINGERUP;
    SDL_PushEvent(&finger);
    window.pumpEvents(0);
    ASSERT_EQ(scene.other->entries.size(), 2u);
    EXPECT_NEAR(scene.other->entries[0].location.x, 40, 0.01);
    EXPECT_NEAR(scene.other->entries[0].location.y, 10, 0.01);
    EXPECT_EQ(scene.other->entries[1].phase, 'e');
}

TEST(SDLWindow, OnlyOneWindowAtATime) {
    auto first = UIWindow::makeSDL("one", {100, 100});
    ASSERT_TRUE(first);
    // A second SDL window is refused while the first exists; resetting the pointer the first
    // result holds allows a new one.
    EXPECT_FALSE(UIWindow::makeSDL("two", {100, 100}));
    first->reset();
    EXPECT_TRUE(UIWindow::makeSDL("three", {100, 100}));
}

TEST(SDLWindow, WorkQueuedFromAnotherThreadWakesAWaitingPump) {
    auto made = UIWindow::makeSDL("test", {100, 100});
    ASSERT_TRUE(made);
    auto& window = **made;
    // Clears startup events so the timed loop measures only the wait for the queued block.
    window.pumpEvents(0);
    std::atomic<bool> ran{false};
    // ran is atomic because the block that sets it is made on the sender thread and runs on the
    // pumping thread.
    std::thread sender([&ran] {
        // The delay lets the pump start waiting before the block is queued, so the block must wake
        // a pump that is already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        DispatchQueue::main().async([&ran] { ran = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) window.pumpEvents(20.0);
    const auto waited = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_TRUE(ran);
    // Each pump may wait up to 20.0, so finishing in under five seconds shows the queued block
    // ended the wait early; the 20-second loop limit only stops a hang.
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(SDLWindow, PumpWakesForTheNextTimer) {
    auto made = UIWindow::makeSDL("test", {100, 100});
    ASSERT_TRUE(made);
    int fired = 0;
    // The timer fires after 0.05; the pump must end its wait at that time rather than sleep
    // through its whole 20.0.
    auto timer = Timer::scheduledTimer(0.05, false, [&fired](Timer&) { ++fired; });
    const auto start = std::chrono::steady_clock::now();
    while (fired == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) (*made)->pumpEvents(20.0);
    EXPECT_EQ(fired, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ViewTree, TransformsHitTestingAndAutoresizing) {
    auto window = UIWindow::makeHeadless({200, 100});
    auto parent = std::make_shared<UIView>(CGRect::make(50, 0, 100, 100));
    auto child = std::make_shared<UIView>(CGRect::make(10, 10, 20, 20));
    parent->addSubview(child);
    window->addSubview(parent);
    // Adding the parent to the window gives the child a window as well.
    EXPECT_EQ(child->window(), window.get());
    // The child's origin (10, 10) in a parent at (50, 0) is (60, 10) in window coordinates.
    EXPECT_EQ(child->convertTo({0, 0}, nullptr), (CGPoint{60, 10}));
    EXPECT_EQ(window->hitTest({65, 15}, nullptr), child);
    EXPECT_EQ(window->hitTest({55, 5}, nullptr), parent);
    // Scaled twice about its centre (100, 50): the child's corner moves away from it.
    parent->setTransform(CGAffineTransform::scale(2, 2));
    EXPECT_EQ(child->convertTo({0, 0}, nullptr), (CGPoint{20, -30}));
    EXPECT_EQ(child->convertFrom({20, -30}, nullptr), (CGPoint{0, 0}));
    EXPECT_EQ(parent->frame(), CGRect::make(0, -50, 200, 200));
    child->setHidden(true);
    EXPECT_EQ(window->hitTest({25, -25}, nullptr), nullptr);  // outside the window's own bounds
    // With the child hidden, the parent takes (30, 5), even though it lies inside the child's
    // transformed frame (20 to 60, -30 to 10).
    EXPECT_EQ(window->hitTest({30, 5}, nullptr), parent);

    // A flexible-size view follows its superview's size change.
    parent->setTransform(CGAffineTransform::identity());
    auto flexible = std::make_shared<UIView>(CGRect::make(5, 5, 90, 90));
    flexible->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    auto fixed = std::make_shared<UIView>(CGRect::make(5, 5, 10, 10));
    parent->addSubview(flexible);
    parent->addSubview(fixed);
    // The parent grows by 50 in width and shrinks by 20 in height. The flexible view goes from 90
    // by 90 to 140 by 70, and the fixed view, with no mask, keeps its frame.
    parent->setFrame(CGRect::make(50, 0, 150, 80));
    EXPECT_EQ(flexible->frame(), CGRect::make(5, 5, 140, 70));
    EXPECT_EQ(fixed->frame(), CGRect::make(5, 5, 10, 10));
    // A parent owns its subviews: removal releases the child.
    std::weak_ptr<UIView> weak = fixed;
    // After this reset the parent holds the only strong reference to fixed.
    fixed.reset();
    // The temporary from lock() lives only until the end of this statement, so after removal no
    // owner is left.
    weak.lock()->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
}

TEST(ViewTree, HeadlessClickSendsControlEventsAndHiddenOrTransparentViewsAreSkipped) {
    auto window = UIWindow::makeHeadless({200, 100});
    auto button = std::make_shared<UIButton>(CGRect::make(10, 10, 80, 30));
    std::vector<unsigned> events;
    button->addTarget([&events](UIControl&) { events.push_back(UIControl::touchDown); }, UIControl::touchDown);
    button->addTarget([&events](UIControl&) { events.push_back(UIControl::touchUpInside); }, UIControl::touchUpInside);
    button->addTarget([&events](UIControl&) { events.push_back(UIControl::touchUpOutside); }, UIControl::touchUpOutside);
    window->addSubview(button);
    // Button-down at (20, 20) and button-up at (25, 20) are both inside the button (10 to 90, 10
    // to 40), giving touchDown and then touchUpInside.
    window->deliverTouch(UITouch::Phase::began, {20, 20});
    window->deliverTouch(UITouch::Phase::ended, {25, 20});
    window->deliverTouch(UITouch::Phase::began, {20, 20});
    // The drag ends outside the button, so the second touch gives touchUpOutside instead.
    window->deliverTouch(UITouch::Phase::moved, {150, 20});
    window->deliverTouch(UITouch::Phase::ended, {150, 20});
    EXPECT_EQ(events, (std::vector<unsigned>{UIControl::touchDown, UIControl::touchUpInside, UIControl::touchDown,
                                             UIControl::touchUpOutside}));
    events.clear();
    button->setAlpha(0.0);
    // A fully transparent button is not hit, so the point falls to the window itself and the
    // button receives no events.
    EXPECT_EQ(window->hitTest({20, 20}, nullptr), window);
    window->deliverTouch(UITouch::Phase::began, {20, 20});
    window->deliverTouch(UITouch::Phase::ended, {20, 20});
    EXPECT_TRUE(events.empty());

    // A slider moves with the touch and reports; a value set in code reports nothing.
    auto slider = std::make_shared<UISlider>(CGRect::make(0, 60, 200, 20));
    int changes = 0;
    slider->addTarget([&changes](UIControl&) { ++changes; }, UIControl::valueChanged);
    window->addSubview(slider);
    // A value set in code must not fire valueChanged.
    slider->setValue(0.3f);
    EXPECT_EQ(changes, 0);
    window->deliverTouch(UITouch::Phase::began, {100, 70});
    window->deliverTouch(UITouch::Phase::moved, {300, 70});
    window->deliverTouch(UITouch::Phase::ended, {300, 70});
    // The drag sends two valueChanged reports over its three phases, and the move past the right
    // edge clamps the value to 1.
    EXPECT_EQ(changes, 2);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    // NaN is stored as 0.
    slider->setValue(NAN);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
}

// Counts viewDidLoad and viewDidLayoutSubviews calls and records the identifier of the segue it
// prepares for.
class Presenter final : public UIViewController {
public:
    int loads = 0, layouts = 0;
    std::string prepared;
    void viewDidLoad() override { ++loads; }
    void viewDidLayoutSubviews() override { ++layouts; }
    void prepare(UIStoryboardSegue& segue, const std::any&) override {
        prepared = segue.identifier();
        EXPECT_EQ(segue.source(), this);
    }
};

TEST(ViewControllerTest, LoadingLayoutAndSegues) {
    auto window = UIWindow::makeHeadless({300, 200});
    auto controller = std::make_shared<Presenter>();
    EXPECT_FALSE(controller->isViewLoaded());
    window->setRootViewController(controller);
    // Setting the root controller loads its view once.
    EXPECT_TRUE(controller->isViewLoaded());
    EXPECT_EQ(controller->loads, 1);
    // Layout waits for renderNow, so only then is viewDidLayoutSubviews counted.
    window->renderNow();
    EXPECT_EQ(controller->layouts, 1);
    EXPECT_EQ(controller->view()->frame(), CGRect::make(0, 0, 300, 200));
    window->resize({400, 250}, 2.0);
    window->renderNow();
    EXPECT_EQ(controller->layouts, 2);
    EXPECT_EQ(controller->view()->frame(), CGRect::make(0, 0, 400, 250));
    // Resizing to 400 by 250 points at scale 2 gives a Cairo surface 800 pixels wide.
    EXPECT_EQ(cairo_image_surface_get_width(window->surface()), 800);

    {
        kivo::test::StdoutCapture capture;
        controller->performSegue("showNothing", {});
        // An unknown identifier only prints this message and presents nothing.
        EXPECT_EQ(capture.take(), "UIViewController: no segue with identifier \"showNothing\"\n");
    }
    EXPECT_EQ(controller->presentedViewController(), nullptr);

    auto destination = std::make_shared<UIViewController>();
    // The segue's factory returns the same destination, so the test can check exactly what was
    // presented.
    controller->addSegue("showPresets", [destination] { return destination; });
    // The controller is passed as the sender. prepare runs with the controller as source before
    // presentation, and the presented view fills the window.
    controller->performSegue("showPresets", controller.get());
    EXPECT_EQ(controller->prepared, "showPresets");
    EXPECT_EQ(controller->presentedViewController(), destination);
    EXPECT_EQ(destination->view()->window(), window.get());
    EXPECT_EQ(destination->view()->frame(), window->bounds());
    destination->dismiss(true);
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    EXPECT_EQ(destination->view()->superview(), nullptr);
    // Runs anything the dismissal queued so that it cannot run during a later test.
    kivo::test::drainMainQueue();
}

TEST(AlertTest, CompletionIsQueuedAndKeysRunTheActions) {
    // Runs work queued by earlier tests first, so the completion below is the only pending block.
    kivo::test::drainMainQueue();
    auto window = UIWindow::makeHeadless({400, 300});
    auto controller = std::make_shared<UIViewController>();
    window->setRootViewController(controller);

    std::vector<std::string> log;
    const auto makeAlert = [&log] {
        auto alert = UIAlertController::make("Save preset", "Enter a name", UIAlertController::Style::alert);
        alert->addTextField([](UITextField& field) { field.text = "Preset"; });
        alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel, [&log](UIAlertAction& a) { log.push_back(a.title()); }));
        alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle, [&log](UIAlertAction& a) { log.push_back(a.title()); }));
        return alert;
    };
    auto alert = makeAlert();
    bool presented = false;
    // The completion is queued rather than called, so presented stays false until the main queue
    // is drained.
    controller->present(alert, true, [&presented] { presented = true; });
    EXPECT_FALSE(presented);
    kivo::test::drainMainQueue();
    EXPECT_TRUE(presented);
    window->renderNow();  // lays out and draws the box with its field

    // " 2ü" is typed at the end of "Preset".
    EXPECT_TRUE(alert->typeText(" 2ü"));
    EXPECT_TRUE(alert->deleteBackward());  // one whole character
    EXPECT_EQ(alert->textFields()[0]->text, "Preset 2");
    // performDefaultAction runs the defaultStyle action "OK" and dismisses the alert.
    EXPECT_TRUE(alert->performDefaultAction());
    EXPECT_EQ(log, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(controller->presentedViewController(), nullptr);

    alert = makeAlert();
    controller->present(alert, true);
    // performCancelAction runs the cancel-style action, adding "Cancel" to the log.
    EXPECT_TRUE(alert->performCancelAction());
    EXPECT_EQ(log, (std::vector<std::string>{"OK", "Cancel"}));

    // Touching the right-hand button of the box runs "OK".
    alert = makeAlert();
    controller->present(alert, true);
    window->renderNow();
    // The centre of the 400 by 300 window.
    const CGPoint centre{200, 150};
    CGPoint ok{};
    bool found = false;
    // Taps 60 points right of centre, going down 2 points at a time from the centre. The scan
    // stops at the first tap that adds a third log entry, which is a button's action.
    for (double y = centre.y; y < 300 && !found; y += 2) {
        window->deliverTouch(UITouch::Phase::began, {centre.x + 60, y});
        window->deliverTouch(UITouch::Phase::ended, {centre.x + 60, y});
        if (log.size() == 3) {
            ok = {centre.x + 60, y};
            found = true;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(log.back(), "OK");
    // The hit must lie below the centre, so the buttons sit below the box's middle.
    EXPECT_GT(ok.y, centre.y);
    kivo::test::drainMainQueue();
}

}  // namespace
