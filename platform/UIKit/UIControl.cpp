/*
 * Implements the basic controls. UIControl keeps a list of actions with event masks and turns
 * touch phases into highlight changes and control events. UIButton, UILabel, UISlider and
 * UITextField draw themselves, with a shared helper that centres text vertically. Each setter that
 * changes what is shown marks the view for redisplay. UISlider maps the first touch's x position
 * onto its value range and reports valueChanged on each tracked touch.
 */
#include "UIKit/UIControl.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIBezierPath.h"

void UIControl::addTarget(Action action, unsigned events) {
    // An action with no handler or an empty event mask is dropped. Adding the same action twice
    // makes it run twice.
    if (action && events) actions_.emplace_back(events, std::move(action));
}

void UIControl::sendActions(unsigned events) {
    // An action may add actions; those wait for the next event.
    const auto actions = actions_;
    // The strong reference keeps the control alive while an action detaches it or drops its last
    // owner. It also requires the control to be owned by a shared_ptr.
    auto self = shared_from_this();
    for (const auto& [mask, action] : actions)
        if (mask & events) action(*this);
}

void UIControl::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

std::shared_ptr<UIView> UIControl::hitTest(CGPoint point, const UIEvent* event) {
    // A disabled control and its subviews are not hit.
    return enabled_ ? UIView::hitTest(point, event) : nullptr;
}

