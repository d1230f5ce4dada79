/*
 * Hosts a view tree on a cairo ARGB32 image surface, either headless or tied to the process's
 * single SDL2 window. SDL input becomes touches, gestures, scrolls and key actions. makeSDL claims
 * a process-wide flag, starts SDL video and installs a run-loop wake handler that pushes a
 * registered event, and the destructor undoes each of these. pumpEvents sleeps until an SDL event,
 * a run-loop timer or a gesture deadline, dispatches through handle, runs the main loop, ticks
 * gestures and renders when needsRedraw_ is set. Left-mouse input feeds both deliverTouch (one
 * touch at a time) and the gesture_ state, while finger events feed touches only.
 */
#include "UIKit/UIWindow.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "CoreGraphics/CGContext.h"
#include "Dispatch/RunLoop.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"

namespace {

// Set while an SDL window exists. makeSDL claims it with exchange, and every failure path and the
// destructor clear it again.
std::atomic<bool> gSDLWindowOpen{false};
// True while a wake event sits in the SDL queue; handle clears it when that event arrives, so at
// most one is queued at a time.
std::atomic<bool> gWakePending{false};
// SDL event type registered on the first makeSDL and reused by later windows; 0 until then.
Uint32 gWakeEvent = 0;
constexpr const char* kNoDisplay = "No display: set DISPLAY or SDL_VIDEODRIVER.";

bool isInvisibleDriver(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

// True when SDL_VIDEODRIVER (one name or a comma-separated list) names `driver`.
bool driverRequested(std::string_view driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) return false;
    // Example: SDL_VIDEODRIVER="x11,Dummy" with driver "dummy" fails on "x11" at the size check,
    // drops "x11," and then matches "Dummy" ignoring case.
    std::string_view rest(asked);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        // Comparing sizes first keeps std::equal from reading past the end of `driver`.
        if (name.size() == driver.size() &&
            std::equal(name.begin(), name.end(), driver.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        // The last name has no comma after it, so the list is done.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

// Only the frame is set here; each factory makes the surface afterwards, through makeSurface or
// syncSDLSize.
UIWindow::UIWindow(CGSize size, CGFloat scale) : UIView(CGRect{{0, 0}, size}), scale_(scale) {}

std::shared_ptr<UIWindow> UIWindow::makeHeadless(CGSize size, CGFloat scale) {
    // Zero, negative, infinite and NaN scales fall back to 1.
    std::shared_ptr<UIWindow> window(new UIWindow(size, scale > 0 && std::isfinite(scale) ? scale : 1.0));
    window->makeSurface();
    return window;
}

std::expected<std::shared_ptr<UIWindow>, std::string> UIWindow::makeSDL(const std::string& title, CGSize size,
                                                                       CGFloat scale) {
    // exchange returns the previous value, so a second caller sees true and leaves the flag set
    // for the window that is already open.
    if (gSDLWindowOpen.exchange(true)) return std::unexpected(std::string("a window is already open"));
    // On failure the flag is released so a later call can try again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        gSDLWindowOpen = false;
        return std::unexpected(std::string(kNoDisplay));
    }
    // SDL falls back to drivers that show nothing; a window nobody can see is only opened on
    // request.
    if (const char* driver = SDL_GetCurrentVideoDriver(); !driver || (isInvisibleDriver(driver) && !driverRequested(driver))) {
        // Shuts down the video subsystem started above before failing; a null driver name takes
        // this path too.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        gSDLWindowOpen = false;
        return std::unexpected(std::string(kNoDisplay));
    }
    // Registered once per process; later windows reuse the same event type.
    if (gWakeEvent == 0) gWakeEvent = SDL_RegisterEvents(1);
    // Initial SDL size in window units, rounded and at least 1: 400×300 points at scale 2 asks for
    // 800×600.
    const double unitsPerPoint = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    const int w = std::max(1, static_cast<int>(std::lround(size.width * unitsPerPoint)));
    const int h = std::max(1, static_cast<int>(std::lround(size.height * unitsPerPoint)));
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdl) {
        std::string error = std::string("SDL: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        gSDLWindowOpen = false;
        return std::unexpected(error);
    }
    // Scale 1 is provisional; syncSDLSize replaces both scale and frame from the sizes SDL
    // actually gave.
    std::shared_ptr<UIWindow> window(new UIWindow(size, 1.0));
    window->sdl_ = sdl;
    // 0 tells syncSDLSize to use the driver's pixel ratio alone.
    window->requestedScale_ = scale > 0 && std::isfinite(scale) ? scale : 0.0;
    window->setBackgroundColor(UIColor::black());
    // Must come after sdl_ is set, because it queries the SDL window.
    window->syncSDLSize();
    // Turns on the SDL_TEXTINPUT events that handle forwards to an alert.
    SDL_StartTextInput();
    // Cleared in case an earlier window left a wake event counted but unhandled.
    gWakePending = false;
    // The run loop calls this when it gets work; the pushed event ends the SDL_WaitEventTimeout in
    // pumpEvents early.
    kivo::RunLoop::main().setWakeHandler([] {
        // One wake event in flight is enough.
        if (gWakePending.exchange(true)) return;
        SDL_Event event{};
        event.type = gWakeEvent;
        // A failed push clears the flag so the next wake can try again.
        if (SDL_PushEvent(&event) != 1) gWakePending = false;
    });
    return window;
}

// Only an SDL window undoes makeSDL's setup. The wake handler goes first, so it can no longer push
// events, then text input, the window, the subsystem and the flag. The surface is destroyed in
// both modes.
UIWindow::~UIWindow() {
    if (sdl_) {
        kivo::RunLoop::main().setWakeHandler(nullptr);
        SDL_StopTextInput();
        SDL_DestroyWindow(sdl_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        gSDLWindowOpen = false;
    }
    if (surface_) cairo_surface_destroy(surface_);
}

// Sizes the surface to bounds × scale_, rounded and at least 1×1: 100.4×50 points at scale 2 gives
// 201×100 pixels. A new surface is blank, hence the redraw.
void UIWindow::makeSurface() {
    if (surface_) cairo_surface_destroy(surface_);
    const CGRect b = bounds();
    const int w = std::max(1, static_cast<int>(std::lround(b.size.width * scale_)));
    const int h = std::max(1, static_cast<int>(std::lround(b.size.height * scale_)));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    needsRedraw_ = true;
}

// An invalid scale keeps the old one, but the size always applies; the surface is rebuilt after
// setFrame so it uses the new bounds.
void UIWindow::resize(CGSize size, CGFloat scale) {
    if (scale > 0 && std::isfinite(scale)) scale_ = scale;
    setFrame(CGRect{{0, 0}, size});
    makeSurface();
}

// The window's pixel size and scale follow the SDL window: points are pixels / scale.
void UIWindow::syncSDLSize() {
    int uw = 0, uh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(sdl_, &uw, &uh);
    SDL_GetWindowSizeInPixels(sdl_, &pw, &ph);
    // Without a pixel size, window units stand in, which makes the ratio 1.
    if (pw <= 0 || ph <= 0) {
        pw = uw;
        ph = uh;
    }
    // Example: requested 1.5 on a window 800 units and 1600 pixels wide gives scale_ = 1.5 × 2 = 3
    // and a width of 1600 / 3 ≈ 533.3 points; with no request, scale_ = 2 and the width is 800
    // points.
    scale_ = requestedScale_ > 0 ? requestedScale_ * (uw > 0 ? static_cast<double>(pw) / uw : 1.0)
                                 : (uw > 0 ? static_cast<double>(pw) / uw : 1.0);
    setFrame(CGRect::make(0, 0, pw / scale_, ph / scale_));
    makeSurface();
}

// Window units become pixels through the per-axis ratio, then points through scale_: x = 100 with
// ratio 2 and scale_ 3 gives about 66.7 points. A zero size on an axis makes its ratio 1.
CGPoint UIWindow::pointFromWindowUnits(double x, double y) const {
    int uw = 0, uh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(sdl_, &uw, &uh);
    SDL_GetWindowSizeInPixels(sdl_, &pw, &ph);
    const double px = uw > 0 && pw > 0 ? static_cast<double>(pw) / uw : 1.0;
    const double py = uh > 0 && ph > 0 ? static_cast<double>(ph) / uh : 1.0;
    return {x * px / scale_, y * py / scale_};
}

// The old root's view is removed only if it was loaded, so replacing a root never forces its view
// to load. A null controller leaves the window empty; otherwise the view fills the bounds and
// resizes with the window.
void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (root_ && root_->isViewLoaded()) root_->view()->removeFromSuperview();
    root_ = std::move(controller);
    if (!root_) return;
    auto view = root_->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(flexibleWidth | flexibleHeight);
    addSubview(view);
}

namespace {
// What `controller` presents (to the end of that chain) covers it and its children; else the
// last child that presents something, searched the same way.
std::shared_ptr<UIViewController> frontmostOf(const std::shared_ptr<UIViewController>& controller) {
    // Presentations win over children. Children are tried last to first, and a child counts only
    // if its search ends somewhere other than itself. Example: root with children A and B where
    // only A presents P: B returns B and is skipped, A returns P, so the result is P.
    if (const auto& presented = controller->presentedViewController()) return frontmostOf(presented);
    const auto& children = controller->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto top = frontmostOf(*it); top != *it) return top;
    return controller;
}
}  // namespace

// Null when there is no root controller.
std::shared_ptr<UIViewController> UIWindow::topController() const { return root_ ? frontmostOf(root_) : nullptr; }

void UIWindow::renderNow() {
    needsRedraw_ = false;
    layoutIfNeeded();
    // Layout may ask again; what it changed is drawn now.
    needsRedraw_ = false;
    {
        // Clearing to transparent with CAIRO_OPERATOR_CLEAR keeps the previous frame from showing
        // where nothing draws.
        cairo_t* cr = cairo_create(surface_);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    {
        CGContext context(surface_);
        // Maps points to pixels, then moves the bounds origin to the surface origin.
        context.scaleBy(scale_, scale_);
        context.translateBy(-bounds().origin.x, -bounds().origin.y);
        // The window draws its own background and content, then the subviews.
        const CGRect b = bounds();
        if (backgroundColor()) {
            const CGColor c = backgroundColor()->cgColor();
            cairo_set_source_rgba(context.cairo(), c.red, c.green, c.blue, c.alpha);
            cairo_rectangle(context.cairo(), b.origin.x, b.origin.y, b.size.width, b.size.height);
            cairo_fill(context.cairo());
        }
        {
            kivo::CurrentContextScope current(context);
            draw(b);
        }
        // `auto` copies the subview list, so a render that changes the tree does not disturb this
        // loop.
        const auto children = subviews();
        for (const auto& view : children) view->render(context);
    }
    // Cairo needs a flush before its pixel data is read directly, as present does.
    cairo_surface_flush(surface_);
    if (sdl_) present();
}

void UIWindow::present() {
    // If either surface is unavailable the frame is not shown; the next render tries again.
    SDL_Surface* target = SDL_GetWindowSurface(sdl_);
    if (!target) return;
    // Wraps cairo's pixels in place with the same stride; cairo ARGB32 pixels are native-endian
    // 32-bit words, which matches SDL's packed ARGB8888 format.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(surface_), cairo_image_surface_get_width(surface_),
        cairo_image_surface_get_height(surface_), 32, cairo_image_surface_get_stride(surface_), SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    // With no blending, the premultiplied pixels are copied as they are instead of being mixed
    // over the old content.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(sdl_);
}

// Renders first so the file shows the current state. It writes "shot.png.tmp" for "shot.png" and
// renames it afterwards, so the final path never holds a partial PNG. The temporary file is
// removed on either failure.
std::expected<void, std::string> UIWindow::renderPNG(const std::string& path) {
    renderNow();
    const std::string temporary = path + ".tmp";
    const cairo_status_t status = cairo_surface_write_to_png(surface_, temporary.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        std::remove(temporary.c_str());
        return std::unexpected(std::string("cannot write ") + path + ": " + cairo_status_to_string(status));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return std::unexpected(std::string("cannot write ") + path);
    }
    return {};
}

// A began is ignored while a touch is active or when no view is under the point. Every other phase
// is ignored when there is no touch.
void UIWindow::deliverTouch(UITouch::Phase phase, CGPoint location) {
    if (phase == UITouch::Phase::began) {
        if (touch_) return;
        auto view = hitTest(location, nullptr);
        if (!view) return;
        touch_ = std::make_shared<UITouch>(this, view, location);
        const UITouchSet touches{touch_};
        const UIEvent event(touches);
        view->touchesBegan(touches, &event);
        return;
    }
    if (!touch_) return;
    // The local reference keeps the touch alive after touch_ is cleared below.
    auto touch = touch_;
    // Ended and cancelled free the window before delivery, so the handlers already see no active
    // touch and no owning finger.
    if (phase != UITouch::Phase::moved) {
        touch_ = nullptr;
        touchFinger_ = -1;
    }
    touch->update(phase, location);
    auto view = touch->view();
    // Nothing is delivered if the touched view is gone.
    if (!view) return;
    const UITouchSet touches{touch};
    const UIEvent event(touches);
    switch (phase) {
        case UITouch::Phase::moved: view->touchesMoved(touches, &event); break;
        case UITouch::Phase::ended: view->touchesEnded(touches, &event); break;
        case UITouch::Phase::cancelled: view->touchesCancelled(touches, &event); break;
        default: break;
    }
}

namespace {
// Offers to the view, then to each superview, stopping at the first that returns true; a null view
// is offered nothing.
template <typename Offer>
void offerUpwards(std::shared_ptr<UIView> view, Offer offer) {
    for (UIView* v = view.get(); v; v = v->superview())
        if (offer(*v)) return;
}

// Hidden views and their subtrees are skipped. The front-most (last) subviews go first, deepest
// first, then the view itself, stopping at the first deleteKey that returns true.
bool offerDepthFirst(UIView& view) {
    if (view.isHidden()) return false;
    const auto children = view.subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (offerDepthFirst(**it)) return true;
    return view.deleteKey();
}
}  // namespace

void UIWindow::deliverSecondaryClick(CGPoint location) {
    // Ignored while a touch is in progress. Each view gets the location in its own coordinates.
    if (touch_) return;
    offerUpwards(hitTest(location, nullptr), [&](UIView& v) { return v.secondaryClick(v.convertFrom(location, nullptr)); });
}

void UIWindow::deliverScroll(CGPoint location, CGFloat dy) {
    offerUpwards(hitTest(location, nullptr), [&](UIView& v) { return v.scrollWheel(dy); });
}

void UIWindow::deliverDeleteKey() {
    // The screen on top: the last subview of the window.
    if (subviews().empty()) return;
    offerDepthFirst(*subviews().back());
}

void UIWindow::handle(const SDL_Event& e) {
    // The wake event's only job is to end the wait; handling it just re-arms the wake handler.
    if (e.type == gWakeEvent) {
        gWakePending = false;
        return;
    }
    switch (e.type) {
        case SDL_QUIT: closed_ = true; break;
        case SDL_WINDOWEVENT:
            // A resize rebuilds scale, frame and surface from the new SDL sizes.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) syncSDLSize();
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) needsRedraw_ = true;
            // Losing focus cancels any active touch; the location is not used.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) deliverTouch(UITouch::Phase::cancelled, {});
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            break;
        // Mouse events that SDL makes from touches are ignored: the finger events carry them.
        case SDL_MOUSEBUTTONDOWN:
            // Only the left button, and only when no finger owns the touch. The gesture sees the
            // press before the view does, and SDL's click count lets it recognise double clicks.
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && touchFinger_ < 0) {
                const CGPoint p = pointFromWindowUnits(e.button.x, e.button.y);
                gestureDown(p, e.button.clicks);
                deliverTouch(UITouch::Phase::began, p);
            }
            // Right clicks are delivered even during a touch, though deliverSecondaryClick then
            // drops them.
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_RIGHT) {
                deliverSecondaryClick(pointFromWindowUnits(e.button.x, e.button.y));
                needsRedraw_ = true;
            }
            break;
        case SDL_MOUSEWHEEL: {
            // Where the pointer was when the wheel turned.
#if SDL_VERSION_ATLEAST(2, 26, 0)
            const int mx = e.wheel.mouseX, my = e.wheel.mouseY;
#else
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
#endif
            // SDL's y is positive when the wheel turns up, so dy is -1 for one step up unless the
            // wheel is flipped.
            const CGFloat dy = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? e.wheel.y : -e.wheel.y;
            // With Ctrl the step becomes a pinch of -dy, so one step up gives +1 and multiplies
            // the scale by 1.1.
            if (SDL_GetModState() & KMOD_CTRL)
                gesturePinch(pointFromWindowUnits(mx, my), -dy);
            else
                deliverScroll(pointFromWindowUnits(mx, my), dy);
            needsRedraw_ = true;
            break;
        }
        case SDL_MOUSEMOTION:
            // Only drags with the left button held. The touch moves only if one exists, while the
            // gesture tracks the motion either way.
            if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK) && touchFinger_ < 0) {
                const CGPoint p = pointFromWindowUnits(e.motion.x, e.motion.y);
                if (touch_) deliverTouch(UITouch::Phase::moved, p);
                gestureMoved(p);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && touchFinger_ < 0) {
                const CGPoint p = pointFromWindowUnits(e.button.x, e.button.y);
                deliverTouch(UITouch::Phase::ended, p);
                gestureUp(p, e.button.clicks);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger positions are 0–1 fractions of the window, so they are scaled to window units
            // first: 0.5 across an 800-unit window is 400.
            int uw = 0, uh = 0;
            SDL_GetWindowSize(sdl_, &uw, &uh);
            const CGPoint p = pointFromWindowUnits(e.tfinger.x * uw, e.tfinger.y * uh);
            const long long finger = static_cast<long long>(e.tfinger.fingerId);
            if (e.type == SDL_FINGERDOWN) {
                // A second finger is ignored while any touch is active.
                if (touch_) break;
                deliverTouch(UITouch::Phase::began, p);
                // The finger is recorded only if began found a view and made a touch.
                if (touch_) touchFinger_ = finger;
            } else if (touch_ && finger == touchFinger_) {
                deliverTouch(e.type == SDL_FINGERUP ? UITouch::Phase::ended : UITouch::Phase::moved, p);
            }
            break;
        }
        case SDL_TEXTINPUT:
            // Typed text goes only to an alert on top; otherwise it is dropped.
            if (auto alert = std::dynamic_pointer_cast<UIAlertController>(topController())) alert->typeText(e.text.text);
            break;
        case SDL_KEYDOWN:
            // Delete and Backspace reach the views only when no alert is on top.
            if (!std::dynamic_pointer_cast<UIAlertController>(topController()) &&
                (e.key.keysym.sym == SDLK_DELETE || e.key.keysym.sym == SDLK_BACKSPACE)) {
                deliverDeleteKey();
                needsRedraw_ = true;
            }
            // Looked up again after the delete handling; Return and keypad Enter accept, Escape
            // cancels and Backspace edits the alert's text.
            if (auto alert = std::dynamic_pointer_cast<UIAlertController>(topController())) {
                const auto key = e.key.keysym.sym;
                if (key == SDLK_RETURN || key == SDLK_KP_ENTER) alert->performDefaultAction();
                if (key == SDLK_ESCAPE) alert->performCancelAction();
                if (key == SDLK_BACKSPACE) alert->deleteBackward();
            }
            break;
        default: break;
    }
}

