/*
 * Draws the chorus panel, laid out in a 1024x400 design space, scaled into a frame, and keeps the
 * touch areas that the view's hit test reads. drawMain computes the fit, stores its scale in
 * viewScale and paints the plate, the display, the knobs of the page shown, the split boxes, the
 * range bar, the handles and the buttons; each symbol is drawn by a routine that maps its own box
 * into the frame it is given. Knob faces come from two strip images, one frame per step of value.
 * After painting, drawMain rebuilds the fixed touch areas through drawSymbolHotspots and builds
 * the handle and band areas from the split values. The areas are rebuilt even when no graphics
 * context exists, so hit testing can work without painting.
 */
#include "interface/KivoZellChorusViewBase.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "UIKit/NSString.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "interface/AudioUnitViewController.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

// The coordinate space of all drawing and of every touch area.
constexpr CGRect kDesign = CGRect::make(0, 0, 1024, 400);
// Unbounded height for text measurement, so wrapping is limited only by width.
constexpr CGFloat kUnlimited = std::numeric_limits<CGFloat>::max();

CGFloat radians(CGFloat degrees) { return degrees * std::numbers::pi / 180; }

// Falls back to the system font when the named font is not available.
std::shared_ptr<UIFont> font(const char* name, CGFloat size) {
    auto f = UIFont::make(name, size);
    return f ? f : UIFont::systemFont(size);
}

NSAttributes attributes(std::shared_ptr<UIFont> f, UIColor color, NSTextAlignment alignment) {
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->alignment = alignment;
    return NSAttributes{std::move(f), color, std::move(style)};
}

// The text centred vertically on the rectangle's middle line and clipped to it.
void drawTextBlock(CGContext& context, const std::string& text, CGRect rect, const NSAttributes& attrs) {
    // The text is measured at the rectangle's width, so h is its wrapped height.
    const NSString string(text);
    const CGFloat h = string.boundingRect({rect.size.width, kUnlimited}, usesLineFragmentOrigin, attrs).size.height;
    context.saveGState();
    context.clip(rect);
    // Example: a 27-high box holding text 21 high is drawn 3 below its top; text taller than its
    // box gets a negative offset and is clipped at both ends.
    string.draw(CGRect::make(rect.origin.x, rect.origin.y + (rect.size.height - h) / 2, rect.size.width, h), attrs);
    context.restoreGState();
}

void drawTextBlock(CGContext& context, const std::string& text, CGRect rect, const char* fontName, CGFloat size,
                   UIColor color, NSTextAlignment alignment) {
    drawTextBlock(context, text, rect, attributes(font(fontName, size), color, alignment));
}

// A one-line title. The stand-in for the condensed design font runs wider, so a title that
// would wrap in its box, or run past `right` into its neighbour, is set smaller until it fits.
void drawTitle(CGContext& context, const std::string& text, CGRect rect, CGFloat size, UIColor color,
               CGFloat right = HUGE_VAL) {
    const NSString string(text);
    auto attrs = attributes(font("HelveticaNeue-CondensedBlack", size), color, NSTextAlignment::left);
    // A zero width with usesLineFragmentOrigin is used to measure the title as a single line.
    const CGFloat width = string.boundingRect({0, kUnlimited}, usesLineFragmentOrigin, attrs).size.width;
    // Example: CHORUS at x 203, width 119, right 299 has room min(119, 96) = 96; a measured width
    // of 120 drops size 24 to 24 * 96 / 120 * 0.98 ≈ 18.8.
    const CGFloat room = std::min(rect.size.width, right - rect.origin.x);
    if (width > room) attrs.font = font("HelveticaNeue-CondensedBlack", size * room / width * 0.98);
    drawTextBlock(context, text, rect, attrs);
}

void roundEnds(UIBezierPath& path) {
    path.lineCapStyle = CGLineCap::round;
    path.lineJoinStyle = CGLineJoin::round;
}

// Rounded only sets round caps and joins; the corner radius applies either way.
void strokeRoundedRect(CGRect rect, CGFloat radius, UIColor color, CGFloat width, bool rounded) {
    auto path = UIBezierPath::makeRoundedRect(rect, radius);
    color.setStroke();
    path->lineWidth = width;
    if (rounded) roundEnds(*path);
    path->stroke();
}

