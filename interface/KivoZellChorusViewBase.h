// Drawing kit of the effect panel: the state the panel is drawn from (palette, knob strips, page,
// highlight flags, values, controller numbers, display text), the touch areas of the last draw
// and its scale, and the drawing of the whole 1024 x 400 panel and of its symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"
#include "interface/ResizingBehavior.h"

class AudioUnitViewController;
class Kivo_Zell_Chorus_Extension_AudioUnit;

class KivoZellChorusViewBase {
public:
    // The symbols' resize: stores nothing.
    using ResizingBehavior = kivo::ResizingBehavior;
    // The panel's resize: stores its scale into the kit's viewScale.
    enum class ResizingBehavior0 : std::int64_t { aspectFit = 0, aspectFill = 1, stretch = 2, center = 3 };

    static CGRect apply(ResizingBehavior behavior, CGRect rect, CGRect target);
    static CGRect apply(ResizingBehavior0 behavior, CGRect rect, CGRect target, KivoZellChorusViewBase& instance);

    // Loads "knob1.png" and "knob2.png" from the resources; a missing strip leaves its face
    // window empty and prints one warning.
    KivoZellChorusViewBase();

    // The controller of the panel; not owned (the controller owns the view that owns the kit).
    std::weak_ptr<AudioUnitViewController> viewController;
    // The controller's audio unit, or null.
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> audioUnit() const;

    // Palette.
    UIColor colorEmphasize{0.884, 0.37, 0.181, 1.0};
    UIColor colorMain{0.93, 0.93, 0.93, 1.0};
    UIColor colorContrast{0.141, 0.141, 0.141, 1.0};
    UIColor colorGrey{0.458, 0.458, 0.458, 0.323};
    UIColor colorOverlay{0.397, 0.885, 0.121, 0.058};
    UIColor colorHotspots{0.652, 0.8, 0.32, 0.176};

    // Knob strips (null when the resource could not be loaded) and their frame widths.
    const std::shared_ptr<UIImage>& knob1() const { return knob1_; }
    static constexpr std::int64_t kNOB1_WIDTH = 108;
    const std::shared_ptr<UIImage>& knob2() const { return knob2_; }
    static constexpr std::int64_t kNOB2_WIDTH = 120;

    // Page switch and highlight flags.
    bool isMainVisible = true;
    bool isBypassActive = false;
    bool isButtonBypassActive = false;
    bool isButtonPresetsActive = false;
    bool isButtonMainActive = false;
    bool isButtonLFOActive = false;
    bool isRangeActive = false;
    bool isHandleLeftActive = false;
    bool isHandleRightActive = false;
    bool isKnobDryWetActive = false;
    bool isKnobFrequencyActive = false;
    bool isKnobRandomizeActive = false;
    bool isKnobShapeActive = false;
    bool isKnobStereoActive = false;
    bool isKnobDepthActive = false;
    bool isKnobDelayActive = false;
    bool isKnobFeedbackActive = false;
    bool isKnobCrossActive = false;
    bool isKnobPanningActive = false;
    bool isControllerLPActive = false;
    bool isControllerHPActive = false;
    bool isControllerDryWetActive = false;
    bool isControllerFrequencyActive = false;
    bool isControllerRandomizeActive = false;
    bool isControllerShapeActive = false;
    bool isControllerStereoActive = false;
    bool isControllerDepthActive = false;
    bool isControllerDelayActive = false;
    bool isControllerFeedbackActive = false;
    bool isControllerCrossActive = false;
    bool isControllerPanningActive = false;

    // MIDI controller numbers (-1: none bound).
    std::int64_t controllerLP = -1;
    std::int64_t controllerHP = -1;
    std::int64_t controllerDryWet = -1;
    std::int64_t controllerFrequency = -1;
    std::int64_t controllerRandomize = -1;
    std::int64_t controllerShape = -1;
    std::int64_t controllerStereo = -1;
    std::int64_t controllerDepth = -1;
    std::int64_t controllerDelay = -1;
    std::int64_t controllerFeedback = -1;
    std::int64_t controllerCross = -1;
    std::int64_t controllerPanning = -1;

