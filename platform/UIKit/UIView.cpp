/*
 * Keeps each view's geometry as a bounds rectangle, a centre and a transform, and derives the
 * frame, the coordinate conversions and the drawing translation from those three. Subviews are
 * owned through shared pointers, with raw back pointers to the superview that are cleared when the
 * view leaves. A layout pass applies edge constraints, then layoutSubviews, then the controller's
 * hook, and recurses into children. Hit testing, touch forwarding and rendering all walk the same
 * subview list, last-added on top. Every visible change calls setNeedsDisplay, which reaches a
 * window only when the tree's root is one.
 */
#include "UIKit/UIView.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

// Goes through setFrame so the centre is derived from the frame's middle.
UIView::UIView(CGRect frame) { setFrame(frame); }

// Subviews and recognisers held elsewhere can outlive this view, so their back pointers are
// cleared rather than left dangling.
UIView::~UIView() {
    for (auto& view : subviews_) view->superview_ = nullptr;
    for (auto& recognizer : recognizers_) recognizer->view_ = nullptr;
}

CGRect UIView::frame() const {
    const CGFloat w = bounds_.size.width, h = bounds_.size.height;
    // Centre (50,30) with size 100x40 gives the frame (0,10,100,40).
    if (transform_.isIdentity()) return CGRect::make(center_.x - w / 2, center_.y - h / 2, w, h);
    // With a transform, the frame is the bounding box of the four transformed corners; a 90°
    // rotation of that 100x40 view gives (30,-20,40,100).
    CGFloat x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const CGPoint corner : {CGPoint{-w / 2, -h / 2}, CGPoint{w / 2, -h / 2}, CGPoint{w / 2, h / 2}, CGPoint{-w / 2, h / 2}}) {
        const CGPoint p = transform_.apply(corner);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return CGRect::make(center_.x + x0, center_.y + y0, x1 - x0, y1 - y0);
}