// A closed triangle around `centre`, filled and stroked with rounded ends in one colour.
void drawArrowhead(CGContext& context, CGPoint centre, CGFloat angle, const CGPoint (&points)[3], UIColor color,
                   CGFloat width) {
    // The translate and rotate stay inside this save, so the caller's transform is untouched.
    context.saveGState();
    context.translateBy(centre.x, centre.y);
    if (angle != 0) context.rotate(radians(angle));
    auto path = UIBezierPath::make();
    path->move(points[0]);
    path->addLine(points[1]);
    path->addLine(points[2]);
    path->close();
    color.setFill();
    path->fill();
    color.setStroke();
    path->lineWidth = width;
    roundEnds(*path);
    path->stroke();
    context.restoreGState();
}

// Maps the symbol's box into `frame` and returns the smaller axis scale.
CGFloat setUpSymbol(CGContext& context, CGSize box, CGRect frame, kivo::ResizingBehavior resizing) {
    // Example: with stretch, a 26x66 box placed into a 52x66 frame gives sx 2 and sy 1, and the
    // function returns 1.
    const CGRect r = KivoZellChorusViewBase::apply(resizing, CGRect{{0, 0}, box}, frame);
    context.translateBy(r.minX(), r.minY());
    const CGFloat sx = r.width() / box.width, sy = r.height() / box.height;
    context.scaleBy(sx, sy);
    return std::min(sx, sy);
}

std::int64_t saturate(CGFloat v) {
    constexpr CGFloat lo = static_cast<CGFloat>(std::numeric_limits<std::int64_t>::min());
    // The int64 maximum converted to CGFloat rounds up to 2^63, so the test with >= catches every
    // value the cast could not represent.
    constexpr CGFloat hi = static_cast<CGFloat>(std::numeric_limits<std::int64_t>::max());
    if (!std::isfinite(v)) return 0;
    if (v <= lo) return std::numeric_limits<std::int64_t>::min();
    if (v >= hi) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

}  // namespace

// Fits without storing a scale; symbol drawing uses this form.
CGRect KivoZellChorusViewBase::apply(ResizingBehavior behavior, CGRect rect, CGRect target) {
    return kivo::resize(behavior, rect, target).rect;
}

// Stores the scale when resize reports one; drawMain's call is what sets the viewScale that the
// view uses to convert touches.
CGRect KivoZellChorusViewBase::apply(ResizingBehavior0 behavior, CGRect rect, CGRect target,
                                     KivoZellChorusViewBase& instance) {
    const auto result = kivo::resize(static_cast<kivo::ResizingBehavior>(behavior), rect, target);
    if (result.scale) instance.viewScale = *result.scale;
    return result.rect;
}

// A strip that fails to load is only reported; knobs then draw without a face, because drawKnob
// skips a null strip.
KivoZellChorusViewBase::KivoZellChorusViewBase() : knob1_(UIImage::named("knob1.png")), knob2_(UIImage::named("knob2.png")) {
    for (const auto& [image, name] : {std::pair{&knob1_, "knob1.png"}, std::pair{&knob2_, "knob2.png"}}) {
        if (!*image) {
            std::printf("KivoZellChorusViewBase::init() : WARNING: The image '%s' could not be loaded.\n", name);
            std::fflush(stdout);
        }
    }
}

// Null when the controller is gone or has no audio unit.
std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> KivoZellChorusViewBase::audioUnit() const {
    const auto controller = viewController.lock();
    return controller ? controller->audioUnit() : nullptr;
}

// Example: value 0.5 gives frame index round(49) = 49 and offset 49 * frameWidth; a product that
// overflows saturates with the sign it would have had.
KivoZellChorusViewBase::KnobFrame KivoZellChorusViewBase::knobFrame(CGFloat valueKnob, std::int64_t frameWidth) {
    const CGFloat v = std::isfinite(valueKnob) ? valueKnob : 0;
    // Values 0..1 map to frame indices 0..98.
    const std::int64_t index = saturate(std::round(v * 98));
    std::int64_t offset = 0;
    if (__builtin_mul_overflow(index, frameWidth, &offset))
        offset = (index < 0) == (frameWidth < 0) ? std::numeric_limits<std::int64_t>::max()
                                                 : std::numeric_limits<std::int64_t>::min();
    return {index, offset};
}

// ---------------------------------------------------------------------------------------------
// Knob symbols