namespace {
// Points the press must travel before it counts as a drag.
constexpr CGFloat kPanDistance = 10;
// Seconds without a Ctrl+wheel step before a pinch ends.
constexpr double kPinchEndDelay = 0.3;
// Scale factor applied per wheel step.
constexpr CGFloat kPinchStep = 1.1;

// The state is set before the action fires, so the action reads the new state.
void fireGesture(UIGestureRecognizer& recognizer, UIGestureRecognizer::State state) {
    recognizer.setState(state);
    recognizer.fireAction();
}
}  // namespace

// Resets the press state. Candidates come from the hit view up through its superviews, nearest
// first: each enabled recognizer whose receives() accepts the point in its own view's coordinates.
// The click count is not used here.
void UIWindow::gestureDown(CGPoint location, int) {
    gesture_.pressed = true;
    gesture_.start = location;
    gesture_.startTime = kivo::RunLoop::main().now();
    gesture_.moved = gesture_.panning = gesture_.longPressing = false;
    gesture_.candidates.clear();
    for (UIView* v = hitTest(location, nullptr).get(); v; v = v->superview())
        for (const auto& r : v->gestureRecognizers())
            if (r->isEnabled && r->receives(v->convertFrom(location, nullptr))) gesture_.candidates.push_back(r);
}

