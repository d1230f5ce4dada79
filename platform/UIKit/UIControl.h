// A view that reports touches as control events to the actions added to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "UIKit/NSString.h"
#include "UIKit/UIView.h"

class UIControl : public UIView {
public:
    enum Event : unsigned {
        touchDown = 1u << 0,
        touchUpInside = 1u << 6,
        touchUpOutside = 1u << 7,
        touchCancel = 1u << 8,
        valueChanged = 1u << 12,
    };
    using Action = std::function<void(UIControl& sender)>;

    using UIView::UIView;

    // The action runs for every event in `events`, in the order actions were added.
    void addTarget(Action action, unsigned events);
    void sendActions(unsigned events);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // Touch down, up inside or outside, and cancel become the matching events.
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;
    std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event) override;

private:
    std::vector<std::pair<unsigned, Action>> actions_;
    bool enabled_ = true;
    bool highlighted_ = false;
};

class UIButton : public UIControl {
public:
    using UIControl::UIControl;
    void setTitle(std::string title);
    const std::string& title() const { return title_; }
    void setTitleColor(UIColor color);
    void draw(CGRect rect) override;

private:
    std::string title_;
    UIColor titleColor_ = UIColor(0, 0.478, 1, 1);
};

class UILabel : public UIView {
public:
    explicit UILabel(CGRect frame = {});
    void setText(std::string text);
    const std::string& text() const { return text_; }
    void setFont(std::shared_ptr<UIFont> font);
    void setTextColor(UIColor color);
    void setTextAlignment(NSTextAlignment alignment);
    // Drawn centred vertically in the bounds.
    void draw(CGRect rect) override;

private:
    std::string text_;
    std::shared_ptr<UIFont> font_ = UIFont::systemFont(17);
    UIColor color_ = UIColor::black();
    NSTextAlignment alignment_ = NSTextAlignment::natural;
};

class UISlider : public UIControl {
public:
    using UIControl::UIControl;
    float value() const { return value_; }
    // Clamped to the range; sends no action.
    void setValue(float value);
    float minimumValue = 0.0f;
    float maximumValue = 1.0f;

    // Dragging moves the value to the touch and sends valueChanged.
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void draw(CGRect rect) override;

private:
    void track(const UITouchSet& touches);
    float value_ = 0.0f;
};

class UITextField : public UIControl {
public:
    using UIControl::UIControl;
    std::string text;
    std::string placeholder;
    void draw(CGRect rect) override;
};
