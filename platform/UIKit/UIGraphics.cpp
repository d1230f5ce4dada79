/*
 * Keeps a per-thread stack of current contexts and a per-thread scratch Cairo context, and routes
 * UIColor's set calls to the top context. Each colour call does nothing when the stack is empty.
 */
#include "UIKit/UIGraphics.h"

#include <vector>

#include "UIKit/UIColor.h"

namespace {
std::vector<CGContext*>& stack() {
    // thread_local gives every thread its own stack, so a push on one thread never becomes current
    // on another.
    thread_local std::vector<CGContext*> contexts;
    return contexts;
}
}  // namespace

CGContext* UIGraphicsGetCurrentContext() { return stack().empty() ? nullptr : stack().back(); }
void UIGraphicsPushContext(CGContext& context) { stack().push_back(&context); }
void UIGraphicsPopContext() {
    if (!stack().empty()) stack().pop_back();
}

cairo_t* kivo::scratchCairo() {
    struct Scratch {
        // The 1 × 1 alpha-only surface is made on the thread's first call; the destructor frees
        // the context before its surface when the thread exits.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~Scratch() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    thread_local Scratch scratch;
    return scratch.cr;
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
