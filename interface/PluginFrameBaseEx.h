// Drawing kit of the plug-in frame: a rounded plate whose grey level is the display contrast.
#pragma once

#include <optional>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIColor.h"
#include "interface/ResizingBehavior.h"

class PluginFrameEx;

class PluginFrameBaseEx {
public:
    using ResizingBehavior = kivo::ResizingBehavior;

    // The resize, storing its scale into `instance.viewScale()`.
    static CGRect apply(ResizingBehavior behavior, CGRect rect, CGRect target, PluginFrameBaseEx& instance);

    // [main thread] Fills (2, 2, width − 4, height − 4) of `frame`, corner radius 4, in the grey
    // `contrast`, into the current context; nothing without one.
    void draw(CGRect frame = CGRect::make(0, 0, 512, 384), ResizingBehavior resizing = ResizingBehavior::aspectFit);

    CGFloat contrast() const { return contrast_; }
    const UIColor& mainColor() const { return mainColor_; }
    CGSize viewScale() const { return viewScale_; }

private:
    friend class PluginFrameEx;
    CGFloat contrast_ = 0.25;
    UIColor mainColor_ = UIColor::lightGray();
    CGSize viewScale_{1.0, 1.0};
};
