// The effect's main panel: draws the kit's panel fitted into its bounds, takes parameter values
// into the kit, and turns touches into button actions, page switches and drags that it reports
// through its delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UIKit/UIControl.h"
#include "interface/KivoZellChorusViewBase.h"

class AudioUnitViewController;
class Kivo_Zell_Chorus_Extension_AudioUnit;

class KivoZellChorusViewDelegate {
public:
    virtual ~KivoZellChorusViewDelegate() = default;
    // A parameter edited on the panel, in the parameter's own range.
    virtual void onKivoZellChorusViewParameter(std::int64_t address, float value) = 0;
    // 0: the display contrast is now `value`; 1000: open the preset browser.
    virtual void onKivoZellChorusViewOption(std::int64_t address, float value) = 0;
};

class KivoZellChorusView : public UIControl {
public:
    explicit KivoZellChorusView(CGRect frame = {});

    // Not owned. Every store also writes the kit's controller, even of the same controller.
    std::shared_ptr<AudioUnitViewController> viewController() const { return viewController_.lock(); }
    void setViewController(const std::shared_ptr<AudioUnitViewController>& controller);
    // The controller's audio unit, or null.
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> audioUnit() const;
    // Not owned.
    std::shared_ptr<KivoZellChorusViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KivoZellChorusViewDelegate> delegate) { delegate_ = std::move(delegate); }

    KivoZellChorusViewBase& baseClass() { return *baseClass_; }
    const KivoZellChorusViewBase& baseClass() const { return *baseClass_; }

    // [main thread] Draws the whole panel aspect-fit into the bounds.
    void draw(CGRect rect) override;
    void setFocus(bool focus);
    // Main colour grey `contrast`, contrast colour grey 1 - `contrast`; not clamped.
    void setContrast(CGFloat contrast);
    // [main thread] One parameter value into the panel; logs one line.
    virtual void setParameter(std::int64_t address, float value);

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;
    using UIControl::hitTest;

    // True when a touch starting at `point` (in view points) would land on a touch area.
    bool hasTouchAreaAt(CGPoint point) const;

    // The touch in progress, for inspection.
    const std::string& hotspotMode() const { return hotspotMode_; }
    CGPoint startLocation() const { return startLocation_; }
    CGFloat savedValue() const { return savedValue_; }
    CGFloat savedValue2() const { return savedValue2_; }
    CGFloat scaler() const { return scaler_; }

private:
    void updateDisplay(std::int64_t address);
    void setHotspotMode(CGPoint location);
    // The index of the touch area at a design point, later passes winning; -1 when none.
    int elementAt(CGPoint location) const;
    bool hitTest(CGPoint location, const UIBezierPath& path) const;
    // A view point in design units, relative to the fitted panel.
    CGPoint designPoint(CGPoint point) const;

    std::weak_ptr<AudioUnitViewController> viewController_;
    std::weak_ptr<KivoZellChorusViewDelegate> delegate_;
    std::unique_ptr<KivoZellChorusViewBase> baseClass_;
    std::string hotspotMode_;
    CGPoint startLocation_{0, 0};
    // The same start in view points, for the inside test at touch end.
    CGPoint startViewLocation_{0, 0};
    CGFloat scaler_ = 1.0;
    CGFloat savedValue_ = 0;
    CGFloat savedValue2_ = 0;
};