void UIControl::touchesBegan(const UITouchSet&, const UIEvent*) {
    setHighlighted(true);
    sendActions(touchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, const UIEvent* event) {
    if (touches.empty()) return;
    // Only the first touch counts: the highlight follows whether that touch is still inside the
    // control.
    setHighlighted(pointInside((*touches.begin())->location(this), event));
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    setHighlighted(false);
    const bool inside = !touches.empty() && pointInside((*touches.begin())->location(this), event);
    // A touch set with no touches counts as outside and sends touchUpOutside.
    sendActions(inside ? touchUpInside : touchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet&, const UIEvent*) {
    setHighlighted(false);
    sendActions(touchCancel);
}

namespace {
void drawCentred(const std::string& text, CGRect bounds, const NSAttributes& attributes) {
    const NSString string(text);
    // The text is measured at the bounds' width with unlimited height, then drawn in a box of that
    // height centred vertically. Text taller than the bounds starts above them: 60-point text in
    // 40-point bounds starts 10 points above.
    const CGFloat h = string.boundingRect({bounds.size.width, HUGE_VAL}, usesLineFragmentOrigin, attributes).size.height;
    string.draw(CGRect::make(bounds.origin.x, bounds.origin.y + (bounds.size.height - h) / 2, bounds.size.width, h), attributes);
}
}  // namespace

void UIButton::setTitle(std::string title) {
    title_ = std::move(title);
    setNeedsDisplay();
}

void UIButton::setTitleColor(UIColor color) {
    titleColor_ = color;
    setNeedsDisplay();
}

void UIButton::draw(CGRect rect) {
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->alignment = NSTextAlignment::center;
    // A highlighted title keeps 30% of its alpha, so an opaque title drops to 0.3.
    const UIColor color = isHighlighted() ? titleColor_.withAlphaComponent(titleColor_.alpha() * 0.3) : titleColor_;
    drawCentred(title_, rect, {UIFont::systemFont(15), color, style});
}

UILabel::UILabel(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

void UILabel::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}
void UILabel::setFont(std::shared_ptr<UIFont> font) {
    // A null font resets the label to the 17-point system font.
    font_ = font ? std::move(font) : UIFont::systemFont(17);
    setNeedsDisplay();
}
void UILabel::setTextColor(UIColor color) {
    color_ = color;
    setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void UILabel::draw(CGRect rect) {
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->alignment = alignment_;
    drawCentred(text_, rect, {font_, color_, style});
}

void UISlider::setValue(float value) {
    const float lo = std::min(minimumValue, maximumValue), hi = std::max(minimumValue, maximumValue);
    // The minimum and maximum may come in either order. NaN goes to the lower bound, and other
    // values are clamped: with a range of 0 to 10, a value of 12 gives 10.
    value_ = std::isnan(value) ? lo : std::clamp(value, lo, hi);
    setNeedsDisplay();
}

void UISlider::track(const UITouchSet& touches) {
    if (touches.empty()) return;
    const CGRect b = bounds();
    // The track is inset by the smaller of half the height and half the width. For a 200×30 slider
    // the inset is 15 and the usable span is 170.
    const CGFloat inset = std::min(b.size.height / 2, b.size.width / 2);
    const CGFloat span = b.size.width - 2 * inset;
    const CGFloat x = (*touches.begin())->location(this).x - b.origin.x - inset;
    // A touch left of the span gives 0 and one right of it gives 1; for example, x = 85 of 170
    // gives 0.5. A span of zero or less pins the value to the minimum.
    const double fraction = span > 0 ? std::clamp(x / span, 0.0, 1.0) : 0.0;
    setValue(static_cast<float>(minimumValue + fraction * (maximumValue - minimumValue)));
    // valueChanged is sent on every tracked touch, even when the value stays the same.
    sendActions(valueChanged);
}

void UISlider::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    UIControl::touchesBegan(touches, event);
    track(touches);
}

// Moves go straight to track without UIControl::touchesMoved, so the highlight stays as it was set
// when the touch began.
void UISlider::touchesMoved(const UITouchSet& touches, const UIEvent*) { track(touches); }

void UISlider::draw(CGRect rect) {
    const CGFloat inset = std::min(rect.size.height / 2, rect.size.width / 2);
    const CGFloat mid = rect.origin.y + rect.size.height / 2;
    const CGFloat span = rect.size.width - 2 * inset;
    const double range = maximumValue - minimumValue;
    // A zero range puts the thumb at the left end. Otherwise x is inset + span × fraction: with
    // minimum 0, maximum 10 and value 5 on a 200×30 slider, x = 15 + 85 = 100.
    const double fraction = range != 0 ? (value_ - minimumValue) / range : 0.0;
    const CGFloat x = rect.origin.x + inset + span * fraction;
    // The track is a 4-point bar with rounded ends, filled grey. The blue part then covers it from
    // its left end up to the thumb's x.
    auto track = UIBezierPath::makeRoundedRect(CGRect::make(rect.origin.x + inset, mid - 2, span, 4), 2);
    UIColor::gray().setFill();
    track->fill();
    auto filled = UIBezierPath::makeRoundedRect(CGRect::make(rect.origin.x + inset, mid - 2, x - rect.origin.x - inset, 4), 2);
    UIColor(0, 0.478, 1, 1).setFill();
    filled->fill();
    // The thumb is a circle of diameter twice the inset, shrunk by 2 points on each side and
    // centred on x.
    auto thumb = UIBezierPath::makeOval(CGRect::make(x - inset + 2, mid - inset + 2, 2 * inset - 4, 2 * inset - 4));
    UIColor::white().setFill();
    thumb->fill();
    UIColor::gray().setStroke();
    thumb->lineWidth = 0.5;
    thumb->stroke();
}

void UITextField::draw(CGRect rect) {
    auto box = UIBezierPath::makeRoundedRect(rect, 5);
    UIColor::white().setFill();
    box->fill();
    UIColor::gray().setStroke();
    box->stroke();
    const bool empty = text.empty();
    // An empty field shows its placeholder in grey. Either text gets 6 points of padding on both
    // sides.
    drawCentred(empty ? placeholder : text, CGRect::make(rect.origin.x + 6, rect.origin.y, rect.size.width - 12, rect.size.height),
                {UIFont::systemFont(14), empty ? UIColor::gray() : UIColor::black(), nullptr});
}