namespace {

// Layout of one knob size in the units of its own symbol box, shared between drawing and the two
// size selectors.
struct KnobGeometry {
    CGSize box;
    bool large;
    std::int64_t frameWidth;
    CGRect plate;
    CGRect disc;
    CGFloat discWidth;
    CGPoint faceOrigin;
    CGFloat faceScale;
    CGFloat window;
    CGFloat windowRadius;
    CGPoint ringCentre;
    CGFloat ringRadius;
    CGFloat ringWidth;
    CGRect numberFrame;
    CGRect captionBox;
    CGRect labelFrame;
    CGPoint lowerArrow;
    CGPoint lowerTriangle[3];
    CGPoint upperArrow;
    CGPoint upperTriangle[3];
    CGFloat arrowWidth;
    CGRect readout;
};

// Every knob part is drawn in the knob's own box units after setUpSymbol; without a graphics
// context nothing is drawn.
void drawKnob(const KivoZellChorusViewBase& kit, const KnobGeometry& g, CGRect frame, kivo::ResizingBehavior resizing,
              const std::string& parameterName, std::int64_t valueController, CGFloat valueKnob, bool isAlternate,
              bool isControllerActive) {
    const UIColor& colorEmphasize = kit.colorEmphasize;
    const UIColor& colorMain = kit.colorMain;
    const UIColor& colorContrast = kit.colorContrast;
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    context->saveGState();
    // s is kept to scale the face's shadow.
    const CGFloat s = setUpSymbol(*context, g.box, frame, resizing);
    const UIColor tint = colorEmphasize.withAlphaComponent(0.1);
    const std::string controllerText = std::to_string(valueController);
    // A value that is not finite is drawn as 0 throughout: face, ring and readout.
    const CGFloat value = std::isfinite(valueKnob) ? valueKnob : 0;
    const auto k = KivoZellChorusViewBase::knobFrame(value, g.frameWidth);
    // Example: value 0 gives 315, 0.5 gives 180 and 1 gives 45.
    const CGFloat angle = 315 - value * 270;

    // Plate and disc.
    auto plate = UIBezierPath::makeRoundedRect(g.plate, 6);
    (isAlternate ? tint : colorMain).setFill();
    plate->fill();
    colorContrast.setStroke();
    plate->lineWidth = 0.5;
    plate->stroke();
    auto disc = UIBezierPath::makeOval(g.disc);
    colorMain.setFill();
    disc->fill();
    UIColor::black().setStroke();
    disc->lineWidth = g.discWidth;
    roundEnds(*disc);
    disc->stroke();

    // Face: one strip frame under a fixed window, its shadow in device units scaled by s only.
    const std::shared_ptr<UIImage>& strip = g.large ? kit.knob1() : kit.knob2();
    context->saveGState();
    context->translateBy(g.faceOrigin.x, g.faceOrigin.y);
    context->scaleBy(g.faceScale, g.faceScale);
    auto window = UIBezierPath::makeRoundedRect(CGRect::make(0, 0, g.window, g.window), g.windowRadius);
    context->saveGState();
    context->setShadow({6 * s, 6 * s}, 9 * s, UIColor::black().cgColor());
    // The transparency layer lets the clipped strip cast one shadow in the shape of the window.
    context->beginTransparencyLayer();
    context->saveGState();
    window->addClip();
    // The strip is shifted left by the pixel offset so that frame k.index sits at the window's
    // origin.
    if (strip) strip->draw(CGPoint{-static_cast<CGFloat>(k.offset), 0});
    context->restoreGState();
    context->endTransparencyLayer();
    context->restoreGState();
    context->restoreGState();

    // Value ring, from the lower left clockwise over the top.
    context->saveGState();
    context->translateBy(g.ringCentre.x, g.ringCentre.y);
    context->rotate(radians(90));
    auto ring = UIBezierPath::make();
    // The end angle -angle runs from -315 at value 0, which points the same way as the 45-degree
    // start, to -45 at value 1.
    ring->addArc({0, 0}, g.ringRadius, radians(45), radians(-angle), true);
    colorEmphasize.setStroke();
    ring->lineWidth = g.ringWidth;
    roundEnds(*ring);
    ring->stroke();
    context->restoreGState();

    // Controller field, caption, arrowheads and readout.
    const UIColor controllerColor = isControllerActive ? colorEmphasize : colorContrast;
    strokeRoundedRect(g.numberFrame, 3, controllerColor, 0.5, true);
    drawTextBlock(*context, controllerText, g.numberFrame, "HelveticaNeue-CondensedBlack", 11, colorEmphasize,
                  NSTextAlignment::center);
    strokeRoundedRect(g.captionBox, 3, colorContrast, 0.5, false);
    drawTextBlock(*context, parameterName, g.captionBox, "HelveticaNeue", 9, colorContrast, NSTextAlignment::center);
    strokeRoundedRect(g.labelFrame, 3, controllerColor, 0.5, false);
    drawTextBlock(*context, "MIDI", g.labelFrame, "HelveticaNeue-CondensedBlack", 10, controllerColor,
                  NSTextAlignment::center);
    drawArrowhead(*context, g.lowerArrow, 0, g.lowerTriangle, UIColor::lightGray(), g.arrowWidth);
    drawArrowhead(*context, g.upperArrow, 0, g.upperTriangle, UIColor::lightGray(), g.arrowWidth);
    // The readout shows the raw pixel offset of the strip frame.
    drawTextBlock(*context, std::to_string(k.offset), g.readout,
                  attributes(UIFont::systemFont(8), colorContrast, NSTextAlignment::left));
    context->restoreGState();
}

// Built once on first use and shared by every small knob after that.
const KnobGeometry& smallKnob() {
    static const KnobGeometry g{
        {116, 104}, false, KivoZellChorusViewBase::kNOB2_WIDTH,
        CGRect::make(1.25, 1.25, 114, 102), CGRect::make(44.75, 15.25, 58, 58), 3,
        {49.75, 19.25}, 0.4, 120, 40,
        {73.5, 44.5}, 34, 2.5,
        CGRect::make(9, 48, 28, 27.5), CGRect::make(43.75, 80.25, 60, 14), CGRect::make(9, 75.5, 28, 14),
        {23, 94}, {{0, 2.37}, {-3.36, -1.19}, {3.36, -1.19}},
        {23, 43.5}, {{0, -2.38}, {-3.36, 1.19}, {3.36, 1.19}}, 2.5,
        CGRect::make(10, 10, 92, 19)};
    return g;
}
// Built once on first use and shared by the large dry/wet knob.
const KnobGeometry& largeKnob() {
    static const KnobGeometry g{
        {150, 140}, true, KivoZellChorusViewBase::kNOB1_WIDTH,
        CGRect::make(1.25, 1.25, 148, 138), CGRect::make(46.75, 18.75, 90, 90), 5,
        {53.75, 25.75}, 0.7, 108, 36,
        {92, 64}, 51, 3,
        CGRect::make(12, 75.5, 28, 27.5), CGRect::make(47, 117, 90, 14), CGRect::make(12, 103, 28, 14),
        {25.5, 121.5}, {{0, 3}, {-4.44, -1.5}, {4.44, -1.5}},
        {25.5, 70.5}, {{0, -3}, {-4.44, 1.5}, {4.44, 1.5}}, 3,
        CGRect::make(12, 19, 92, 19)};
    return g;
}
}  // namespace

