// The current graphics context: a per-thread stack that renderers push before asking views
// to draw. Drawing calls made with no current context do nothing.
#pragma once

#include "CoreGraphics/CGContext.h"

// [any thread] The top of the calling thread's stack, or null.
CGContext* UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContext& context);
// Unbalanced pops are ignored.
void UIGraphicsPopContext();

typedef struct _PangoLayout PangoLayout;

namespace kivo {
// A 1 × 1 Cairo context of the calling thread, for measuring text and testing paths.
cairo_t* scratchCairo();
// A Pango layout for `cr` at 72 dpi without hinting, so that one point is one user unit and
// sizes are linear in the transform (the caller unrefs it).
PangoLayout* makeTextLayout(cairo_t* cr);

// Pushes a context for the lifetime of the object.
class CurrentContextScope {
public:
    explicit CurrentContextScope(CGContext& context) { UIGraphicsPushContext(context); }
    ~CurrentContextScope() { UIGraphicsPopContext(); }
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;
};
}  // namespace kivo
