// One finger or mouse button in contact, and the event that carries it.
#pragma once

#include <memory>
#include <set>

#include "CoreGraphics/CGGeometry.h"

class UIView;
class UIWindow;

class UITouch {
public:
    enum class Phase { began, moved, stationary, ended, cancelled };

    // The position in `view`'s coordinates (the window's when null).
    CGPoint location(const UIView* view) const;
    CGPoint previousLocation(const UIView* view) const;
    Phase phase() const { return phase_; }
    // The view hit when the touch began; it keeps the touch until it ends.
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    UIWindow* window() const { return window_; }

    // Used by the window that owns the touch.
    UITouch(UIWindow* window, std::weak_ptr<UIView> view, CGPoint location)
        : window_(window), view_(std::move(view)), location_(location), previous_(location) {}
    void update(Phase phase, CGPoint location) {
        phase_ = phase;
        previous_ = location_;
        location_ = location;
    }

private:
    UIWindow* window_;
    std::weak_ptr<UIView> view_;
    CGPoint location_;
    CGPoint previous_;
    Phase phase_ = Phase::began;
};

using UITouchSet = std::set<std::shared_ptr<UITouch>>;

class UIEvent {
public:
    explicit UIEvent(UITouchSet touches) : touches_(std::move(touches)) {}
    const UITouchSet& allTouches() const { return touches_; }

private:
    UITouchSet touches_;
};
