/*
 * Stores the actions, skipping empty ones, and runs them on fireAction() from a snapshot of the
 * list. The pan recogniser ignores its view argument and keeps one translation.
 */
#include "UIKit/UIGestureRecognizer.h"

UIGestureRecognizer::UIGestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void UIGestureRecognizer::fireAction() {
    // An action may add another; run the ones present now.
    const auto actions = actions_;
    for (const auto& action : actions) action(*this);
}

CGPoint UIPanGestureRecognizer::translation(const UIView*) const { return translation_; }

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView*) { translation_ = translation; }