void KivoZellChorusViewBase::drawSymbolKnobSmall(CGRect frame, ResizingBehavior resizing, const std::string& parameterName,
                                                 std::int64_t valueController, CGFloat valueKnob, bool isAlternate,
                                                 bool isControllerActive) {
    // Draws in the 116x104 layout and the knob2 strip.
    drawKnob(*this, smallKnob(), frame, resizing, parameterName, valueController, valueKnob, isAlternate, isControllerActive);
}

void KivoZellChorusViewBase::drawSymbolKnobLarge(CGRect frame, ResizingBehavior resizing, const std::string& parameterName,
                                                 std::int64_t valueController, CGFloat valueKnob, bool isAlternate,
                                                 bool isControllerActive) {
    // Draws in the 150x140 layout and the knob1 strip.
    drawKnob(*this, largeKnob(), frame, resizing, parameterName, valueController, valueKnob, isAlternate, isControllerActive);
}

// ---------------------------------------------------------------------------------------------
// Handles and button

void KivoZellChorusViewBase::drawSymbolHandleLeft(CGRect frame, ResizingBehavior resizing) {
    // The left handle puts the emphasised arrowhead at x 19 and the contrast one at x 7; the right
    // handle swaps them.
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    context->saveGState();
    setUpSymbol(*context, {26, 66}, frame, resizing);
    drawArrowhead(*context, {19, 33.5}, 90, {{0, -5}, {-7.36, 2.5}, {7.36, 2.5}}, colorEmphasize, 3.5);
    drawArrowhead(*context, {7, 33.5}, -90, {{0, -5}, {7.36, 2.5}, {-7.36, 2.5}}, colorContrast, 3.5);
    context->restoreGState();
}

