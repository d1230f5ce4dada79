/*
 * Copies the view's contrast and colour into its kit on every draw, so the kit draws the current
 * values.
 */
#include "interface/PluginFrameEx.h"

PluginFrameEx::PluginFrameEx(CGRect frame) : UIControl(frame), baseClass_(std::make_unique<PluginFrameBaseEx>()) {}

void PluginFrameEx::draw(CGRect rect) {
    baseClass_->contrast_ = static_cast<CGFloat>(contrast_);
    baseClass_->mainColor_ = mainColor_;
    baseClass_->draw(rect, PluginFrameBaseEx::ResizingBehavior::aspectFit);
}