void UIView::setFrame(CGRect frame) {
    // Standardising turns a negative width or height positive. The size is taken as given even
    // under a transform, and the bounds origin is left alone.
    const CGRect f = frame.standardized();
    const CGSize old = bounds_.size;
    bounds_.size = f.size;
    center_ = {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    if (old != bounds_.size) boundsSizeChanged(old);
    setNeedsDisplay();
}

// The centre stays put, so a new size grows or shrinks about it. A new origin alone only shifts
// the content, through toSuperview and render.
void UIView::setBounds(CGRect bounds) {
    const CGRect b = bounds.standardized();
    const CGSize old = bounds_.size;
    bounds_ = b;
    if (old != bounds_.size) boundsSizeChanged(old);
    setNeedsDisplay();
}

void UIView::setCenter(CGPoint center) {
    center_ = center;
    setNeedsDisplay();
}

void UIView::setTransform(const CGAffineTransform& transform) {
    transform_ = transform;
    setNeedsDisplay();
}

void UIView::setHidden(bool hidden) {
    hidden_ = hidden;
    setNeedsDisplay();
}

void UIView::setClipsToBounds(bool clips) {
    clips_ = clips;
    setNeedsDisplay();
}

void UIView::setAlpha(CGFloat alpha) {
    alpha_ = alpha;
    setNeedsDisplay();
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
    background_ = color;
    setNeedsDisplay();
}

// Only width and height stretch, with no margins: a flexibleWidth child 300 wide inside a parent
// going from 320 to 400 becomes 380, and shrinking is clamped at 0. Views laid out by constraints
// are skipped, since applyEdgeConstraints places them.
void UIView::boundsSizeChanged(CGSize old) {
    const CGFloat dw = bounds_.size.width - old.width, dh = bounds_.size.height - old.height;
    for (auto& view : subviews_) {
        const unsigned mask = view->autoresizing_;
        if (!view->translatesMask_) continue;
        if (!(mask & (flexibleWidth | flexibleHeight))) continue;
        CGRect f = view->frame();
        if (mask & flexibleWidth) f.size.width = std::max(0.0, f.size.width + dw);
        if (mask & flexibleHeight) f.size.height = std::max(0.0, f.size.height + dh);
        // setFrame on the child can recurse into its own subviews.
        view->setFrame(f);
    }
    setNeedsLayout();
}

UIWindow* UIView::window() const {
    const UIView* view = this;
    while (view->superview_) view = view->superview_;
    // Only a root that overrides windowIfRoot yields a window; a detached tree gives null.
    return const_cast<UIView*>(view)->windowIfRoot();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    if (!view || view.get() == this) return;
    // Holds the view while removeFromSuperview erases it from the old parent, whose list may hold
    // the only other reference. Adding to the same parent moves it to the end, the top.
    auto keep = view;
    view->removeFromSuperview();
    subviews_.push_back(view);
    view->superview_ = this;
    view->setNeedsLayout();
    setNeedsDisplay();
}

void UIView::removeFromSuperview() {
    if (!superview_) return;
    UIView* parent = superview_;
    // Taken before the erase so the view survives the rest of this method.
    auto self = shared_from_this();
    std::erase(parent->subviews_, self);
    // The constraints that tie this view to its old tree go with the move.
    for (UIView* ancestor = parent; ancestor; ancestor = ancestor->superview_) {
        std::vector<std::shared_ptr<NSLayoutConstraint>> leaving;
        for (const auto& c : ancestor->constraints_) {
            auto first = c->firstItem();
            auto second = c->secondItem();
            if (first == self || second == self) leaving.push_back(c);
        }
        NSLayoutConstraint::deactivate(leaving);
    }
    superview_ = nullptr;
    parent->setNeedsDisplay();
}

void UIView::setNeedsDisplay() {
    // Does nothing off-window; the redraw is asked for again by the next change made once the view
    // is in a window.
    if (auto* w = window()) w->setNeedsRedraw();
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    setNeedsDisplay();
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    // A recogniser already attached to any view, this one included, is ignored.
    if (!recognizer || recognizer->view_) return;
    recognizer->view_ = this;
    recognizers_.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    const auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

void UIView::layoutIfNeeded() {
    // Edge constraints go first so an overridden layoutSubviews and the controller's hook see the
    // constrained frames.
    if (needsLayout_) {
        needsLayout_ = false;
        applyEdgeConstraints();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    // Layout may add or remove subviews.
    const auto children = subviews_;
    for (const auto& view : children) view->layoutIfNeeded();
}

void UIView::addConstraint(std::shared_ptr<NSLayoutConstraint> constraint) {
    constraints_.push_back(std::move(constraint));
    setNeedsLayout();
}

void UIView::removeConstraint(const NSLayoutConstraint* constraint) {
    std::erase_if(constraints_, [constraint](const auto& c) { return c.get() == constraint; });
    setNeedsLayout();
}

void UIView::applyEdgeConstraints() {
    // Edges in bounds coordinates, so a shifted bounds origin moves the constrained subviews with
    // it.
    auto edgeOf = [this](NSLayoutAttribute a) {
        switch (a) {
            case NSLayoutAttribute::top: return bounds_.origin.y;
            case NSLayoutAttribute::leading: return bounds_.origin.x;
            case NSLayoutAttribute::bottom: return bounds_.origin.y + bounds_.size.height;
            case NSLayoutAttribute::trailing: return bounds_.origin.x + bounds_.size.width;
        }
        return 0.0;
    };
    for (const auto& view : subviews_) {
        if (view->translatesMask_) continue;
        // Edge positions in this view's coordinates; a later constraint on an edge wins.
        std::optional<CGFloat> edges[4];
        for (const auto& c : constraints_) {
            auto first = c->firstItem();
            auto second = c->secondItem();
            // Only same-edge constraints between this view and a direct subview count.
            if (c->firstAttribute() != c->secondAttribute()) continue;
            const auto index = static_cast<std::size_t>(c->firstAttribute());
            // A constraint read as child.top = self.top + 10 in bounds (0,0,320,480) gives top 10,
            // and self.bottom = child.bottom + 20 gives bottom 460, hence a height of 450 at y 10.
            if (first == view && second.get() == this) edges[index] = edgeOf(c->firstAttribute()) + c->constant;
            else if (first.get() == this && second == view) edges[index] = edgeOf(c->firstAttribute()) - c->constant;
        }
        if (!edges[0] && !edges[1] && !edges[2] && !edges[3]) continue;
        CGRect f = view->frame();
        auto place = [](std::optional<CGFloat> low, std::optional<CGFloat> high, CGFloat& origin, CGFloat& size) {
            if (low && high) {
                origin = *low;
                size = std::max(0.0, *high - *low);
            } else if (low) {
                origin = *low;
            } else if (high) {
                // With only the far edge, the size is kept and the origin moves.
                origin = *high - size;
            }
        };
        place(edges[0], edges[2], f.origin.y, f.size.height);
        place(edges[1], edges[3], f.origin.x, f.size.width);
        view->setFrame(f);
    }
}

void UIView::layoutSubviews() {}
void UIView::draw(CGRect) {}

bool UIView::pointInside(CGPoint p, const UIEvent*) const {
    // Half-open: a point on the right or bottom edge is outside.
    return p.x >= bounds_.origin.x && p.y >= bounds_.origin.y && p.x < bounds_.origin.x + bounds_.size.width &&
           p.y < bounds_.origin.y + bounds_.size.height;
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, const UIEvent* event) {
    // A hidden, non-interactive or nearly transparent view hides its whole subtree. A subview
    // outside its parent's bounds is never hit, even without clipping.
    if (hidden_ || !interaction_ || alpha_ < 0.01 || !pointInside(point, event)) return nullptr;
    // Back to front, so the last-added, top-drawn subview wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto view = *it;
        if (auto hit = view->hitTest(view->fromSuperview(point), event)) return hit;
    }
    return shared_from_this();
}

CGPoint UIView::toSuperview(CGPoint p) const {
    // Bounds origin (0,100), size 320x480, centre (160,240): the point (10,150) gives q
    // (-150,-190) and, with no transform, (10,50) in the superview.
    const CGPoint q{p.x - bounds_.origin.x - bounds_.size.width / 2, p.y - bounds_.origin.y - bounds_.size.height / 2};
    const CGPoint t = transform_.apply(q);
    return {center_.x + t.x, center_.y + t.y};
}

CGPoint UIView::fromSuperview(CGPoint p) const {
    const CGPoint q = transform_.inverted().apply({p.x - center_.x, p.y - center_.y});
    return {q.x + bounds_.origin.x + bounds_.size.width / 2, q.y + bounds_.origin.y + bounds_.size.height / 2};
}

CGPoint UIView::convertTo(CGPoint point, const UIView* view) const {
    const UIView* v = this;
    // Walks up to the root's coordinates, which stand for the window's, then down into `view`.
    while (v->superview_) {
        point = v->toSuperview(point);
        v = v->superview_;
    }
    return view ? view->convertFrom(point, nullptr) : point;
}

CGPoint UIView::convertFrom(CGPoint point, const UIView* view) const {
    if (view) point = view->convertTo(point, nullptr);
    std::vector<const UIView*> chain;
    // The root itself is left out, as its coordinates are the common frame.
    for (const UIView* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    // Applied from the topmost ancestor downward, undoing convertTo step by step.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->fromSuperview(point);
    return point;
}

// Untaken touches go up the responder chain.
void UIView::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    if (superview_) superview_->touchesBegan(touches, event);
}
void UIView::touchesMoved(const UITouchSet& touches, const UIEvent* event) {
    if (superview_) superview_->touchesMoved(touches, event);
}
void UIView::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    if (superview_) superview_->touchesEnded(touches, event);
}
void UIView::touchesCancelled(const UITouchSet& touches, const UIEvent* event) {
    if (superview_) superview_->touchesCancelled(touches, event);
}

void UIView::render(CGContext& context) {
    // Skips the subtree as well; `!(alpha_ > 0)` also catches NaN.
    if (hidden_ || !(alpha_ > 0)) return;
    context.saveGState();
    context.translateBy(center_.x, center_.y);
    context.concatenate(transform_);
    // Maps bounds coordinates into the superview's: the centre, then the transform, then back by
    // half the size and the bounds origin.
    context.translateBy(-bounds_.size.width / 2 - bounds_.origin.x, -bounds_.size.height / 2 - bounds_.origin.y);
    const bool layer = alpha_ < 1.0;
    if (layer) {
        context.setAlpha(alpha_);
        // A layer makes the view and its subviews fade as one group instead of each being drawn at
        // that alpha.
        context.beginTransparencyLayer();
    }
    context.saveGState();
    // This clip covers only the background and draw; it is undone by the restore below, so
    // subviews are clipped only when clips_ is set.
    context.clip(bounds_);
    if (background_) {
        const CGColor c = background_->cgColor();
        const CGRect b = bounds_;
        context.drawWithEffects([&](cairo_t* cr) {
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
            cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
            cairo_fill(cr);
        });
    }
    {
        kivo::CurrentContextScope current(context);
        draw(bounds_);
    }
    context.restoreGState();
    if (clips_) context.clip(bounds_);
    // Copied because drawing could change the subview list.
    const auto children = subviews_;
    for (const auto& view : children) view->render(context);
    if (layer) context.endTransparencyLayer();
    context.restoreGState();
}

// Locations are stored in window coordinates and converted on request.
CGPoint UITouch::location(const UIView* view) const { return view ? view->convertFrom(location_, nullptr) : location_; }
CGPoint UITouch::previousLocation(const UIView* view) const {
    return view ? view->convertFrom(previous_, nullptr) : previous_;
}

// Returning false lets the input be offered to the superview.
bool UIView::secondaryClick(CGPoint) { return false; }
bool UIView::scrollWheel(CGFloat) { return false; }
bool UIView::deleteKey() { return false; }
