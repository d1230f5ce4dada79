/*
 * Turns touches on the chorus panel into parameter edits, and keeps the panel's kit in step with
 * values that arrive from outside. A touch is converted into the 1024x400 design space and matched
 * against the kit's touch areas by a hit test that knows which page is shown. The hit row is
 * remembered by its name in kElements, and later move and end events look that row up again to
 * decide whether to toggle, switch page, or drag a value, a MIDI controller number or the whole
 * split band. Edited values go to the delegate, while setParameter writes incoming values into the
 * kit fields named by the same table. The hit test reads the paths and the scale that the kit's
 * drawMain last stored, so the panel must be drawn before touches can resolve.
 */
#include "interface/KivoZellChorusView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Foundation/Describe.h"
#include "interface/AudioUnitViewController.h"
#include "interface/ResizingBehavior.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

using Kit = KivoZellChorusViewBase;

// What a touch on a row does: inert rows claim the touch and do nothing, bypass toggles, presets
// asks the delegate, page flips the page, value drags a CGFloat field, controller drags a
// controller number, and range drags both split fields together.
enum class Kind { inert, bypass, presets, page, value, controller, range };

// One touchable element: its mode, touch area, highlight flag, field and parameter address.
struct Element {
    // Stored in hotspotMode_ and found again by find, so every row's mode must differ from every
    // other.
    const char* mode;
    // Member pointer to the kit's touch path that elementAt tests for this row.
    std::shared_ptr<UIBezierPath> Kit::* path;
    // Set for the length of a touch so that the kit draws the element highlighted; null where
    // nothing is highlighted.
    bool Kit::* flag;
    Kind kind;
    // For the range row this points at valueSplitLP, but drags on that row write both split fields
    // directly.
    CGFloat Kit::* value;
    // The kit field holding this row's controller number, used only by controller rows.
    std::int64_t Kit::* controller;
    // The address sent to the delegate; -1 on rows that report no parameter.
    std::int64_t address;
    // Drag sensitivity divisor handed to step.
    double divisor;
};

// With a scaling factor of 1, a drag offset of 200 units sweeps the whole 0..1 range of a knob;
// the bar's divisor of 500 needs 1000 units.
constexpr double kKnob = 100;
constexpr double kBar = 500;