void UIWindow::gestureMoved(CGPoint location) {
    if (!gesture_.pressed) return;
    const CGPoint t{location.x - gesture_.start.x, location.y - gesture_.start.y};
    // The drag must exceed 10 points: a move of (6, 8) is exactly 10 and does not count, while (6,
    // 9) ≈ 10.8 does. Once set, `moved` lasts until the next press.
    if (!gesture_.moved && std::hypot(t.x, t.y) > kPanDistance) gesture_.moved = true;
    if (!gesture_.moved || gesture_.longPressing) return;
    // Only the first pan candidate, the nearest view's, is driven: began on the first move,
    // changed after that. A long press in progress blocks panning.
    for (const auto& r : gesture_.candidates)
        if (auto* pan = dynamic_cast<UIPanGestureRecognizer*>(r.get())) {
            pan->setTranslation(t, nullptr);
            fireGesture(*pan, gesture_.panning ? UIGestureRecognizer::State::changed : UIGestureRecognizer::State::began);
            gesture_.panning = true;
            needsRedraw_ = true;
            return;
        }
}

// Ends pans and long presses that began. Taps fire only for a still press that did not become a
// long press, and only on recognizers whose numberOfTapsRequired equals SDL's click count: a
// double click fires one-tap recognizers on the first release and two-tap ones on the second.
void UIWindow::gestureUp(CGPoint, int clicks) {
    if (!gesture_.pressed) return;
    gesture_.pressed = false;
    const auto candidates = std::move(gesture_.candidates);
    // A moved-from vector is valid but unspecified; clear makes it empty for certain.
    gesture_.candidates.clear();
    for (const auto& r : candidates) {
        if (gesture_.panning && dynamic_cast<UIPanGestureRecognizer*>(r.get()))
            fireGesture(*r, UIGestureRecognizer::State::ended);
        if (gesture_.longPressing && dynamic_cast<UILongPressGestureRecognizer*>(r.get()))
            fireGesture(*r, UIGestureRecognizer::State::ended);
        if (!gesture_.moved && !gesture_.longPressing)
            if (auto* tap = dynamic_cast<UITapGestureRecognizer*>(r.get()); tap && tap->numberOfTapsRequired == clicks)
                fireGesture(*tap, UIGestureRecognizer::State::ended);
    }
    gesture_.panning = gesture_.longPressing = false;
    needsRedraw_ = true;
}

