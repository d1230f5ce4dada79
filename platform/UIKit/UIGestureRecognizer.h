// Gesture recognisers attached to a view. A recogniser keeps its state and measurements and
// runs its actions when told to fire; the window turns mouse input into gestures (UIWindow.cpp),
// and tests set state, translation and scale directly before firing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

class UIView;

class UIGestureRecognizer {
public:
    enum class State : int { possible = 0, began = 1, changed = 2, ended = 3, cancelled = 4, failed = 5 };
    using Action = std::function<void(UIGestureRecognizer&)>;

    explicit UIGestureRecognizer(Action action = {});
    virtual ~UIGestureRecognizer();
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

    State state() const { return state_; }
    void setState(State state) { state_ = state; }
    void addTarget(Action action);
    // Runs every action with the recogniser, in the order they were added.
    void fireAction();

    // The view it is attached to (not owned), or null.
    UIView* view() const { return view_; }
    bool isEnabled = true;
    // False: the view under the gesture still gets its touches.
    bool cancelsTouchesInView = false;
    // Asked before a press (or a pinch) at `location`, in the attached view's coordinates, may
    // begin this gesture; empty or true: it may.
    std::function<bool(const UIGestureRecognizer&, CGPoint location)> shouldReceive;
    bool receives(CGPoint location) const { return !shouldReceive || shouldReceive(*this, location); }

private:
    friend class UIView;
    State state_ = State::possible;
    std::vector<Action> actions_;
    UIView* view_ = nullptr;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    // The movement since the gesture began. Views here are moved, not rotated or scaled by a
    // transform of their own, so the translation is the same in every view's coordinates.
    CGPoint translation(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);

private:
    CGPoint translation_{0, 0};
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    // The scale since the gesture began.
    CGFloat scale = 1.0;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    std::int64_t numberOfTapsRequired = 1;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    // Seconds the press must stay still.
    double minimumPressDuration = 0.5;
};