// In the order of the hit test: rows 0-11 on both pages, 12-22 the MAIN page, 23-30 the LFO page.
const Element kElements[] = {
    {"caption", &Kit::hotspotCaptionPath, nullptr, Kind::inert, nullptr, nullptr, -1, 0},
    {"bypass", &Kit::hotspotButtonBypassPath, &Kit::isButtonBypassActive, Kind::bypass, nullptr, nullptr, 1, 0},
    {"presets", &Kit::hotspotButtonPresetsPath, &Kit::isButtonPresetsActive, Kind::presets, nullptr, nullptr, -1, 0},
    {"main", &Kit::hotspotButtonMainPath, &Kit::isButtonMainActive, Kind::page, nullptr, nullptr, -1, 0},
    {"lfo", &Kit::hotspotButtonLFOPath, &Kit::isButtonLFOActive, Kind::page, nullptr, nullptr, -1, 0},
    {"display", &Kit::hotspotDisplayPath, nullptr, Kind::inert, nullptr, nullptr, -1, 0},
    {"vSplitLP", &Kit::dynamicHotspotLPPath, &Kit::isHandleLeftActive, Kind::value, &Kit::valueSplitLP, nullptr, 5, kBar},
    {"cSplitLP", &Kit::hotspotControllerLPPath, &Kit::isControllerLPActive, Kind::controller, nullptr, &Kit::controllerLP, 17, kKnob},
    {"vSplitHP", &Kit::dynamicHotspotHPPath, &Kit::isHandleRightActive, Kind::value, &Kit::valueSplitHP, nullptr, 6, kBar},
    {"cSplitHP", &Kit::hotspotControllerHPPath, &Kit::isControllerHPActive, Kind::controller, nullptr, &Kit::controllerHP, 18, kKnob},
    {"vSplitRange", &Kit::dynamicHotspotRangePath, &Kit::isRangeActive, Kind::range, &Kit::valueSplitLP, nullptr, 5, kBar},
    {"vDryWet", &Kit::hotspotDryWetPath, &Kit::isKnobDryWetActive, Kind::value, &Kit::valueDryWet, nullptr, 16, kKnob},
    {"cDryWet", &Kit::hotspotControllerDryWetPath, &Kit::isControllerDryWetActive, Kind::controller, nullptr, &Kit::controllerDryWet, 28, kKnob},
    {"vDepth", &Kit::hotspotKnobDepthPath, &Kit::isKnobDepthActive, Kind::value, &Kit::valueDepth, nullptr, 7, kKnob},
    {"cDepth", &Kit::hotspotControllerDepthPath, &Kit::isControllerDepthActive, Kind::controller, nullptr, &Kit::controllerDepth, 19, kKnob},
    {"vDelay", &Kit::hotspotKnobDelayPath, &Kit::isKnobDelayActive, Kind::value, &Kit::valueDelay, nullptr, 8, kKnob},
    {"cDelay", &Kit::hotspotControllerDelayPath, &Kit::isControllerDelayActive, Kind::controller, nullptr, &Kit::controllerDelay, 20, kKnob},
    {"vFeedback", &Kit::hotspotKnobFeedbackPath, &Kit::isKnobFeedbackActive, Kind::value, &Kit::valueFeedback, nullptr, 9, kKnob},
    {"cFeedback", &Kit::hotspotControllerFeedbackPath, &Kit::isControllerFeedbackActive, Kind::controller, nullptr, &Kit::controllerFeedback, 21, kKnob},
    {"vCross", &Kit::hotspotKnobCrossPath, &Kit::isKnobCrossActive, Kind::value, &Kit::valueCross, nullptr, 10, kKnob},
    {"cCross", &Kit::hotspotControllerCrossPath, &Kit::isControllerCrossActive, Kind::controller, nullptr, &Kit::controllerCross, 22, kKnob},
    {"vPanning", &Kit::hotspotKnobPanningPath, &Kit::isKnobPanningActive, Kind::value, &Kit::valuePanning, nullptr, 11, kKnob},
    {"cPanning", &Kit::hotspotControllerPanningPath, &Kit::isControllerPanningActive, Kind::controller, nullptr, &Kit::controllerPanning, 23, kKnob},
    {"vFrequency", &Kit::hotspotKnobLFOFrequencyPath, &Kit::isKnobFrequencyActive, Kind::value, &Kit::valueFrequency, nullptr, 12, kKnob},
    {"cFrequency", &Kit::hotspotControllerLFOFrequencyPath, &Kit::isControllerFrequencyActive, Kind::controller, nullptr, &Kit::controllerFrequency, 24, kKnob},
    {"vRandomize", &Kit::hotspotKnobLFORandomPath, &Kit::isKnobRandomizeActive, Kind::value, &Kit::valueRandomize, nullptr, 13, kKnob},
    {"cRandomize", &Kit::hotspotControllerLFORandomPath, &Kit::isControllerRandomizeActive, Kind::controller, nullptr, &Kit::controllerRandomize, 25, kKnob},
    {"vType", &Kit::hotspotKnobLFOTypePath, &Kit::isKnobShapeActive, Kind::value, &Kit::valueShape, nullptr, 14, kKnob},
    {"cType", &Kit::hotspotControllerLFOTypePath, &Kit::isControllerShapeActive, Kind::controller, nullptr, &Kit::controllerShape, 26, kKnob},
    {"vStereo", &Kit::hotspotKnobLFOStereoPath, &Kit::isKnobStereoActive, Kind::value, &Kit::valueStereo, nullptr, 15, kKnob},
    {"cStereo", &Kit::hotspotControllerLFOStereoPath, &Kit::isControllerStereoActive, Kind::controller, nullptr, &Kit::controllerStereo, 27, kKnob},
};
// These row boundaries follow the order of kElements and must move with it.
constexpr std::size_t kPass1End = 12;
constexpr std::size_t kControllerDryWet = 12;
constexpr std::size_t kMainEnd = 23;
constexpr std::size_t kElementCount = std::size(kElements);

