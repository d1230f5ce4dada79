// Alert dialogs: a title, a message, text fields and action buttons.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIControl.h"
#include "UIKit/UIViewController.h"

class UIAlertAction {
public:
    enum class Style { defaultStyle, cancel, destructive };
    using Handler = std::function<void(UIAlertAction&)>;

    static std::shared_ptr<UIAlertAction> make(std::string title, Style style, Handler handler = {}) {
        return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
    }
    UIAlertAction(std::string title, Style style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    const std::string& title() const { return title_; }
    Style style() const { return style_; }
    const Handler& handler() const { return handler_; }

private:
    std::string title_;
    Style style_;
    Handler handler_;
};

class UIAlertController : public UIViewController {
public:
    enum class Style { actionSheet, alert };

    static std::shared_ptr<UIAlertController> make(std::string title, std::string message, Style style);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    Style preferredStyle() const { return style_; }

    void addAction(std::shared_ptr<UIAlertAction> action);
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    // The action that Enter runs; without one, the first action in the default style.
    std::shared_ptr<UIAlertAction> preferredAction;
    void addTextField(std::function<void(UITextField&)> configuration = {});
    const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

    // What a tap on an action's button does: dismiss the alert, then run the handler.
    void performAction(const std::shared_ptr<UIAlertAction>& action);
    // Taps the first action with that title; false when there is none.
    bool tapAction(const std::string& title);
    // Keyboard: typing edits the first text field; Enter runs the preferred (default) action,
    // Escape the cancel action. False when there is no such field or action.
    bool typeText(const std::string& text);
    bool deleteBackward();
    bool performDefaultAction();
    bool performCancelAction();

    void loadView() override;

    UIAlertController(std::string title, std::string message, Style style)
        : title_(std::move(title)), message_(std::move(message)), style_(style) {}

private:
    std::string title_;
    std::string message_;
    Style style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::vector<std::shared_ptr<UITextField>> textFields_;
};
