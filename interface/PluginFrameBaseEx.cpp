/*
 * Draws the frame's plate: it resizes a design rectangle the size of the frame into the frame,
 * maps the context onto the result, then fills a rounded plate in the contrast grey.
 */
#include "interface/PluginFrameBaseEx.h"

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

CGRect PluginFrameBaseEx::apply(ResizingBehavior behavior, CGRect rect, CGRect target, PluginFrameBaseEx& instance) {
    const auto result = kivo::resize(behavior, rect, target);
    if (result.scale) instance.viewScale_ = *result.scale;
    return result.rect;
}

void PluginFrameBaseEx::draw(CGRect frame, ResizingBehavior resizing) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    context->saveGState();
    const CGFloat w = frame.size.width, h = frame.size.height;
    // The design rectangle and the target share a size, so each scale is 1. A frame of (10, 20,
    // 512, 384) only shifts the drawing by (10, 20).
    const CGRect r = apply(resizing, CGRect::make(0, 0, w, h), frame, *this);
    context->translateBy(r.minX(), r.minY());
    context->scaleBy(r.width() / w, r.height() / h);
    auto plate = UIBezierPath::makeRoundedRect(CGRect::make(2, 2, w - 4, h - 4), 4);
    UIColor(contrast_, contrast_, contrast_, 1).setFill();
    plate->fill();
    context->restoreGState();
}