// Linear search by name; an empty or unknown mode gives null, since no row has an empty name.
const Element* find(const std::string& mode) {
    for (const auto& element : kElements)
        if (mode == element.mode) return &element;
    return nullptr;
}

// Only value rows match, so address 5 resolves through vSplitLP and never through the range row
// that shares it.
CGFloat Kit::* valueField(std::int64_t address) {
    for (const auto& element : kElements)
        if (element.kind == Kind::value && element.address == address) return element.value;
    return nullptr;
}

// Controller rows carry addresses 17 to 28.
std::int64_t Kit::* controllerField(std::int64_t address) {
    for (const auto& element : kElements)
        if (element.kind == Kind::controller && element.address == address) return element.controller;
    return nullptr;
}

// Truncates toward zero, saturating (NaN gives 0).
std::int64_t truncated(double value) {
    // NaN is the only value that compares unequal to itself.
    if (!(value == value)) return 0;
    // 9.2e18 lies just below the int64 limit of about 9.22e18, so values that would overflow the
    // cast, which is undefined out of range, are saturated first.
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The drag step: `start` moved by the drag, clamped to 0..1.
CGFloat step(CGFloat start, double dx, double dy, double divisor, float scalingFactor) {
    // Example: divisor 100, factor 1, an upward drag with dy = -40 and dx = 0 gives d = -40 / 2 /
    // 100 = -0.2.
    float d = static_cast<float>(dy - dx) / 2.0f / static_cast<float>(divisor) * scalingFactor;
    if (d < -1) d = -1;
    if (d > 1) d = 1;
    // Subtracting d means an upward or leftward drag raises the value, so the example above turns
    // a start of 0.3 into 0.5.
    CGFloat v = start - static_cast<CGFloat>(d);
    if (v < 0) v = 0;
    if (v >= 1) v = 1;
    return v;
}

// Half-open, as rectangles test points.
bool rectContains(CGRect rect, CGPoint point) {
    // A point exactly at minX + width or minY + height counts as outside.
    return point.x >= rect.minX() && point.x < rect.minX() + rect.width() && point.y >= rect.minY() &&
           point.y < rect.minY() + rect.height();
}

}  // namespace

// The view owns its kit for its whole life, so every use of baseClass_ can dereference it.
KivoZellChorusView::KivoZellChorusView(CGRect frame)
    : UIControl(frame), baseClass_(std::make_unique<KivoZellChorusViewBase>()) {}

// The kit keeps its own link so that its audioUnit lookup works without going through the view.
void KivoZellChorusView::setViewController(const std::shared_ptr<AudioUnitViewController>& controller) {
    viewController_ = controller;
    baseClass_->viewController = controller;
}

std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> KivoZellChorusView::audioUnit() const {
    const auto controller = viewController();
    return controller ? controller->audioUnit() : nullptr;
}

// drawMain also refreshes the kit's scale and its touch areas, so while the view is hidden they
// keep their last values.
void KivoZellChorusView::draw(CGRect) {
    if (isHidden()) return;
    baseClass_->drawMain(bounds(), KivoZellChorusViewBase::ResizingBehavior0::aspectFit);
}

// The focus flag is ignored and only a redraw is requested.
void KivoZellChorusView::setFocus(bool) { setNeedsDisplay(); }