// The first step searches from the hit view upward for an enabled pinch recognizer that accepts
// the point. The inner break ends the recognizer loop and the outer condition stops the climb. The
// scale is reset to 1 and began fires.
void UIWindow::gesturePinch(CGPoint location, CGFloat steps) {
    if (!gesture_.pinch) {
        for (UIView* v = hitTest(location, nullptr).get(); v && !gesture_.pinch; v = v->superview())
            for (const auto& r : v->gestureRecognizers())
                if (r->isEnabled && dynamic_cast<UIPinchGestureRecognizer*>(r.get()) &&
                    r->receives(v->convertFrom(location, nullptr))) {
                    gesture_.pinch = r;
                    break;
                }
        if (!gesture_.pinch) return;
        static_cast<UIPinchGestureRecognizer&>(*gesture_.pinch).scale = 1.0;
        fireGesture(*gesture_.pinch, UIGestureRecognizer::State::began);
    }
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(*gesture_.pinch);
    // Each call multiplies by 1.1^steps: two steps give 1.21, and -1 divides by 1.1.
    pinch.scale *= std::pow(kPinchStep, steps);
    fireGesture(pinch, UIGestureRecognizer::State::changed);
    gesture_.lastPinch = kivo::RunLoop::main().now();
    needsRedraw_ = true;
}

