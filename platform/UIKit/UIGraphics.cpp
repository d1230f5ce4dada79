#include "UIKit/UIGraphics.h"

#include <vector>

#include "UIKit/UIColor.h"

namespace {
std::vector<CGContext*>& stack() {
    thread_local std::vector<CGContext*> contexts;
    return contexts;
}
}  // namespace

CGContext* UIGraphicsGetCurrentContext() { return stack().empty() ? nullptr : stack().back(); }
void UIGraphicsPushContext(CGContext& context) { stack().push_back(&context); }
void UIGraphicsPopContext() {
    if (!stack().empty()) stack().pop_back();
}

void UIColor::setFill() const {
    if (auto* context = UIGraphicsGetCurrentContext()) context->setFillColor(color_);
}
void UIColor::setStroke() const {
    if (auto* context = UIGraphicsGetCurrentContext()) context->setStrokeColor(color_);
}
void UIColor::set() const {
    setFill();
    setStroke();
}