// The same 26x66 box as the left handle, with the emphasised arrowhead at x 7.
void KivoZellChorusViewBase::drawSymbolHandleRight(CGRect frame, ResizingBehavior resizing) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    context->saveGState();
    setUpSymbol(*context, {26, 66}, frame, resizing);
    drawArrowhead(*context, {7, 32.5}, -90, {{0, -5}, {7.36, 2.5}, {-7.36, 2.5}}, colorEmphasize, 3.5);
    drawArrowhead(*context, {19, 32.5}, 90, {{0, -5}, {-7.36, 2.5}, {7.36, 2.5}}, colorContrast, 3.5);
    context->restoreGState();
}

// The outline follows isActive, a touch in progress, and the label follows isSelected, the state
// shown.
void KivoZellChorusViewBase::drawSymbolButton(CGRect frame, ResizingBehavior resizing, bool isActive,
                                              const std::string& labelButton, bool isSelected) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    context->saveGState();
    setUpSymbol(*context, {80, 28}, frame, resizing);
    const UIColor outline = isActive ? colorEmphasize : colorContrast;
    const UIColor label = isSelected ? colorEmphasize : colorContrast;
    auto face = UIBezierPath::makeRoundedRect(CGRect::make(1, 1, 78, 26), 3);
    colorMain.setFill();
    face->fill();
    outline.setStroke();
    face->lineWidth = 0.5;
    face->stroke();
    drawTextBlock(*context, labelButton, CGRect::make(1, 1, 78, 26), "HelveticaNeue-CondensedBlack", 12, label,
                  NSTextAlignment::center);
    context->restoreGState();
}

// ---------------------------------------------------------------------------------------------
// Touch areas

void KivoZellChorusViewBase::drawSymbolHotspots(CGRect frame, ResizingBehavior0 resizing) {
    // The areas are built in design coordinates; the transform matters only to a caller that
    // would paint them, so they are renewed with or without a context.
    CGContext* context = UIGraphicsGetCurrentContext();
    // The design rectangle itself (the call from drawMain) must leave the scale of the panel's
    // draw alone; only another frame stores its scale.
    const CGRect r = frame == kDesign ? kDesign : apply(resizing, kDesign, frame, *this);
    // The transform maps design units into r, in which all the rectangles below are given.
    if (context) {
        context->saveGState();
        context->translateBy(r.minX(), r.minY());
        context->scaleBy(r.width() / 1024, r.height() / 400);
    }
    // Rows of the page not shown keep their previous rectangles, which is why the view's hit test
    // skips them.
    const bool isLFOVisible = !isMainVisible;
    auto rect = [](CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return UIBezierPath::makeRect(CGRect::make(x, y, w, h)); };
    hotspotCaptionPath = rect(49, 49, 235, 22);
    hotspotButtonBypassPath = rect(299, 45, 88, 30);
    hotspotButtonPresetsPath = rect(896, 44, 88, 30);
    hotspotControllerLPPath = rect(64, 104, 28, 42);
    hotspotControllerHPPath = rect(933, 106, 28, 42);
    hotspotButtonMainPath = rect(587, 313, 88, 30);
    hotspotButtonLFOPath = rect(675, 313, 88, 30);
    hotspotDisplayPath = rect(53, 308, 432, 42);
    hotspotDryWetPath = rect(870, 212, 100, 100);
    hotspotControllerDryWetPath = rect(840, 274, 28, 42);
    // MAIN and LFO knobs share x positions, so both pages' rectangles lie on top of each other and
    // only the page shown may be tested.
    if (isMainVisible) {
        hotspotKnobDepthPath = rect(87, 191, 72, 72);
        hotspotControllerDepthPath = rect(59, 234, 28, 42);
        hotspotKnobDelayPath = rect(214, 193, 72, 72);
        hotspotControllerDelayPath = rect(186, 236, 28, 42);
        hotspotKnobFeedbackPath = rect(340, 193, 72, 72);
        hotspotControllerFeedbackPath = rect(312, 236, 28, 42);
        hotspotKnobCrossPath = rect(467, 193, 72, 72);
        hotspotControllerCrossPath = rect(439, 236, 28, 42);
        hotspotKnobPanningPath = rect(594, 191, 72, 72);
        hotspotControllerPanningPath = rect(566, 234, 28, 42);
    }
    if (isLFOVisible) {
        hotspotKnobLFOFrequencyPath = rect(213, 193, 72, 72);
        hotspotControllerLFOFrequencyPath = rect(185, 236, 28, 42);
        hotspotKnobLFORandomPath = rect(340, 193, 72, 72);
        hotspotControllerLFORandomPath = rect(312, 236, 28, 42);
        hotspotKnobLFOTypePath = rect(467, 193, 72, 72);
        hotspotControllerLFOTypePath = rect(439, 236, 28, 42);
        hotspotKnobLFOStereoPath = rect(594, 193, 72, 72);
        hotspotControllerLFOStereoPath = rect(566, 236, 28, 42);
    }
    if (context) context->restoreGState();
}

