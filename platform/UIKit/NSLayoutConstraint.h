// Equality constraints between the edges of two views. Only edges are supported: the layout
// pass turns a view's active edge constraints to its superview into the view's frame.
#pragma once

#include <memory>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

class UIView;
class NSLayoutConstraint;

enum class NSLayoutAttribute { top, leading, bottom, trailing };

// One edge of a view, from which constraints are made.
class NSLayoutAnchor {
public:
    NSLayoutAnchor(std::weak_ptr<UIView> view, NSLayoutAttribute attribute) : view_(std::move(view)), attribute_(attribute) {}
    // "this edge = other edge + constant"; inactive until activated.
    std::shared_ptr<NSLayoutConstraint> constraint(const NSLayoutAnchor& equalTo, CGFloat constant = 0) const;

private:
    std::weak_ptr<UIView> view_;
    NSLayoutAttribute attribute_;
};

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    NSLayoutConstraint(std::weak_ptr<UIView> firstItem, NSLayoutAttribute firstAttribute, std::weak_ptr<UIView> secondItem,
                       NSLayoutAttribute secondAttribute, CGFloat constant);

    // Adds each constraint to the closest common ancestor of its two views (none when the views
    // share no tree: that constraint stays inactive).
    static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    bool isActive() const { return active_; }
    void setActive(bool active);

    std::shared_ptr<UIView> firstItem() const { return first_.lock(); }
    std::shared_ptr<UIView> secondItem() const { return second_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    CGFloat constant = 0;

private:
    std::weak_ptr<UIView> first_;
    NSLayoutAttribute firstAttribute_;
    std::weak_ptr<UIView> second_;
    NSLayoutAttribute secondAttribute_;
    bool active_ = false;
    // The view that holds the constraint while it is active.
    std::weak_ptr<UIView> owner_;
};