// The pinch ends 0.3 s after its last step, and a still press reaches its deadline at start plus
// the first long-press candidate's minimum duration. The result is the earlier of the two,
// HUGE_VAL when neither applies.
double UIWindow::nextGestureDate() const {
    double next = HUGE_VAL;
    if (gesture_.pinch) next = gesture_.lastPinch + kPinchEndDelay;
    if (!gesture_.pressed || gesture_.moved || gesture_.longPressing) return next;
    for (const auto& r : gesture_.candidates)
        if (const auto* press = dynamic_cast<const UILongPressGestureRecognizer*>(r.get()))
            return std::min(next, gesture_.startTime + press->minimumPressDuration);
    return next;
}

// The pinch is moved out and cleared before ended fires, so the next Ctrl+wheel starts a new
// pinch.
void UIWindow::gestureTick() {
    const double now = kivo::RunLoop::main().now();
    if (gesture_.pinch && now - gesture_.lastPinch >= kPinchEndDelay) {
        auto pinch = std::move(gesture_.pinch);
        gesture_.pinch = nullptr;
        fireGesture(*pinch, UIGestureRecognizer::State::ended);
        needsRedraw_ = true;
    }
    if (!gesture_.pressed || gesture_.moved || gesture_.longPressing) return;
    // The first long-press candidate whose duration has passed begins; gestureUp later ends it.
    for (const auto& r : gesture_.candidates)
        if (auto* press = dynamic_cast<UILongPressGestureRecognizer*>(r.get());
            press && now - gesture_.startTime >= press->minimumPressDuration) {
            gesture_.longPressing = true;
            fireGesture(*press, UIGestureRecognizer::State::began);
            needsRedraw_ = true;
            return;
        }
}