void KivoZellChorusView::setContrast(CGFloat contrast) {
    // Example: contrast 0.2 gives a main colour of grey 0.2 and a contrast colour of grey 0.8.
    baseClass_->colorContrast = UIColor(1 - contrast, 1 - contrast, 1 - contrast, 1);
    baseClass_->colorMain = UIColor(contrast, contrast, contrast, 1);
    setNeedsDisplay();
}

void KivoZellChorusView::setParameter(std::int64_t address, float value) {
    Kit& kit = *baseClass_;
    // Address 0 sets the contrast here and echoes it to the delegate as option 0.
    if (address == 0) {
        setContrast(static_cast<CGFloat>(value));
        if (const auto receiver = delegate()) receiver->onKivoZellChorusViewOption(0, value);
    } else if (address == 1) {
        // Only exactly 1.0 turns bypass on; any other value, including 0.5, turns it off.
        kit.isBypassActive = value == 1.0f;
    } else if (const auto field = valueField(address)) {
        // Example: address 7 writes valueDepth and then rebuilds the display text for that
        // parameter.
        kit.*field = static_cast<CGFloat>(value);
        updateDisplay(address);
    } else if (const auto controller = controllerField(address)) {
        // A value that is not finite cannot name a controller: the field keeps its number.
        if (std::isfinite(value)) kit.*controller = static_cast<std::int64_t>(std::clamp(value, -1.0f, 127.0f));
    }
    // The log line is written for every call, including addresses that changed nothing.
    std::printf("editor received parameter : address: %lld, value: %s\n", static_cast<long long>(address),
                kivo::describe(value).c_str());
    std::fflush(stdout);
    setNeedsDisplay();
}

void KivoZellChorusView::updateDisplay(std::int64_t address) {
    Kit& kit = *baseClass_;
    // Cleared first, so a missing audio unit, tree or parameter leaves the display empty.
    kit.textDisplay.clear();
    const auto unit = audioUnit();
    const auto tree = unit ? unit->parameterTree() : nullptr;
    // A negative address is never converted to the unsigned parameter address type.
    const auto parameter =
        tree && address >= 0 ? tree->parameterWithAddress(static_cast<AUParameterAddress>(address)) : nullptr;
    if (parameter) {
        // The text shows the value read back from the parameter tree, not the value given to
        // setParameter.
        const float value = parameter->value();
        // Example: 0.5 * 127 = 63.5, truncated to midi 63.
        const std::int64_t midi = truncated(value * 127.0f);
        kit.textDisplay = parameter->displayName() + "\nfloat: " + kivo::describe(value) + " | midi: " + std::to_string(midi);
    }
    setNeedsDisplay();
}

// Both hitTest and elementAt take design coordinates, the space in which the kit builds its paths.
bool KivoZellChorusView::hitTest(CGPoint location, const UIBezierPath& path) const { return path.contains(location); }

namespace {
// Takes the result of elementAt, where -1 means that nothing was hit.
const Element* elementAtIndex(int index) { return index < 0 ? nullptr : &kElements[index]; }
}  // namespace

// Rows of the hidden page keep the paths from when that page was last shown, so only the rows of
// the page being shown are tested.
int KivoZellChorusView::elementAt(CGPoint location) const {
    const Kit& kit = *baseClass_;
    // Returns the first row hit, scanning the ranges in the order given.
    auto firstHit = [&](std::initializer_list<std::pair<std::size_t, std::size_t>> ranges) {
        for (const auto& [begin, end] : ranges)
            for (std::size_t i = begin; i < end; ++i)
                if (hitTest(location, *(kit.*kElements[i].path))) return static_cast<int>(i);
        return -1;
    };
    // The dry/wet controller field is drawn on both pages, so it answers on both.
    const int hit = kit.isMainVisible ? firstHit({{kControllerDryWet, kMainEnd}})
                                      : firstHit({{kControllerDryWet, kControllerDryWet + 1}, {kMainEnd, kElementCount}});
    // Page rows are tried before the shared rows 0-11 and win wherever the two overlap.
    return hit >= 0 ? hit : firstHit({{0, kPass1End}});
}