// ---------------------------------------------------------------------------------------------
// The whole panel

namespace {

// Places the number box, the MIDI label and the two arrowheads of one split controller in design
// units.
struct SplitBox {
    CGRect numberFrame;
    CGRect labelFrame;
    CGPoint downArrow;
    CGPoint upArrow;
};

void drawSplitBox(CGContext& context, const SplitBox& box, std::int64_t controller, UIColor boxColour,
                  UIColor emphasis) {
    // Both frames are outlined in boxColour, while the controller number is written in the
    // emphasis colour.
    strokeRoundedRect(box.numberFrame, 3, boxColour, 0.5, true);
    drawTextBlock(context, std::to_string(controller), box.numberFrame, "HelveticaNeue-CondensedBlack", 11, emphasis,
                  NSTextAlignment::center);
    strokeRoundedRect(box.labelFrame, 3, boxColour, 0.5, false);
    drawTextBlock(context, "MIDI", box.labelFrame, "HelveticaNeue-CondensedBlack", 10, boxColour, NSTextAlignment::center);
    drawArrowhead(context, box.downArrow, 0, {{0, 2.37}, {-3.36, -1.19}, {3.36, -1.19}}, UIColor::lightGray(), 2.5);
    drawArrowhead(context, box.upArrow, 0, {{0, -2.38}, {-3.36, 1.19}, {3.36, 1.19}}, UIColor::lightGray(), 2.5);
}

}  // namespace

