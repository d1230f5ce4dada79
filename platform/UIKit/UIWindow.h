// The root of a view tree, drawn into an ARGB32 image surface: headless at any pixel size and
// scale, or shown in the process's one SDL2 window, whose mouse and finger events become
// touches (one touch at a time).
#pragma once

#include <cairo.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UITouch.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"

struct SDL_Window;
class UIGestureRecognizer;
union SDL_Event;

class UIWindow : public UIView {
public:
    // A window of `size` points drawn at `scale` pixels per point.
    static std::shared_ptr<UIWindow> makeHeadless(CGSize size, CGFloat scale = 1.0);
    // Opens the SDL window (resizable, high-DPI where the video driver has it). With `scale`
    // above 0 each point takes that many window pixels; otherwise the driver's pixel ratio is
    // used. Fails when SDL cannot start or a window is already open, and when SDL would fall
    // back to a driver that shows nothing ("offscreen", "dummy") that SDL_VIDEODRIVER does not
    // name.
    static std::expected<std::shared_ptr<UIWindow>, std::string> makeSDL(const std::string& title, CGSize size,
                                                                        CGFloat scale = 0.0);
    ~UIWindow() override;

    CGFloat scale() const { return scale_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    const std::shared_ptr<UIViewController>& rootViewController() const { return root_; }

    void setNeedsRedraw() { needsRedraw_ = true; }
    bool needsRedraw() const { return needsRedraw_; }
    // Lays out and draws the tree now (and shows it in the SDL window).
    void renderNow();
    // The image surface drawn into (premultiplied ARGB32, scale × size pixels).
    cairo_surface_t* surface() const { return surface_; }
    // Draws the tree and writes it as a PNG file (written beside it, then renamed).
    std::expected<void, std::string> renderPNG(const std::string& path);
    // Headless: new size in points and scale.
    void resize(CGSize size, CGFloat scale);

    // Delivers a touch phase at a point in window coordinates, as the mouse does: began picks
    // the view under the point, which keeps the touch until it ends or is cancelled.
    void deliverTouch(UITouch::Phase phase, CGPoint location);
    // A right click, a wheel step (positive: content moves up) and the Delete key, as the
    // mouse and keyboard give them.
    void deliverSecondaryClick(CGPoint location);
    void deliverScroll(CGPoint location, CGFloat dy);
    void deliverDeleteKey();
    bool hasActiveTouch() const { return touch_ != nullptr; }

    // SDL: waits up to `maxWait` seconds (less when a timer or a gesture falls due or the main
    // queue gets work), handles the events, runs the main run loop until idle and redraws if
    // asked.
    // False once the window has been asked to close.
    bool pumpEvents(double maxWait);
    // Pumps until the window is closed.
    void run();
    void close() { closed_ = true; }
    SDL_Window* sdlWindow() const { return sdl_; }

protected:
    UIWindow* windowIfRoot() override { return this; }

private:
    UIWindow(CGSize size, CGFloat scale);
    void makeSurface();
    void handle(const SDL_Event& event);
    // Mouse gestures for the recognisers on the pressed view and its superviews: a left drag
    // past 10 points pans, a still press of the minimum duration is a long press, a click or
    // double click taps; Ctrl+wheel pinches (x1.1 a step), ending 0.3 s after the last step.
    void gestureDown(CGPoint location, int clicks);
    void gestureMoved(CGPoint location);
    void gestureUp(CGPoint location, int clicks);
    void gesturePinch(CGPoint location, CGFloat steps);
    // Long presses and pinch ends that fall due.
    void gestureTick();
    // Clock time when gestureTick next has something to do, HUGE_VAL when never.
    double nextGestureDate() const;
    // Mouse or finger position in window units to points.
    CGPoint pointFromWindowUnits(double x, double y) const;
    void syncSDLSize();
    void present();
    // The controller that takes keys and text: the deepest one presented by the root or by any
    // controller it contains.
    std::shared_ptr<UIViewController> topController() const;

    CGFloat scale_;
    CGFloat requestedScale_ = 0;
    cairo_surface_t* surface_ = nullptr;
    bool needsRedraw_ = true;
    bool closed_ = false;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<UITouch> touch_;
    long long touchFinger_ = -1;
    SDL_Window* sdl_ = nullptr;
    struct MouseGesture {
        bool pressed = false;
        CGPoint start{0, 0};
        double startTime = 0;
        bool moved = false;
        bool panning = false;
        bool longPressing = false;
        std::vector<std::shared_ptr<UIGestureRecognizer>> candidates;
        std::shared_ptr<UIGestureRecognizer> pinch;
        double lastPinch = 0;
    } gesture_;
};
