/*
 * Tests the panel drawing kit: the fields of a new kit, the touch-area paths that drawMain
 * rebuilds for the page shown and for the split positions, the knob strip frame arithmetic, and
 * pixel colours read back from Cairo image surfaces at scales 1 and 2. Expected colours are built
 * from the kit's own palette with `over` and compared per channel within a tolerance. Pixels only
 * land on the surface of a Canvas that is alive and pushed as the current context. The knob strip
 * tool and the snapshot tool are run as processes, and the PNGs they write are read by a Python
 * probe script.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "UIKit/UIGraphics.h"
#include "interface/KivoZellChorusViewBase.h"
#include "support/Python.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

namespace {

using Kit = KivoZellChorusViewBase;
using Path = std::shared_ptr<UIBezierPath> Kit::*;

// Runs once during static initialisation, before any test here: it points KIVO_RESOURCES at the
// build's resources so kits find their strips, and prepares the UI environment. The stored result
// only forces the call.
[[maybe_unused]] const bool kKitUi = [] {
    ::setenv("KIVO_RESOURCES", KIVO_RESOURCES_DIR, 1);
    return kivo::test::prepareUiEnvironment();
}();

// Path bounds come from Cairo's fixed-point coordinates (1/256 unit).
void expectRectNear(CGRect actual, CGRect expected) {
    // A tolerance of 0.004 is just over one 1/256 step (about 0.0039), the most a fixed-point
    // bound can be off.
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.004);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.004);
    EXPECT_NEAR(actual.size.width, expected.size.width, 0.004);
    EXPECT_NEAR(actual.size.height, expected.size.height, 0.004);
}

// An image surface with the context pushed as the current one while it lives.
struct Canvas {
    // Members are built in declaration order, which matters here: the surface first, then a
    // context drawing on it, then the scope that makes that context current.
    cairo_surface_t* surface;
    std::unique_ptr<CGContext> context;
    std::unique_ptr<kivo::CurrentContextScope> scope;
    Canvas(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          context(std::make_unique<CGContext>(surface)),
          scope(std::make_unique<kivo::CurrentContextScope>(*context)) {}
    // Tears down in reverse order: the scope is dropped first so the context stops being current
    // before it is freed, and the surface is destroyed last.
    ~Canvas() {
        scope.reset();
        context.reset();
        cairo_surface_destroy(surface);
    }
    // Gives four channel values; near compares the first three as red, green and blue.
    std::array<int, 4> at(int x, int y) const { return kivo::test::pixelAt(surface, x, y); }
};

// Colours as 0-255 channels; `over` composites a translucent colour onto an opaque one.
using Rgb = std::array<double, 3>;
Rgb rgb(const UIColor& c) { return {c.red() * 255, c.green() * 255, c.blue() * 255}; }
// Mixes each channel as t·a + below·(1 − a), with a = top alpha × extraAlpha. For example, alpha
// 0.5 with extraAlpha 0.49 gives a = 0.245.
Rgb over(const UIColor& top, Rgb below, double extraAlpha = 1.0) {
    const double a = top.alpha() * extraAlpha;
    const Rgb t = rgb(top);
    return {t[0] * a + below[0] * (1 - a), t[1] * a + below[1] * (1 - a), t[2] * a + below[2] * (1 - a)};
}
::testing::AssertionResult near(std::array<int, 4> px, Rgb expected, int tolerance = 3) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(px[i] - std::lround(expected[i])) > tolerance)
            return ::testing::AssertionFailure() << "pixel " << px[0] << " " << px[1] << " " << px[2] << " vs expected "
                                                 << expected[0] << " " << expected[1] << " " << expected[2];
    }
    return ::testing::AssertionSuccess();
}

// A new kit shows the MAIN page, has all 30 flags off, all values at 1 except the LP split at 0,
// all controllers at -1, every touch path allocated but empty, the stated palette, and both strips
// loaded.
TEST(PanelKit, DefaultsOfANewKit) {
    Kit kit;
    EXPECT_TRUE(kit.isMainVisible);
    const bool Kit::*flags[] = {
        &Kit::isBypassActive, &Kit::isButtonBypassActive, &Kit::isButtonPresetsActive, &Kit::isButtonMainActive,
        &Kit::isButtonLFOActive, &Kit::isRangeActive, &Kit::isHandleLeftActive, &Kit::isHandleRightActive,
        &Kit::isKnobDryWetActive, &Kit::isKnobFrequencyActive, &Kit::isKnobRandomizeActive, &Kit::isKnobShapeActive,
        &Kit::isKnobStereoActive, &Kit::isKnobDepthActive, &Kit::isKnobDelayActive, &Kit::isKnobFeedbackActive,
        &Kit::isKnobCrossActive, &Kit::isKnobPanningActive, &Kit::isControllerLPActive, &Kit::isControllerHPActive,
        &Kit::isControllerDryWetActive, &Kit::isControllerFrequencyActive, &Kit::isControllerRandomizeActive,
        &Kit::isControllerShapeActive, &Kit::isControllerStereoActive, &Kit::isControllerDepthActive,
        &Kit::isControllerDelayActive, &Kit::isControllerFeedbackActive, &Kit::isControllerCrossActive,
        &Kit::isControllerPanningActive};
    // The counts make the lists fail if they drift from the 30 flags and 31 paths expected.
    ASSERT_EQ(std::size(flags), 30u);
    for (auto flag : flags) EXPECT_FALSE(kit.*flag);
    const CGFloat Kit::*values[] = {&Kit::valueDryWet, &Kit::valueFrequency, &Kit::valueRandomize, &Kit::valueShape,
                                    &Kit::valueStereo, &Kit::valueDepth, &Kit::valueDelay, &Kit::valueFeedback,
                                    &Kit::valueCross, &Kit::valuePanning, &Kit::valueSplitHP};
    for (auto value : values) EXPECT_EQ(kit.*value, 1.0);
    EXPECT_EQ(kit.valueSplitLP, 0.0);
    const std::int64_t Kit::*controllers[] = {
        &Kit::controllerLP, &Kit::controllerHP, &Kit::controllerDryWet, &Kit::controllerFrequency,
        &Kit::controllerRandomize, &Kit::controllerShape, &Kit::controllerStereo, &Kit::controllerDepth,
        &Kit::controllerDelay, &Kit::controllerFeedback, &Kit::controllerCross, &Kit::controllerPanning};
    for (auto controller : controllers) EXPECT_EQ(kit.*controller, -1);
    EXPECT_EQ(kit.textDisplay, "display\n000");
    const Path paths[] = {
        &Kit::dynamicHotspotLPPath, &Kit::dynamicHotspotRangePath, &Kit::dynamicHotspotHPPath,
        &Kit::hotspotCaptionPath, &Kit::hotspotButtonBypassPath, &Kit::hotspotButtonPresetsPath,
        &Kit::hotspotButtonMainPath, &Kit::hotspotButtonLFOPath, &Kit::hotspotDisplayPath, &Kit::hotspotDryWetPath,
        &Kit::hotspotControllerDryWetPath, &Kit::hotspotControllerHPPath, &Kit::hotspotControllerLPPath,
        &Kit::hotspotKnobDepthPath, &Kit::hotspotControllerDepthPath, &Kit::hotspotKnobDelayPath,
        &Kit::hotspotControllerDelayPath, &Kit::hotspotKnobFeedbackPath, &Kit::hotspotControllerFeedbackPath,
        &Kit::hotspotKnobCrossPath, &Kit::hotspotControllerCrossPath, &Kit::hotspotKnobPanningPath,
        &Kit::hotspotControllerPanningPath, &Kit::hotspotKnobLFOFrequencyPath, &Kit::hotspotControllerLFOFrequencyPath,
        &Kit::hotspotKnobLFORandomPath, &Kit::hotspotControllerLFORandomPath, &Kit::hotspotKnobLFOTypePath,
        &Kit::hotspotControllerLFOTypePath, &Kit::hotspotKnobLFOStereoPath, &Kit::hotspotControllerLFOStereoPath};
    ASSERT_EQ(std::size(paths), 31u);
    for (auto path : paths) {
        ASSERT_TRUE(kit.*path);
        EXPECT_TRUE((kit.*path)->isEmpty());
        // An empty path contains no point, not even the origin.
        EXPECT_FALSE((kit.*path)->contains({0, 0}));
    }
    EXPECT_EQ(kit.colorEmphasize, UIColor(0.884, 0.37, 0.181, 1.0));
    EXPECT_EQ(kit.colorMain, UIColor(0.93, 0.93, 0.93, 1.0));
    EXPECT_EQ(kit.colorContrast, UIColor(0.141, 0.141, 0.141, 1.0));
    EXPECT_EQ(kit.colorGrey, UIColor(0.458, 0.458, 0.458, 0.323));
    EXPECT_EQ(kit.colorOverlay, UIColor(0.397, 0.885, 0.121, 0.058));
    EXPECT_EQ(kit.colorHotspots, UIColor(0.652, 0.8, 0.32, 0.176));
    EXPECT_EQ(Kit::kNOB1_WIDTH, 108);
    EXPECT_EQ(Kit::kNOB2_WIDTH, 120);
    ASSERT_TRUE(kit.knob1() && kit.knob2());
    // 10692 = 99 × 108 and 11880 = 99 × 120, so each strip is one row of 99 square frames, indices
    // 0 to 98.
    EXPECT_EQ(kit.knob1()->size(), (CGSize{10692, 108}));
    EXPECT_EQ(kit.knob2()->size(), (CGSize{11880, 120}));
    // Until drawMain has been given a frame to fit, the scaling factor reads 0.
    EXPECT_EQ(kit.getScalingFactor(), 0.0f);
}

TEST(PanelKit, MissingStripWarnsAndLeavesTheFaceEmpty) {
    // With resources pointed at an empty folder, both strip images fail to load. The exact
    // warnings on standard output are captured, and the variable is restored before any
    // expectation runs.
    kivo::test::TempDir empty;
    ::setenv("KIVO_RESOURCES", empty.str().c_str(), 1);
    testing::internal::CaptureStdout();
    auto kit = std::make_unique<Kit>();
    const std::string out = testing::internal::GetCapturedStdout();
    ::setenv("KIVO_RESOURCES", KIVO_RESOURCES_DIR, 1);
    EXPECT_EQ(out,
              "KivoZellChorusViewBase::init() : WARNING: The image 'knob1.png' could not be loaded.\n"
              "KivoZellChorusViewBase::init() : WARNING: The image 'knob2.png' could not be loaded.\n");
    EXPECT_FALSE(kit->knob1());
    Canvas canvas(1024, 400);
    kit->drawMain();  // draws everything but the faces
    // (123, 226) is the depth knob's centre; with no strip, only the main colour shows there.
    EXPECT_TRUE(near(canvas.at(123, 226), rgb(kit->colorMain)));
}

TEST(PanelKit, DrawMainStoresTheUniformScale) {
    struct Case {
        CGRect frame;
        CGSize scale;
    };
    // The cases match the smaller of the two ratios against a 1024 × 400 design. For example, 2048
    // × 400 gives min(2, 1) = 1 on both axes.
    const Case cases[] = {
        {CGRect::make(0, 0, 512, 200), {0.5, 0.5}},
        {CGRect::make(0, 0, 2048, 400), {1, 1}},
        {CGRect::make(0, 0, 1024, 400), {1, 1}},
    };
    for (const auto& c : cases) {
        Kit kit;
        // A small canvas is enough because only the stored scale is checked.
        Canvas canvas(64, 64);
        kit.drawMain(c.frame);
        EXPECT_EQ(kit.viewScale, c.scale);
        EXPECT_EQ(kit.getScalingFactor(), static_cast<float>(c.scale.width));
    }
    // The zero rectangle stores nothing.
    Kit kit;
    kit.drawMain(CGRect{});
    EXPECT_EQ(kit.getScalingFactor(), 0.0f);
}

TEST(PanelKit, FixedTouchAreasFollowThePageShown) {
    struct Area {
        Path path;
        CGRect rect;
        int page;  // 0 always, 1 MAIN, 2 LFO
    };
    // Rectangles are in design units. Page 0 areas are built on either page, and page 1 and page 2
    // areas only while their page is shown.
    const Area areas[] = {
        {&Kit::hotspotCaptionPath, CGRect::make(49, 49, 235, 22), 0},
        {&Kit::hotspotButtonBypassPath, CGRect::make(299, 45, 88, 30), 0},
        {&Kit::hotspotButtonPresetsPath, CGRect::make(896, 44, 88, 30), 0},
        {&Kit::hotspotButtonMainPath, CGRect::make(587, 313, 88, 30), 0},
        {&Kit::hotspotButtonLFOPath, CGRect::make(675, 313, 88, 30), 0},
        {&Kit::hotspotDisplayPath, CGRect::make(53, 308, 432, 42), 0},
        {&Kit::hotspotDryWetPath, CGRect::make(870, 212, 100, 100), 0},
        {&Kit::hotspotControllerDryWetPath, CGRect::make(840, 274, 28, 42), 0},
        {&Kit::hotspotControllerHPPath, CGRect::make(933, 106, 28, 42), 0},
        {&Kit::hotspotControllerLPPath, CGRect::make(64, 104, 28, 42), 0},
        {&Kit::hotspotKnobDepthPath, CGRect::make(87, 191, 72, 72), 1},
        {&Kit::hotspotControllerDepthPath, CGRect::make(59, 234, 28, 42), 1},
        {&Kit::hotspotKnobDelayPath, CGRect::make(214, 193, 72, 72), 1},
        {&Kit::hotspotControllerDelayPath, CGRect::make(186, 236, 28, 42), 1},
        {&Kit::hotspotKnobFeedbackPath, CGRect::make(340, 193, 72, 72), 1},
        {&Kit::hotspotControllerFeedbackPath, CGRect::make(312, 236, 28, 42), 1},
        {&Kit::hotspotKnobCrossPath, CGRect::make(467, 193, 72, 72), 1},
        {&Kit::hotspotControllerCrossPath, CGRect::make(439, 236, 28, 42), 1},
        {&Kit::hotspotKnobPanningPath, CGRect::make(594, 191, 72, 72), 1},
        {&Kit::hotspotControllerPanningPath, CGRect::make(566, 234, 28, 42), 1},
        {&Kit::hotspotKnobLFOFrequencyPath, CGRect::make(213, 193, 72, 72), 2},
        {&Kit::hotspotControllerLFOFrequencyPath, CGRect::make(185, 236, 28, 42), 2},
        {&Kit::hotspotKnobLFORandomPath, CGRect::make(340, 193, 72, 72), 2},
        {&Kit::hotspotControllerLFORandomPath, CGRect::make(312, 236, 28, 42), 2},
        {&Kit::hotspotKnobLFOTypePath, CGRect::make(467, 193, 72, 72), 2},
        {&Kit::hotspotControllerLFOTypePath, CGRect::make(439, 236, 28, 42), 2},
        {&Kit::hotspotKnobLFOStereoPath, CGRect::make(594, 193, 72, 72), 2},
        {&Kit::hotspotControllerLFOStereoPath, CGRect::make(566, 236, 28, 42), 2},
    };
    // 28 fixed areas: the 31 paths of a new kit minus the three moving ones.
    ASSERT_EQ(std::size(areas), 28u);

    // Drawn only with the LFO page: the MAIN page's areas stay empty.
    Kit kit;
    kit.isMainVisible = false;
    Canvas canvas(1024, 400);
    kit.drawMain();
    for (const auto& a : areas) {
        // The x origin identifies the area in a failure; a few areas share an x (340, 467, 594
        // appear on both knob pages).
        SCOPED_TRACE(a.rect.origin.x);
        EXPECT_EQ((kit.*a.path)->isEmpty(), a.page == 1);
        if (a.page != 1) expectRectNear((kit.*a.path)->bounds(), a.rect);
    }

    // Then the MAIN page: every area holds its rectangle, each draw with new path objects.
    kit.isMainVisible = true;
    const auto before = kit.hotspotButtonBypassPath;
    const auto lfoBefore = kit.hotspotKnobLFOFrequencyPath;
    kit.drawMain();
    // The shown page's paths are replaced by new objects on each draw, while the hidden LFO page
    // keeps its objects and their earlier rectangles. So every area's bounds still match after
    // this draw.
    EXPECT_NE(kit.hotspotButtonBypassPath, before);
    EXPECT_EQ(kit.hotspotKnobLFOFrequencyPath, lfoBefore);  // the hidden page's areas are left alone
    for (const auto& a : areas) {
        SCOPED_TRACE(a.rect.origin.x);
        expectRectNear((kit.*a.path)->bounds(), a.rect);
    }
    // (123, 227) lies in the depth square 87–159 × 191–263, and (300, 60) lies in the bypass box
    // 299–387 × 45–75.
    EXPECT_TRUE(kit.hotspotKnobDepthPath->contains({123, 227}));
    EXPECT_TRUE(kit.hotspotButtonBypassPath->contains({300, 60}));
}

TEST(PanelKit, TouchAreasAreRenewedWithoutAContext) {
    Kit kit;
    // With no current context, drawMain with a frame still stores scale 0.5 and rebuilds the areas
    // in design units. That is why the design point (123, 227) is still inside, not a halved one.
    ASSERT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    kit.drawMain(CGRect::make(0, 0, 512, 200));
    EXPECT_EQ(kit.getScalingFactor(), 0.5f);
    EXPECT_TRUE(kit.hotspotKnobDepthPath->contains({123, 227}));
    EXPECT_FALSE(kit.dynamicHotspotRangePath->isEmpty());
}

TEST(PanelKit, MovingTouchAreasFollowTheSplits) {
    struct Case {
        CGFloat lp, hp;
        CGRect left, range, right;
        bool rangeEmpty;
    };
    // Each handle is 34 × 80 with x = 54 + 919·split − 17.2. For example, hp = 1 gives 54 + 919 −
    // 17.2 = 955.8. In the second case the band is 919 · 37/919 = 37 wide, so W − 37 = 0 and the
    // range is empty.
    const Case cases[] = {
        {0, 1, CGRect::make(36.8, 86, 34, 80), CGRect::make(72, 90, 882, 71), CGRect::make(955.8, 86, 34, 80), false},
        // Too narrow a band (W - 37 <= 0), and crossed splits: no range area, handles as the formula says.
        {0.5, 0.5 + 37.0 / 919, CGRect::make(54 + 459.5 - 17.2, 86, 34, 80), {}, CGRect::make(550.5 - 17.2, 86, 34, 80), true},
        {0.8, 0.2, CGRect::make(54 + 735.2 - 17.2, 86, 34, 80), {}, CGRect::make(54 + 183.8 - 17.2, 86, 34, 80), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lp);
        Kit kit;
        kit.valueSplitLP = c.lp;
        kit.valueSplitHP = c.hp;
        Canvas canvas(1024, 400);
        kit.drawMain();
        expectRectNear(kit.dynamicHotspotLPPath->bounds(), c.left);
        expectRectNear(kit.dynamicHotspotHPPath->bounds(), c.right);
        EXPECT_EQ(kit.dynamicHotspotRangePath->isEmpty(), c.rangeEmpty);
        // Range bounds are only compared when the case expects a range area.
        if (!c.rangeEmpty) expectRectNear(kit.dynamicHotspotRangePath->bounds(), c.range);
    }
}

TEST(PanelKit, KnobFrameAndStripOffset) {
    struct Case {
        CGFloat value;
        std::int64_t index, offsetSmall, offsetLarge;
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // index = round(value × 98), halves away from zero (0.25 × 98 = 24.5 → 25), and offset = index
    // × width (25 × 120 = 3000, 25 × 108 = 2700). NaN and infinity give 0, and huge finite values
    // saturate. 1e16 keeps an exact index, but its offset saturates.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 98, 11760, 10584},
        {0.5, 49, 5880, 5292},
        {0.25, 25, 3000, 2700},  // 24.5 rounds away from zero
        {-0.25, -25, -3000, -2700},
        {std::nan(""), 0, 0, 0},
        {INFINITY, 0, 0, 0},
        {1e300, kMax, kMax, kMax},
        {-1e300, kMin, kMin, kMin},
        {1e16, 980000000000000000, kMax, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // offsetSmall is checked with width 120 (kNOB2_WIDTH) and offsetLarge with width 108
        // (kNOB1_WIDTH).
        const auto small = Kit::knobFrame(c.value, Kit::kNOB2_WIDTH);
        const auto large = Kit::knobFrame(c.value, Kit::kNOB1_WIDTH);
        EXPECT_EQ(small.index, c.index);
        EXPECT_EQ(small.offset, c.offsetSmall);
        EXPECT_EQ(large.offset, c.offsetLarge);
    }
}

// Pixel probes of drawn panels. Device pixel = design point x scale.
class PanelPixels : public ::testing::TestWithParam<int> {};

TEST_P(PanelPixels, PlatesKnobsRingsAndBand) {
    const int s = GetParam();
    // Draws a fresh kit at device size 1024·s × 400·s after applying setUp. The canvas is returned
    // with the kit so the surface stays alive while pixels are read, and the kit's palette can be
    // used for expectations.
    auto draw = [s](auto setUp) {
        auto kit = std::make_unique<Kit>();
        setUp(*kit);
        auto canvas = std::make_unique<Canvas>(1024 * s, 400 * s);
        kit->drawMain(CGRect::make(0, 0, 1024 * s, 400 * s));
        return std::pair{std::move(kit), std::move(canvas)};
    };
    // Converts a design point to a device pixel by scaling and truncating.
    auto px = [s](const Canvas& c, double x, double y) { return c.at(static_cast<int>(x * s), static_cast<int>(y * s)); };

    {
        auto [kit, canvas] = draw([](Kit& k) { k.colorMain = UIColor(0.15, 0.15, 0.15, 1); });
        // (30, 200) is bare plate, so it takes colorMain exactly.
        EXPECT_TRUE(near(px(*canvas, 30, 200), {0.15 * 255, 0.15 * 255, 0.15 * 255}));
    }
    {
        auto [kit, canvas] = draw([](Kit& k) { k.valueDepth = 1; });
        // A knob plate is the emphasis colour at alpha 0.1 over the main colour.
        const Rgb tinted = over(kit->colorEmphasize.withAlphaComponent(0.1), rgb(kit->colorMain));
        EXPECT_TRUE(near(px(*canvas, 109, 188), tinted));                // depth plate, alternate
        EXPECT_TRUE(near(px(*canvas, 45, 180), rgb(kit->colorMain)));    // outside the plain knob
        EXPECT_TRUE(near(px(*canvas, 122.5, 193.5), rgb(kit->colorEmphasize), 40));  // ring top at value 1
        // Band at 0.7 inside the layer of 0.7, over the well, the tray and the plate.
        const Rgb below = over(kit->colorOverlay, over(kit->colorGrey, rgb(kit->colorMain)));
        // 0.49 = 0.7 × 0.7: the band's alpha times its layer's.
        EXPECT_TRUE(near(px(*canvas, 150, 100), over(kit->colorEmphasize, below, 0.49)));
    }
    {
        auto [kit, canvas] = draw([](Kit& k) { k.isMainVisible = false; });
        // On the LFO page, the depth plate's probe point shows only the main colour.
        EXPECT_TRUE(near(px(*canvas, 109, 188), rgb(kit->colorMain)));  // no depth knob on the LFO page
    }
    {
        auto [kit, canvas] = draw([](Kit& k) {
            k.isKnobDepthActive = true;
            k.isRangeActive = true;
            k.valueDepth = 0.25;
        });
        const Rgb tinted = over(kit->colorEmphasize.withAlphaComponent(0.1), rgb(kit->colorMain));
        EXPECT_TRUE(near(px(*canvas, 45, 180), tinted));  // the enlarged plate reaches it
        const Rgb below = over(kit->colorOverlay, over(kit->colorGrey, rgb(kit->colorMain)));
        // With isRangeActive set, the band is composited at 0.7 rather than the 0.49 above.
        EXPECT_TRUE(near(px(*canvas, 150, 100), over(kit->colorEmphasize, below, 0.7)));
    }
    {
        auto [kit, canvas] = draw([](Kit& k) { k.valueDepth = 0.25; });
        const Rgb tinted = over(kit->colorEmphasize.withAlphaComponent(0.1), rgb(kit->colorMain));
        EXPECT_TRUE(near(px(*canvas, 122.5, 193.5), tinted));  // the ring stops before the top
    }
    // The face window: frame 0 has its pointer at the lower left, frame 98 at the lower right
    // (centre (122.75, 226.25), pointer sampled 14 units out at -135 and +135 degrees).
    for (const double value : {0.0, 1.0}) {
        SCOPED_TRACE(value);
        auto [kit, canvas] = draw([value](Kit& k) { k.valueDepth = value; });
        // 14 units at ±135 degrees is about 9.9 units on each axis, giving x ≈ 122.75 ∓ 9.9 and y
        // ≈ 226.25 + 9.9. The pointer reads bright red and the opposite side of the face reads
        // dark.
        const auto left = px(*canvas, 112.8, 236.2), right = px(*canvas, 132.7, 236.2);
        const auto& pointer = value == 0 ? left : right;
        const auto& face = value == 0 ? right : left;
        EXPECT_GT(pointer[0], 200);
        EXPECT_LT(face[0], 110);
    }
}

// Every PanelPixels test runs at scale 1 and scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, PanelPixels, ::testing::Values(1, 2));

// Orange (the emphasis colour) against the greys of plate and contrast.
bool emphasised(std::array<int, 4> px) { return px[0] - px[2] > 100; }

TEST(PanelKit, ButtonOutlineFollowsActiveAndLabelFollowsSelected) {
    struct Case {
        bool active, selected;
    } const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.active) + std::to_string(k.selected));
        Kit kit;
        // 800 × 280 pixels at ten a unit is an 80 × 28 unit button filling the canvas.
        Canvas canvas(800, 280);  // ten pixels a unit
        kit.drawSymbolButton(CGRect::make(0, 0, 800, 280), kivo::ResizingBehavior::aspectFit, k.active, "MAIN", k.selected);
        // The outline is orange only when active; the label ink is orange when selected and dark
        // grey otherwise.
        EXPECT_EQ(emphasised(canvas.at(10, 140)), k.active);  // the outline's left side
        bool orangeInk = false, darkInk = false;
        for (int y = 60; y < 220; ++y)
            for (int x = 100; x < 700; ++x) {
                const auto px = canvas.at(x, y);
                orangeInk |= emphasised(px);
                // Dark ink is a red channel below 80 with red and blue within 10 of each other, so
                // a grey and not orange.
                darkInk |= px[0] < 80 && std::abs(px[0] - px[2]) < 10;
            }
        EXPECT_EQ(orangeInk, k.selected);
        EXPECT_EQ(darkInk, !k.selected);
    }
}

TEST(PanelKit, HandleArrowsOneEmphasisedOneInContrast) {
    Kit kit;
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right);
        Canvas canvas(260, 660);  // ten pixels a unit
        if (right)
            kit.drawSymbolHandleRight(CGRect::make(0, 0, 260, 660));
        else
            kit.drawSymbolHandleLeft(CGRect::make(0, 0, 260, 660));
        // The left handle is probed on row 335 and the right one on row 325, 33.5 and 32.5 units
        // down.
        const int y = right ? 325 : 335;
        // The outer arrow points away from the band in the emphasis colour.
        EXPECT_TRUE(near(canvas.at(right ? 70 : 190, y), rgb(kit.colorEmphasize)));
        EXPECT_TRUE(near(canvas.at(right ? 190 : 70, y), rgb(kit.colorContrast)));
    }
}

TEST(PanelKit, SplitControllerBoxFramesFollowTheirFlags) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        Kit kit;
        kit.isControllerLPActive = active;
        // The two flags are set opposite, so each draw checks one active box and one idle box.
        kit.isControllerHPActive = !active;
        Canvas canvas(4096, 1600);  // four pixels a unit
        kit.drawMain(CGRect::make(0, 0, 4096, 1600));
        // At four pixels a unit, 256 and 3732 are design x 64 and 933, the left edges of the LP
        // and HP controller areas.
        EXPECT_EQ(emphasised(canvas.at(256, 474)), active);     // LP number box, left side
        EXPECT_EQ(emphasised(canvas.at(3732, 479)), !active);   // HP number box, left side
    }
}

TEST(PanelKit, KnobPlateStrokeAndDisplayGlass) {
    Kit kit;
    Canvas canvas(4096, 1600);  // four pixels a unit
    kit.drawMain(CGRect::make(0, 0, 4096, 1600));
    // The depth plate's left side (x 50 to 50.5) in the contrast colour, its tinted inside next to it.
    EXPECT_TRUE(near(canvas.at(200, 944), rgb(kit.colorContrast), 6));
    EXPECT_TRUE(near(canvas.at(204, 944), over(kit.colorEmphasize.withAlphaComponent(0.1), rgb(kit.colorMain))));
    // The display: its grey field under the green glass.
    EXPECT_TRUE(near(canvas.at(1600, 1360), over(kit.colorOverlay, over(kit.colorGrey, rgb(kit.colorMain)))));
}

TEST(PanelKit, TitlesAndCaptionsCarryInkAndChorusStaysClearOfBypass) {
    // Pixels of a box that stand out from the plate.
    const auto ink = [](const Canvas& canvas, const Kit& kit, CGRect box) {
        const Rgb plate = rgb(kit.colorMain);
        int count = 0;
        for (int y = static_cast<int>(box.origin.y); y < box.origin.y + box.size.height; ++y)
            for (int x = static_cast<int>(box.origin.x); x < box.origin.x + box.size.width; ++x)
                if (!near(canvas.at(x, y), plate, 60)) ++count;
        return count;
    };
    struct Case {
        const char* what;
        bool mainPage;
        CGRect box;
    } const cases[] = {
        {"KIVO ZELL SERIES", true, CGRect::make(49, 49, 154, 22)},
        {"CHORUS", true, CGRect::make(203, 49, 96, 22)},
        {"tagline", true, CGRect::make(460, 53, 394, 11)},
        {"MAIN", true, CGRect::make(713, 222, 64, 27)},
        {"LFO", false, CGRect::make(73, 222, 64, 27)},
        {"depth caption, inside its outline", true, CGRect::make(100, 265, 45, 10)},
        {"frequency caption, inside its outline", false, CGRect::make(227, 265, 45, 10)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Kit kit;
        kit.isMainVisible = k.mainPage;
        Canvas canvas(1024, 400);
        kit.drawMain();
        // Each caption needs more than 40 inked pixels. The gap box before the Bypass outline must
        // stay empty on both pages.
        EXPECT_GT(ink(canvas, kit, k.box), 40);
        // Between CHORUS and the Bypass outline (x 304) only the plate shows.
        EXPECT_EQ(ink(canvas, kit, CGRect::make(299, 45, 4, 30)), 0);
    }
}

TEST(PanelKit, HighlightedSmallKnobGrowsAboutItsAnchor) {
    // The frequency knob (anchor x 249, tinted plate) covers (161.4, 173.8, 139.2, 124.8)
    // enlarged and (176, 183, 116, 104) otherwise; probes just inside the enlarged plate.
    for (const bool enlarged : {false, true}) {
        SCOPED_TRACE(enlarged);
        Kit kit;
        kit.isMainVisible = false;
        kit.isKnobFrequencyActive = enlarged;
        Canvas canvas(1024, 400);
        kit.drawMain();
        const Rgb tinted = over(kit.colorEmphasize.withAlphaComponent(0.1), rgb(kit.colorMain));
        // Each probe lies inside the enlarged plate and outside the normal one: x 164 and 298
        // against 176–292, y 176 and 296 against 183–287. The enlarged plate is 1.2 times the
        // normal size (116 × 1.2 = 139.2).
        for (const auto& [x, y] : {std::pair{164, 240}, std::pair{298, 240}, std::pair{200, 176}, std::pair{200, 296}}) {
            SCOPED_TRACE(x * 1000 + y);
            EXPECT_TRUE(near(canvas.at(x, y), enlarged ? tinted : rgb(kit.colorMain)));
        }
    }
}

TEST(PanelKit, KnobShadowKeepsItsDeviceOffsetUnderThePanelScale) {
    // Panel at 2x: the depth face (centre (245.5, 452.5) device, radius 47.2) casts its shadow
    // (6, 6) device pixels down-right with blur 9. Along the diagonal, 66 pixels out lies past
    // the disc's stroke and 10 pixels beyond that shadow's edge, but inside one offset by 12.
    Kit kit;
    kit.valueDepth = 0.5;
    Canvas canvas(2048, 800);
    kit.drawMain(CGRect::make(0, 0, 2048, 800));
    const Rgb tinted = over(kit.colorEmphasize.withAlphaComponent(0.1), rgb(kit.colorMain));
    // d = int(66/√2) = 46, so the probe is (291, 498).
    const int d = static_cast<int>(66 / std::sqrt(2.0));
    EXPECT_TRUE(near(canvas.at(245 + d, 452 + d), tinted, 16));
    // Inside the gap between face and disc stroke the shadow darkens the disc.
    const int g = static_cast<int>(51 / std::sqrt(2.0));
    EXPECT_LT(canvas.at(245 + g, 452 + g)[0], rgb(kit.colorMain)[0] - 40);
}

std::string runProbe(const std::vector<std::string>& args) {
    // The script path goes first. The runpy snippet drops its own argv entry so the script sees
    // its path as argv[0], and an empty string comes back when runPython returns no value.
    std::vector<std::string> all{KIVO_SOURCE_DIR "/tests/support/png_probe.py"};
    all.insert(all.end(), args.begin(), args.end());
    const auto out = kivo::test::runPython(
        "import runpy,sys; sys.argv=sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')", all);
    return out.value_or("");
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    // Reads the whole file as bytes; callers check that the result is not empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KnobStripTool, WritesTheSameStripsEveryTime) {
    ASSERT_TRUE(kivo::test::pythonImports({"zlib"}));
    kivo::test::TempDir a, parent;
    // The second run writes into a folder that does not exist yet.
    const std::filesystem::path b = parent.path() / "new" / "strips";
    // The tool runs twice, into an existing folder and into one that does not exist yet, and both
    // runs must give byte-identical strips.
    ASSERT_EQ(std::system((std::string(KIVO_KNOBSTRIP_TOOL) + " " + a.str()).c_str()), 0);
    ASSERT_EQ(std::system((std::string(KIVO_KNOBSTRIP_TOOL) + " " + b.string()).c_str()), 0);
    // Given only a path, the probe prints the image's width and height.
    EXPECT_EQ(runProbe({(a.path() / "knob1.png").string()}), "10692 108\n");
    EXPECT_EQ(runProbe({(a.path() / "knob2.png").string()}), "11880 120\n");
    for (const char* name : {"knob1.png", "knob2.png"}) {
        const auto bytes = readFile(a.path() / name);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, readFile(b / name)) << name;
    }
    // Frame 0's pointer lies at the lower left of its face, the last frame's at the lower right.
    const std::string frames = runProbe({(a.path() / "knob2.png").string(), "34", "86", "86", "86",
                                         std::to_string(98 * 120 + 34), "86", std::to_string(98 * 120 + 86), "86"});
    std::istringstream lines(frames);
    std::array<int, 4> p[4];
    for (auto& q : p) lines >> q[0] >> q[1] >> q[2] >> q[3];
    EXPECT_GT(p[0][0], 200);
    EXPECT_LT(p[1][0], 110);
    EXPECT_LT(p[2][0], 110);
    EXPECT_GT(p[3][0], 200);
}

// The snapshot tool's PNG read back by an independent decoder, at 1x and 2x.
TEST(SnapshotTool, WritesThePanelAtItsSize) {
    ASSERT_TRUE(kivo::test::pythonImports({"zlib"}));
    kivo::test::TempDir dir;
    // A default kit supplies the palette that the expected colours are built from.
    const Kit palette;
    for (const int s : {1, 2}) {
        SCOPED_TRACE(s);
        const std::string png = (dir.path() / ("panel" + std::to_string(s) + ".png")).string();
        // --contrast 0.15 gives the 0.15 grey plate checked at p[0]. valueDepth and isRangeActive
        // give the tinted depth plate and the band at 0.7.
        const std::string command = std::string("KIVO_RESOURCES=" KIVO_RESOURCES_DIR " ") + KIVO_SNAPSHOT_TOOL + " " +
                                    png + " --size " + std::to_string(1024 * s) + "x" + std::to_string(400 * s) +
                                    " --contrast 0.15 valueDepth=0.25 isRangeActive=true";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(runProbe({png}), std::to_string(1024 * s) + " " + std::to_string(400 * s) + "\n");
        auto at = [&](int x, int y) { return std::vector<std::string>{std::to_string(x * s), std::to_string(y * s)}; };
        std::vector<std::string> args{png};
        // (450, 100) lies on the range band between the unit's default splits.
        for (auto [x, y] : {std::pair{30, 200}, std::pair{109, 188}, std::pair{450, 100}}) {
            auto xy = at(x, y);
            args.insert(args.end(), xy.begin(), xy.end());
        }
        std::istringstream lines(runProbe(args));
        std::array<int, 4> p[3];
        for (auto& q : p) lines >> q[0] >> q[1] >> q[2] >> q[3];
        const UIColor main(0.15, 0.15, 0.15, 1);
        EXPECT_TRUE(near(p[0], rgb(main)));
        EXPECT_TRUE(near(p[1], over(palette.colorEmphasize.withAlphaComponent(0.1), rgb(main))));
        const Rgb below = over(palette.colorOverlay, over(palette.colorGrey, rgb(main)));
        EXPECT_TRUE(near(p[2], over(palette.colorEmphasize, below, 0.7)));
    }
    // Bad arguments are refused.
    EXPECT_NE(std::system((std::string(KIVO_SNAPSHOT_TOOL) + " " + dir.str() + "/x.png valueNope=1 2>/dev/null").c_str()), 0);
    // A zero width in --size is refused as well.
    EXPECT_NE(std::system((std::string(KIVO_SNAPSHOT_TOOL) + " " + dir.str() + "/x.png --size 0x5 2>/dev/null").c_str()), 0);
}

}  // namespace