void KivoZellChorusViewBase::drawMain(CGRect frame, ResizingBehavior0 resizing) {
    CGContext* context = UIGraphicsGetCurrentContext();
    // Runs with or without a context, so viewScale is refreshed even when nothing is painted.
    const CGRect target = apply(resizing, kDesign, frame, *this);
    // The splits map 0..1 onto x 54..973; example: LP 0.25 and HP 0.75 give L 283.75, R 743.25 and
    // W 459.5.
    const CGFloat L = 54 + 919 * valueSplitLP;
    const CGFloat R = 54 + 919 * valueSplitHP;
    const CGFloat W = R - L;

    // Painting happens only with a context; the touch areas below are rebuilt either way.
    if (context) {
        context->saveGState();
        context->translateBy(target.minX(), target.minY());
        context->scaleBy(target.width() / 1024, target.height() / 400);
        const UIColor emphasis70 = colorEmphasize.withAlphaComponent(0.7);

        // Places a symbol's box relative to its anchor, 1.2 times larger about it while enlarged.
        auto placed = [&](CGPoint anchor, CGRect box, bool enlarged, const auto& draw) {
            // The box is given relative to the anchor, so buttonBox (-40, -14, 80x28) centres a
            // button on its anchor; the clip comes after the scale, so an enlarged symbol is
            // clipped to its enlarged box.
            const CGFloat s = enlarged ? 1.2 : 1.0;
            context->saveGState();
            context->translateBy(anchor.x, anchor.y);
            context->scaleBy(s, s);
            context->saveGState();
            context->clip(box);
            context->translateBy(box.origin.x, box.origin.y);
            draw(CGRect{{0, 0}, box.size});
            context->restoreGState();
            context->restoreGState();
        };
        // Each draw routine receives a frame the exact size of its symbol box, so stretch leaves
        // proportions unchanged.
        constexpr auto stretch = ResizingBehavior::stretch;
        const CGRect buttonBox = CGRect::make(-40, -14, 80, 28);
        const CGRect handleBox = CGRect::make(-13, -33, 26, 66);
        const CGRect smallBox = CGRect::make(-73, -46, 116, 104);

        // Panel plate, display and its glass.
        auto panel = UIBezierPath::makeRoundedRect(CGRect::make(19, 22, 988, 355), 6);
        colorMain.setFill();
        panel->fill();
        UIColor::gray().setStroke();
        panel->lineWidth = 4;
        panel->stroke();

        context->saveGState();
        // The display is drawn 1.1 times larger about this origin.
        context->translateBy(50.72, 329.43);
        context->scaleBy(1.1, 1.1);
        auto display = UIBezierPath::makeRoundedRect(CGRect::make(-1.72, -25.43, 441, 50), 6);
        colorGrey.setFill();
        display->fill();
        UIColor::gray().setStroke();
        display->lineWidth = 0.5;
        display->stroke();
        NSString(textDisplay)
            .draw(CGRect::make(12.28, -15.43, 413, 30),
                  attributes(font("HelveticaNeue-Medium", 11), colorContrast, NSTextAlignment::left));
        context->restoreGState();

        auto glass = UIBezierPath::makeRoundedRect(CGRect::make(50, 304, 482, 51), 6);
        // The overlay is filled over the display and its text.
        colorOverlay.setFill();
        glass->fill();

        // Dry/wet knob and page buttons.
        placed({919, 264}, CGRect::make(-91, -66, 150, 140), isKnobDryWetActive, [&](CGRect f) {
            // The dry/wet knob is drawn on both pages, which matches its touch row being tested on
            // both.
            drawSymbolKnobLarge(f, stretch, "dry/wet mix", controllerDryWet, valueDryWet, true, isControllerDryWetActive);
        });
        placed({719, 328.1}, buttonBox, isButtonLFOActive,
               [&](CGRect f) { drawSymbolButton(f, stretch, isButtonLFOActive, "LFO", !isMainVisible); });
        placed({633, 328.1}, buttonBox, isButtonMainActive,
               [&](CGRect f) { drawSymbolButton(f, stretch, isButtonMainActive, "MAIN", isMainVisible); });

        // The knob page shown.
        struct SmallKnob {
            // The anchor x of each small knob; all of them share y 229.
            CGFloat x;
            const char* name;
            CGFloat value;
            std::int64_t controller;
            bool controllerActive;
            bool alternate;
            bool enlarged;
        };
        // Draws the knobs of one page and then that page's title.
        auto drawPage = [&](std::initializer_list<SmallKnob> knobs, const char* title, CGRect titleRect) {
            for (const auto& k : knobs) {
                placed({k.x, 229}, smallBox, k.enlarged, [&](CGRect f) {
                    drawSymbolKnobSmall(f, stretch, k.name, k.controller, k.value, k.alternate, k.controllerActive);
                });
            }
            drawTextBlock(*context, title, titleRect, "HelveticaNeue-CondensedBlack", 17, colorContrast,
                          NSTextAlignment::center);
        };
        // Exactly one of the two pages is drawn, chosen by isMainVisible.
        if (!isMainVisible) {
            drawPage({{249, "frequency", valueFrequency, controllerFrequency, isControllerFrequencyActive, true, isKnobFrequencyActive},
                      {376, "random", valueRandomize, controllerRandomize, isControllerRandomizeActive, false, isKnobRandomizeActive},
                      {503, "shape", valueShape, controllerShape, isControllerShapeActive, true, isKnobShapeActive},
                      {630, "stereo", valueStereo, controllerStereo, isControllerStereoActive, false, isKnobStereoActive}},
                     "LFO", CGRect::make(73, 222, 64, 27));
        }
        if (isMainVisible) {
            drawPage({{122, "depth", valueDepth, controllerDepth, isControllerDepthActive, true, isKnobDepthActive},
                      {249, "delay", valueDelay, controllerDelay, isControllerDelayActive, false, isKnobDelayActive},
                      {376, "feedback", valueFeedback, controllerFeedback, isControllerFeedbackActive, true, isKnobFeedbackActive},
                      {503, "cross", valueCross, controllerCross, isControllerCrossActive, false, isKnobCrossActive},
                      {630, "panning", valuePanning, controllerPanning, isControllerPanningActive, true, isKnobPanningActive}},
                     "MAIN", CGRect::make(713, 222, 64, 27));
        }

        // Controller boxes of the two splits.
        drawSplitBox(*context,
                     {CGRect::make(64, 104.88, 28, 27.5), CGRect::make(64, 132.38, 28, 14), {78, 150.88}, {78, 100.38}},
                     controllerLP, isControllerLPActive ? colorEmphasize : colorContrast, colorEmphasize);
        // The HP box sits at x 933, matching the touch area of its controller.
        drawSplitBox(*context, {CGRect::make(933, 106, 28, 27.5), CGRect::make(933, 133.5, 28, 14), {947, 152}, {947, 101.5}},
                     controllerHP, isControllerHPActive ? colorEmphasize : colorContrast, colorEmphasize);

        // Range bar: tray, well, then band and caption composited together at 0.7.
        auto tray = UIBezierPath::makeRoundedRect(CGRect::make(49, 86, 929, 78), 6);
        // Tray and well are drawn whatever the split values are.
        colorGrey.setFill();
        tray->fill();
        colorContrast.setStroke();
        tray->lineWidth = 0.5;
        tray->stroke();
        auto well = UIBezierPath::makeRoundedRect(CGRect::make(52, 90, 923, 70), 6);
        colorOverlay.setFill();
        well->fill();
        // When HP is not above LP there is no band; the handles are still drawn.
        if (W > 0) {
            const CGRect bandRect = CGRect::make(L, 90, W, 71);
            context->saveGState();
            // The layer covers the band and its stroke, not the whole surface.
            context->clip(CGRect::make(L - 4, 86, W + 8, 79));
            // With the alpha set before the transparency layer, the fill, the stroke and the
            // caption are blended as one image at 0.7, so the stroke does not show through the
            // fill.
            context->setAlpha(0.7);
            context->beginTransparencyLayer();
            auto band = UIBezierPath::makeRoundedRect(bandRect, 6);
            (isRangeActive ? colorEmphasize : emphasis70).setFill();
            band->fill();
            colorContrast.setStroke();
            band->lineWidth = 4;
            roundEnds(*band);
            band->stroke();
            drawTextBlock(*context, "chorus band", bandRect, "HelveticaNeue", 11, UIColor::white(),
                          NSTextAlignment::center);
            context->endTransparencyLayer();
            context->restoreGState();
        }
        // The handles follow L and R, one point apart in height.
        placed({L, 126}, handleBox, isHandleLeftActive, [&](CGRect f) { drawSymbolHandleLeft(f, stretch); });
        placed({R, 127}, handleBox, isHandleRightActive, [&](CGRect f) { drawSymbolHandleRight(f, stretch); });

        // Top row: buttons and titles.
        placed({940, 59}, buttonBox, isButtonPresetsActive,
               [&](CGRect f) { drawSymbolButton(f, stretch, isButtonPresetsActive, "Presets", false); });
        placed({343, 59}, buttonBox, isButtonBypassActive,
               [&](CGRect f) { drawSymbolButton(f, stretch, isButtonBypassActive, "Bypass", isBypassActive); });
        drawTextBlock(*context, "three-band effects for stage and studio", CGRect::make(460, 53, 394, 11),
                      "HelveticaNeue-Medium", 10, colorContrast, NSTextAlignment::center);
        // Clear of the Bypass button, whose outline starts at 304.
        drawTitle(*context, "CHORUS", CGRect::make(203, 49, 119, 22), 24, colorEmphasize, 299);
        // No right limit is given, so only the box width of 154 bounds this title.
        drawTitle(*context, "KIVO ZELL SERIES", CGRect::make(49, 49, 154, 22), 24, colorContrast);

        context->saveGState();
        // This save and the one at the start of painting are both undone after the touch areas are
        // built.
        context->clip(CGRect::make(0, -1, 1024, 400));
        context->translateBy(0, -1);
    }
    // Passing kDesign skips apply, so the scale stored above is kept.
    drawSymbolHotspots(kDesign, ResizingBehavior0::stretch);
    if (context) {
        context->restoreGState();
        context->restoreGState();
    }

    // Example: L 283.75 gives a handle area from x 266.55 to 300.55.
    dynamicHotspotLPPath = UIBezierPath::makeRect(CGRect::make(L - 17.2, 86, 34, 80));
    // A band too narrow to hold a touch area between the handles gets none.
    dynamicHotspotRangePath = W - 37 > 0 ? UIBezierPath::makeRect(CGRect::make(L + 18, 90, W - 37, 71)) : UIBezierPath::make();
    // The HP handle area is 34 wide and reaches 17.2 left of R; the band area between the handles
    // runs from L + 18 to R - 19.
    dynamicHotspotHPPath = UIBezierPath::makeRect(CGRect::make(R - 17.2, 86, 34, 80));
}
