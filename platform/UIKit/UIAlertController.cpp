/*
 * The alert controller holds a title, a message, actions and text fields, and shows them in an
 * AlertView. AlertView computes one Layout from the controller's current contents each time it
 * lays out, draws or hit-tests, so all three always agree. Every way of choosing an action goes
 * through performAction, which dismisses the alert and then calls the action's handler: touches, a
 * title, the preferred or default action, or the cancel action. typeText and deleteBackward edit
 * the first text field directly.
 */
#include "UIKit/UIAlertController.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

namespace {

// Sizes are in points. The box is 270 wide with 16 of padding, so text is 238 wide.
constexpr CGFloat kBoxWidth = 270, kPad = 16, kFieldHeight = 28, kButtonHeight = 44;

NSAttributes textAttributes(CGFloat size, bool bold) {
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->alignment = NSTextAlignment::center;
    // Bold text names its own bold family; regular text uses the system font.
    auto font = bold ? std::make_shared<UIFont>("HelveticaNeue-Bold", "DejaVu Sans Bold", size) : UIFont::systemFont(size);
    return {font, UIColor::black(), style};
}

// The dimmed full-window view of an alert with its centred box.
class AlertView final : public UIView {
public:
    // The view keeps a plain reference, so it relies on the controller staying alive while the
    // view is in use.
    explicit AlertView(UIAlertController& alert) : alert_(alert) {}

    struct Layout {
        CGRect box, title, message;
        std::vector<CGRect> fields, buttons;
    };

    Layout layout() const {
        Layout l;
        const CGFloat w = kBoxWidth - 2 * kPad;
        const auto height = [&](const std::string& text, const NSAttributes& a) {
            return text.empty() ? 0.0 : NSString(text).boundingRect({w, HUGE_VAL}, usesLineFragmentOrigin, a).size.height;
        };
        const CGFloat th = height(alert_.title(), textAttributes(17, true));
        const CGFloat mh = height(alert_.message(), textAttributes(13, false));
        const auto& actions = alert_.actions();
        // Exactly two actions share one row side by side; any other count, including one or none,
        // stacks one per row.
        const bool sideBySide = actions.size() == 2;
        const std::size_t rows = sideBySide ? 1 : actions.size();
        const std::size_t fields = alert_.textFields().size();
        // Height is padding, title, 4, message, padding, 34 per field, then 44 per button row. For
        // a title of 20, a message of 16, one field and three actions: 16+20+4+16+16+34+132 = 238.
        // In 320×480 bounds, the box then sits at 25,121.
        const CGFloat h = kPad + th + 4 + mh + kPad + static_cast<CGFloat>(fields) * (kFieldHeight + 6) +
                          static_cast<CGFloat>(rows) * kButtonHeight;
        const CGRect b = bounds();
        l.box = CGRect::make(b.origin.x + (b.size.width - kBoxWidth) / 2, b.origin.y + (b.size.height - h) / 2, kBoxWidth, h);
        CGFloat y = l.box.origin.y + kPad;
        l.title = CGRect::make(l.box.origin.x + kPad, y, w, th);
        y += th + 4;
        l.message = CGRect::make(l.box.origin.x + kPad, y, w, mh);
        y += mh + kPad;
        for (std::size_t i = 0; i < fields; ++i, y += kFieldHeight + 6)
            l.fields.push_back(CGRect::make(l.box.origin.x + kPad, y, w, kFieldHeight));
        for (std::size_t i = 0; i < actions.size(); ++i) {
            if (sideBySide)
                l.buttons.push_back(CGRect::make(l.box.origin.x + static_cast<CGFloat>(i) * kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight));
            else
                l.buttons.push_back(CGRect::make(l.box.origin.x, y + static_cast<CGFloat>(i) * kButtonHeight, kBoxWidth, kButtonHeight));
        }
        return l;
    }

    void layoutSubviews() override {
        const Layout l = layout();
        const auto& fields = alert_.textFields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // A field is added as a subview only once, but its frame is reset on every layout
            // pass. The layout has one rectangle per text field because both come from the same
            // list.
            if (fields[i]->superview() != this) addSubview(fields[i]);
            fields[i]->setFrame(l.fields[i]);
        }
    }

