/*
 * Anchors make constraints that refer to both views weakly and start inactive. setActive(true)
 * finds the closest view that is an ancestor of both, or either view itself, and adds the
 * constraint there. The owner is remembered weakly so that deactivation can remove the constraint
 * again. activate and deactivate apply setActive to every non-null constraint in a list.
 */
#include "UIKit/NSLayoutConstraint.h"

#include "UIKit/UIView.h"

std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraint(const NSLayoutAnchor& equalTo, CGFloat constant) const {
    return std::make_shared<NSLayoutConstraint>(view_, attribute_, equalTo.view_, equalTo.attribute_, constant);
}

NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<UIView> firstItem, NSLayoutAttribute firstAttribute,
                                       std::weak_ptr<UIView> secondItem, NSLayoutAttribute secondAttribute, CGFloat constant_)
    : constant(constant_), first_(std::move(firstItem)), firstAttribute_(firstAttribute), second_(std::move(secondItem)),
      secondAttribute_(secondAttribute) {}

void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

namespace {

UIView* commonAncestor(UIView* a, UIView* b) {
    // For each ancestor of a, starting with a itself, this scans all ancestors of b; the first
    // match is the closest. Constraining a view to its superview therefore lands on the superview.
    for (UIView* x = a; x; x = x->superview())
        for (UIView* y = b; y; y = y->superview())
            if (x == y) return x;
    return nullptr;
}

}  // namespace

void NSLayoutConstraint::setActive(bool active) {
    // Calling with the current state does nothing, so a constraint is never added twice.
    if (active == active_) return;
    if (!active) {
        if (auto owner = owner_.lock()) owner->removeConstraint(this);
        owner_.reset();
        active_ = false;
        return;
    }
    // The constraint must be owned by a shared_ptr, and both views must still exist. Otherwise it
    // silently stays inactive.
    auto self = weak_from_this().lock();
    auto a = first_.lock();
    auto b = second_.lock();
    if (!self || !a || !b) return;
    UIView* owner = commonAncestor(a.get(), b.get());
    if (!owner) return;
    active_ = true;
    owner_ = owner->weak_from_this();
    owner->addConstraint(self);
}