// Converts from view points, since elementAt expects design coordinates.
bool KivoZellChorusView::hasTouchAreaAt(CGPoint point) const { return elementAt(designPoint(point)) >= 0; }

void KivoZellChorusView::setHotspotMode(CGPoint location) {
    const Element* hit = elementAtIndex(elementAt(location));
    // A miss leaves the mode empty, and with an empty mode the move and end handlers change
    // nothing.
    hotspotMode_ = hit ? hit->mode : std::string();
    std::printf("%s\n", hotspotMode_.c_str());
    std::fflush(stdout);
}

// Example: bounds 2048x1000 fit the panel at scale min(2, 2.5) = 2 as 2048x800 at origin (0, 100),
// so the view point (1024, 500) becomes (512, 200).
CGPoint KivoZellChorusView::designPoint(CGPoint point) const {
    const Kit& kit = *baseClass_;
    // The panel is drawn aspect-fit and centred: remove the centring offset, then the scale.
    const auto fitted = kivo::resize(kivo::ResizingBehavior::aspectFit, CGRect::make(0, 0, 1024, 400), bounds());
    const CGPoint origin = fitted.rect.origin;
    // This assumes that viewScale still holds the scale drawMain stored for the current bounds.
    return CGPoint{(point.x - origin.x) / kit.viewScale.width, (point.y - origin.y) / kit.viewScale.height};
}

void KivoZellChorusView::touchesBegan(const UITouchSet& touches, const UIEvent*) {
    const auto controller = viewController();
    // Without a controller or a delegate the touch is ignored entirely, so no touchDown is sent.
    if (!controller) return;
    const auto receiver = delegate();
    if (!receiver || touches.empty()) return;
    Kit& kit = *baseClass_;
    // Only one touch of the set is followed.
    const CGPoint p = (*touches.begin())->location(this);
    startViewLocation_ = p;
    startLocation_ = designPoint(p);
    setHotspotMode(startLocation_);
    // A miss releases the controller's touch lock and returns without a redraw or a touchDown.
    if (hotspotMode_.empty()) {
        controller->touchesLocked = false;
        return;
    }
    // Set before the row is handled and cleared again in touchesEnded or touchesCancelled.
    controller->touchesLocked = true;
    if (const Element* element = find(hotspotMode_)) {
        if (element->flag) kit.*(element->flag) = true;
        switch (element->kind) {
            case Kind::inert:
                break;
            case Kind::bypass:
                // The kit flag is flipped first and the new state is then reported as 1 or 0.
                kit.isBypassActive = !kit.isBypassActive;
                receiver->onKivoZellChorusViewParameter(1, kit.isBypassActive ? 1.0f : 0.0f);
                break;
            case Kind::presets:
                // Option 1000 asks the delegate to open the preset browser.
                receiver->onKivoZellChorusViewOption(1000, 1.0f);
                break;
            case Kind::page:
                // Both page buttons flip the page, so a tap on either one switches to the other
                // page.
                kit.isMainVisible = !kit.isMainVisible;
                break;
            case Kind::value:
                savedValue_ = kit.*(element->value);
                break;
            case Kind::range:
                savedValue_ = kit.valueSplitLP;
                savedValue2_ = kit.valueSplitHP;
                break;
            case Kind::controller:
                // Example: controller 64 starts the drag from 64 / 127 ≈ 0.504.
                savedValue_ = static_cast<CGFloat>(kit.*(element->controller)) / 127.0;
                break;
        }
    }
    setNeedsDisplay();
    // touchDown is sent only after a row was hit.
    sendActions(touchDown);
}