    void draw(CGRect rect) override {
        auto dim = UIBezierPath::makeRect(rect);
        // The whole redrawn rectangle is dimmed at 40 % black before the box is painted over it.
        UIColor(0, 0, 0, 0.4).setFill();
        dim->fill();
        const Layout l = layout();
        auto box = UIBezierPath::makeRoundedRect(l.box, 13);
        UIColor(0.95, 0.95, 0.95, 1).setFill();
        box->fill();
        NSString(alert_.title()).draw(l.title, textAttributes(17, true));
        NSString(alert_.message()).draw(l.message, textAttributes(13, false));
        const auto& actions = alert_.actions();
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const CGRect r = l.buttons[i];
            auto line = UIBezierPath::make();
            line->move(r.origin);
            line->addLine({r.origin.x + r.size.width, r.origin.y});
            // The second of two side-by-side buttons also gets a vertical divider on its left
            // edge.
            if (i == 1 && actions.size() == 2) {
                line->move(r.origin);
                line->addLine({r.origin.x, r.origin.y + r.size.height});
            }
            UIColor::lightGray().setStroke();
            line->lineWidth = 0.5;
            line->stroke();
            const auto& a = *actions[i];
            // Cancel buttons are bold, destructive buttons red and all others blue.
            NSAttributes attributes = textAttributes(17, a.style() == UIAlertAction::Style::cancel);
            attributes.foregroundColor = a.style() == UIAlertAction::Style::destructive ? UIColor(1, 0.23, 0.19, 1)
                                                                                         : UIColor(0, 0.478, 1, 1);
            // Each title is measured at the button's width and centred vertically in it.
            const CGFloat h = NSString(a.title()).boundingRect({r.size.width, HUGE_VAL}, usesLineFragmentOrigin, attributes).size.height;
            NSString(a.title()).draw(CGRect::make(r.origin.x, r.origin.y + (r.size.height - h) / 2, r.size.width, h), attributes);
        }
    }

    // A touch that begins and ends on the same button runs its action.
    void touchesBegan(const UITouchSet& touches, const UIEvent*) override { pressed_ = buttonAt(touches); }
    // Moves are ignored; only the buttons under the first and last touch positions count.
    void touchesMoved(const UITouchSet&, const UIEvent*) override {}
    void touchesCancelled(const UITouchSet&, const UIEvent*) override { pressed_ = -1; }
    void touchesEnded(const UITouchSet& touches, const UIEvent*) override {
        const int button = buttonAt(touches);
        // The action runs only when the touch ends on the same button it began on.
        if (button >= 0 && button == pressed_) alert_.performAction(alert_.actions()[static_cast<std::size_t>(button)]);
        pressed_ = -1;
    }

private:
    int buttonAt(const UITouchSet& touches) const {
        if (touches.empty()) return -1;
        // Only the first touch is tested, in this view's coordinates. Right and bottom edges are
        // excluded, so shared borders belong to one button.
        const CGPoint p = (*touches.begin())->location(this);
        const Layout l = layout();
        for (std::size_t i = 0; i < l.buttons.size(); ++i) {
            const CGRect& r = l.buttons[i];
            if (p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height)
                return static_cast<int>(i);
        }
        return -1;
    }

    UIAlertController& alert_;
    int pressed_ = -1;
};

}  // namespace

std::shared_ptr<UIAlertController> UIAlertController::make(std::string title, std::string message, Style style) {
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
    // Null actions are ignored.
    if (action) actions_.push_back(std::move(action));
}

void UIAlertController::addTextField(std::function<void(UITextField&)> configuration) {
    auto field = std::make_shared<UITextField>();
    if (configuration) configuration(*field);
    textFields_.push_back(field);
    // A field added after the view exists needs a new layout pass to get its frame. Before that,
    // the first layout picks it up.
    if (isViewLoaded()) view()->setNeedsLayout();
}

void UIAlertController::loadView() { setView(std::make_shared<AlertView>(*this)); }

void UIAlertController::performAction(const std::shared_ptr<UIAlertAction>& action) {
    if (!action) return;
    // The strong reference keeps the controller and its actions alive through dismiss and the
    // handler, even if dismissing drops the last other owner.
    auto self = shared_from_this();
    dismiss(true);
    if (action->handler()) action->handler()(*action);
}

// The first action with that title runs; later ones with the same title are never reached.
bool UIAlertController::tapAction(const std::string& title) {
    for (const auto& action : actions_)
        if (action->title() == title) {
            performAction(action);
            return true;
        }
    return false;
}

bool UIAlertController::typeText(const std::string& text) {
    if (textFields_.empty()) return false;
    // Only the first text field receives typed text.
    textFields_.front()->text += text;
    textFields_.front()->setNeedsDisplay();
    return true;
}

bool UIAlertController::deleteBackward() {
    if (textFields_.empty()) return false;
    std::string& text = textFields_.front()->text;
    // Drop one whole UTF-8 character.
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80) break;
    }
    textFields_.front()->setNeedsDisplay();
    return true;
}

bool UIAlertController::performDefaultAction() {
    // The preferred action wins; otherwise the first action of default style is used. The call
    // returns false when there is neither.
    auto action = preferredAction;
    if (!action) {
        const auto it = std::find_if(actions_.begin(), actions_.end(),
                                     [](const auto& a) { return a->style() == UIAlertAction::Style::defaultStyle; });
        if (it != actions_.end()) action = *it;
    }
    if (!action) return false;
    performAction(action);
    return true;
}

bool UIAlertController::performCancelAction() {
    // The first cancel-style action runs; the call returns false when there is none.
    const auto it = std::find_if(actions_.begin(), actions_.end(),
                                 [](const auto& a) { return a->style() == UIAlertAction::Style::cancel; });
    if (it == actions_.end()) return false;
    performAction(*it);
    return true;
}
