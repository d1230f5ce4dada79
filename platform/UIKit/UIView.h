// A rectangle of the window that draws itself and receives touches. A view owns its subviews;
// the superview and window are back references.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGGeometry.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIColor.h"
#include "UIKit/UITouch.h"

class CGContext;
class UIGestureRecognizer;
class UIViewController;
class UIWindow;

class UIView : public std::enable_shared_from_this<UIView> {
public:
    enum AutoresizingMask : unsigned { none = 0, flexibleWidth = 1u << 1, flexibleHeight = 1u << 4 };

    explicit UIView(CGRect frame = {});
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // The bounds placed about the centre with the transform, as a rectangle of the superview.
    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    // Applied about the centre.
    CGAffineTransform transform() const { return transform_; }
    void setTransform(const CGAffineTransform& transform);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);
    std::optional<UIColor> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<UIColor> color);
    // Subviews are drawn only inside the bounds.
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool clips);
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
    // A number the owner gives the view (a row, an option).
    int64_t tag = 0;
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }

    // Off: the autoresizing mask is ignored and the view's active edge constraints to its
    // superview set its frame in the layout pass.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool on) { translatesMask_ = on; }
    NSLayoutAnchor topAnchor() { return {weak_from_this(), NSLayoutAttribute::top}; }
    NSLayoutAnchor leadingAnchor() { return {weak_from_this(), NSLayoutAttribute::leading}; }
    NSLayoutAnchor bottomAnchor() { return {weak_from_this(), NSLayoutAttribute::bottom}; }
    NSLayoutAnchor trailingAnchor() { return {weak_from_this(), NSLayoutAttribute::trailing}; }
    // The active constraints this view holds (it is their views' closest common ancestor).
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }

    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    UIView* superview() const { return superview_; }
    // The window at the root of the view's tree, or null.
    UIWindow* window() const;
    // Moves `view` from its old superview to the top of this view's subviews.
    void addSubview(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();

    // Asks the window to draw again.
    void setNeedsDisplay();
    void setNeedsLayout();
    // Lays out this view (if asked) and then its subviews.
    void layoutIfNeeded();
    virtual void layoutSubviews();
    // Draws the view's own content in its bounds; the context is current and clipped to them.
    virtual void draw(CGRect rect);

    // The deepest visible, interactive view under `point` (in this view's coordinates).
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event);
    virtual bool pointInside(CGPoint point, const UIEvent* event) const;
    // Between this view's coordinates and `view`'s (the window's when null).
    CGPoint convertTo(CGPoint point, const UIView* view) const;
    CGPoint convertFrom(CGPoint point, const UIView* view) const;

    virtual void touchesBegan(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent* event);
    // Mouse input besides touches, offered to the view under the pointer and then to its
    // superviews until one takes it (returns true). `point` is in this view's coordinates.
    virtual bool secondaryClick(CGPoint point);
    virtual bool scrollWheel(CGFloat dy);
    // The Delete key, offered to every view of the top screen in turn.
    virtual bool deleteKey();

    // The view owns its recognisers; each knows its view.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Draws the view and its subviews into `context` (in the superview's coordinates).
    void render(CGContext& context);

protected:
    virtual UIWindow* windowIfRoot() { return nullptr; }

private:
    friend class UIViewController;
    friend class NSLayoutConstraint;
    void addConstraint(std::shared_ptr<NSLayoutConstraint> constraint);
    void removeConstraint(const NSLayoutConstraint* constraint);
    // Sets the frames of the subviews that follow edge constraints to this view.
    void applyEdgeConstraints();
    void boundsSizeChanged(CGSize old);
    // From the view's coordinates to the superview's, and back.
    CGPoint toSuperview(CGPoint point) const;
    CGPoint fromSuperview(CGPoint point) const;

    CGRect bounds_;
    CGPoint center_;
    CGAffineTransform transform_;
    bool hidden_ = false;
    CGFloat alpha_ = 1.0;
    std::optional<UIColor> background_;
    bool interaction_ = true;
    bool clips_ = false;
    unsigned autoresizing_ = none;
    bool translatesMask_ = true;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    bool needsLayout_ = true;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    UIView* superview_ = nullptr;
    UIViewController* controller_ = nullptr;
};