    // Normalised values, not clamped here.
    CGFloat valueDryWet = 1.0;
    CGFloat valueFrequency = 1.0;
    CGFloat valueRandomize = 1.0;
    CGFloat valueShape = 1.0;
    CGFloat valueStereo = 1.0;
    CGFloat valueDepth = 1.0;
    CGFloat valueDelay = 1.0;
    CGFloat valueFeedback = 1.0;
    CGFloat valueCross = 1.0;
    CGFloat valuePanning = 1.0;
    CGFloat valueSplitLP = 0.0;
    CGFloat valueSplitHP = 1.0;

    std::string textDisplay = "display\n000";

    // Touch areas in design coordinates; empty until a draw renews them.
    std::shared_ptr<UIBezierPath> dynamicHotspotLPPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> dynamicHotspotRangePath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> dynamicHotspotHPPath = UIBezierPath::make();

    std::shared_ptr<UIBezierPath> hotspotCaptionPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotButtonBypassPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotButtonPresetsPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotButtonMainPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotButtonLFOPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotDisplayPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotDryWetPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerDryWetPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerHPPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerLPPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobDepthPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerDepthPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobDelayPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerDelayPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobFeedbackPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerFeedbackPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobCrossPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerCrossPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobPanningPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerPanningPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobLFOFrequencyPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerLFOFrequencyPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobLFORandomPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerLFORandomPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobLFOTypePath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerLFOTypePath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotKnobLFOStereoPath = UIBezierPath::make();
    std::shared_ptr<UIBezierPath> hotspotControllerLFOStereoPath = UIBezierPath::make();

    // Scale of the last full draw of the panel; (0, 0) before it.
    CGSize viewScale{0, 0};

    // [main thread] The whole panel into the current context. Without one it draws nothing but
    // still renews viewScale and the touch areas.
    void drawMain(CGRect frame = CGRect::make(0, 0, 1024, 400), ResizingBehavior0 resizing = ResizingBehavior0::aspectFit);

    void drawSymbolKnobSmall(CGRect frame = CGRect::make(0, 0, 116, 104), ResizingBehavior resizing = ResizingBehavior::aspectFit,
                             const std::string& parameterName = "parameter", std::int64_t valueController = -1,
                             CGFloat valueKnob = 0, bool isAlternate = false, bool isControllerActive = false);
    void drawSymbolKnobLarge(CGRect frame = CGRect::make(0, 0, 150, 140), ResizingBehavior resizing = ResizingBehavior::aspectFit,
                             const std::string& parameterName = "parameter", std::int64_t valueController = -1,
                             CGFloat valueKnob = 1, bool isAlternate = false, bool isControllerActive = false);
    void drawSymbolHandleLeft(CGRect frame = CGRect::make(0, 0, 26, 66), ResizingBehavior resizing = ResizingBehavior::aspectFit);
    void drawSymbolHandleRight(CGRect frame = CGRect::make(0, 0, 26, 66), ResizingBehavior resizing = ResizingBehavior::aspectFit);
    void drawSymbolButton(CGRect frame = CGRect::make(0, 0, 80, 28), ResizingBehavior resizing = ResizingBehavior::aspectFit,
                          bool isActive = false, const std::string& labelButton = "BUTTON", bool isSelected = false);

    // Renews the fixed touch areas (those of the page shown); paints nothing.
    void drawSymbolHotspots(CGRect frame = CGRect::make(0, 0, 1024, 400), ResizingBehavior0 resizing = ResizingBehavior0::aspectFit);

    float getScalingFactor() const { return static_cast<float>(viewScale.width); }

    // What a knob shows for a value: the strip frame (value x 98, halves away from zero) and
    // its offset in the strip. A value that is not finite counts as 0; both saturate.
    struct KnobFrame {
        std::int64_t index;
        std::int64_t offset;
    };
    static KnobFrame knobFrame(CGFloat valueKnob, std::int64_t frameWidth);

private:
    std::shared_ptr<UIImage> knob1_;
    std::shared_ptr<UIImage> knob2_;
};