// Returns false at once for a headless window.
bool UIWindow::pumpEvents(double maxWait) {
    if (!sdl_) return false;
    auto& loop = kivo::RunLoop::main();
    // NaN and negative waits become 0.
    double wait = std::isnan(maxWait) ? 0.0 : std::max(0.0, maxWait);
    const double now = loop.now();
    wait = std::max(0.0, std::min({wait, loop.nextFireDate() - now, nextGestureDate() - now}));
    // A pending redraw turns the wait into a poll.
    if (needsRedraw_) wait = 0;
    SDL_Event event;
    // Example: maxWait 0.5 with a timer due in 0.12 s gives 120 ms. The cap of one hour keeps a
    // HUGE_VAL deadline within int range.
    const int ms = static_cast<int>(std::min(std::ceil(wait * 1000.0), 3600e3));
    // After the first event, the rest of the queue is drained without waiting.
    if (SDL_WaitEventTimeout(&event, ms) == 1) {
        handle(event);
        while (SDL_PollEvent(&event) == 1) handle(event);
    }
    loop.runUntilIdle();
    gestureTick();
    // A closed window is not rendered again.
    if (needsRedraw_ && !closed_) renderNow();
    return !closed_;
}

void UIWindow::run() {
    // Sleeps until an event, a timer or a gesture falls due. Render-thread work cannot wake
    // the pump: it is looked at twice a second when nothing else comes.
    while (pumpEvents(0.5)) {
    }
}
