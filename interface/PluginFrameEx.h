// The plug-in frame view: draws its plate through its own kit, in the grey `contrast`.
#pragma once

#include <memory>

#include "UIKit/UIControl.h"
#include "interface/PluginFrameBaseEx.h"

class PluginFrameEx : public UIControl {
public:
    explicit PluginFrameEx(CGRect frame = {});

    // [main thread] Set by the brightness slider; shows after setNeedsDisplay.
    float contrast() const { return contrast_; }
    void setContrast(float contrast) { contrast_ = contrast; }
    const UIColor& mainColor() const { return mainColor_; }
    void setMainColor(UIColor color) { mainColor_ = color; }

    // Hands contrast and colour to the kit and has it draw into exactly `rect`.
    void draw(CGRect rect) override;

private:
    float contrast_ = 0.15f;
    UIColor mainColor_ = UIColor::lightGray();
    std::unique_ptr<PluginFrameBaseEx> baseClass_;
};