void KivoZellChorusView::touchesMoved(const UITouchSet& touches, const UIEvent*) {
    if (!viewController()) return;
    const auto receiver = delegate();
    if (!receiver || hotspotMode_.empty() || touches.empty()) return;
    Kit& kit = *baseClass_;
    const CGPoint q = designPoint((*touches.begin())->location(this));
    // The design offset is divided by the view scale a second time and then multiplied by scaler_.
    const double dx = (q.x - startLocation_.x) / kit.viewScale.width * scaler_;
    const double dy = (q.y - startLocation_.y) / kit.viewScale.height * scaler_;
    const float scalingFactor = kit.getScalingFactor();
    // Before the first draw the scale is 0 and nothing here is finite: ignore the movement.
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(static_cast<float>(dy - dx) * scalingFactor)) return;

    if (const Element* element = find(hotspotMode_)) {
        switch (element->kind) {
            case Kind::inert:
            case Kind::bypass:
            case Kind::presets:
            case Kind::page:
                break;
            case Kind::value: {
                const CGFloat v = step(savedValue_, dx, dy, element->divisor, scalingFactor);
                // The splits keep a gap of at least 0.05: with valueSplitHP at 0.6, a low split of
                // 0.58 is refused and stays where it was.
                if (element->address == 5) {
                    if (v > kit.valueSplitHP - 0.05) break;
                } else if (element->address == 6) {
                    if (v < kit.valueSplitLP + 0.05) break;
                }
                kit.*(element->value) = v;
                receiver->onKivoZellChorusViewParameter(element->address, static_cast<float>(v));
                break;
            }
            case Kind::controller: {
                const CGFloat v = step(savedValue_, dx, dy, element->divisor, scalingFactor);
                // Truncated toward zero: a step result of 0.5 gives 63.
                kit.*(element->controller) = static_cast<std::int64_t>(v * 127.0);
                // The delegate gets the whole controller number, 0 to 127, as a float.
                receiver->onKivoZellChorusViewParameter(element->address, static_cast<float>(kit.*(element->controller)));
                break;
            }
            case Kind::range: {
                // Both splits move by the same drag from the values saved at touch start, so the
                // width of the band is kept.
                const CGFloat low = step(savedValue_, dx, dy, kBar, scalingFactor);
                // A refused low split leaves both splits unchanged.
                if (low > kit.valueSplitHP - 0.05) break;
                kit.valueSplitLP = low;
                receiver->onKivoZellChorusViewParameter(5, static_cast<float>(low));
                const CGFloat high = step(savedValue2_, dx, dy, kBar, scalingFactor);
                // The high split is checked against the low split just stored, so if it is refused
                // only the low split has moved.
                if (high < kit.valueSplitLP + 0.05) break;
                kit.valueSplitHP = high;
                receiver->onKivoZellChorusViewParameter(6, static_cast<float>(high));
                break;
            }
        }
    }
    // A redraw and valueChanged follow even when a gap rule refused the move.
    setNeedsDisplay();
    sendActions(valueChanged);
}

void KivoZellChorusView::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    const auto controller = viewController();
    if (!controller) return;
    // Applies the final position first; with an empty mode this does nothing.
    touchesMoved(touches, event);
    if (const Element* element = find(hotspotMode_); element && element->flag) (*baseClass_).*(element->flag) = false;
    hotspotMode_.clear();
    controller->touchesLocked = false;
    setNeedsDisplay();
    // Inside or outside is decided by where the touch started, not by where it ended.
    sendActions(rectContains(bounds(), startViewLocation_) ? touchUpInside : touchUpOutside);
}

void KivoZellChorusView::touchesCancelled(const UITouchSet&, const UIEvent*) {
    const auto controller = viewController();
    if (!controller) return;
    // A cancel keeps every value written by earlier moves and only releases the lock and the
    // highlight.
    controller->touchesLocked = false;
    if (const Element* element = find(hotspotMode_); element && element->flag) (*baseClass_).*(element->flag) = false;
    setNeedsDisplay();
    sendActions(touchCancel);
}
