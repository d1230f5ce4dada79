/*
 * Tests the drawing layer on Cairo image surfaces: shadows, alpha and transparency layers, affine
 * transforms, Bézier arc sweeps and hit tests, text layout and fonts, and PNG images. Each drawing
 * test creates a Canvas. A Canvas owns a transparent ARGB32 surface, a context on it, and a scope
 * that makes that context current, so path, text and image calls made while it lives draw onto the
 * surface. The test then reads pixels back through pixelAt and the alpha helpers. Members are
 * built in declaration order: surface, then the context on it, then the scope that installs the
 * context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "UIKit/NSString.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "support/PngImages.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

namespace {

using kivo::test::pixelAt;

// Runs the UI environment setup during static initialisation, before any test; the value is never
// read.
[[maybe_unused]] const bool kDrawingUi = kivo::test::prepareUiEnvironment();

constexpr double kPi = std::numbers::pi;

// A transparent ARGB32 surface with a context that is current while the canvas lives.
class Canvas {
public:
    // The surface must exist before `context` and `current` are built from it, which the member
    // order guarantees.
    Canvas(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), context(surface), current(context) {}
    ~Canvas() { cairo_surface_destroy(surface); }
    // pixelAt returns red, green, blue, alpha, so index 3 is alpha.
    int alphaAt(int x, int y) const { return pixelAt(surface, x, y)[3]; }
    // Rows that hold at least one pixel with alpha above `threshold`: first and last, or -1.
    std::pair<int, int> inkRows(int threshold = 64) const {
        int first = -1, last = -1;
        for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
                if (alphaAt(x, y) > threshold) {
                    if (first < 0) first = y;
                    last = y;
                    // One inked pixel marks the row, so the rest of it is skipped.
                    break;
                }
        return {first, last};
    }
    // Counts every pixel with any alpha, however faint.
    int inkCount() const {
        int n = 0;
        for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) n += alphaAt(x, y) > 0;
        return n;
    }

    cairo_surface_t* surface;
    CGContext context;
    kivo::CurrentContextScope current;
};

class ShadowTest : public ::testing::TestWithParam<bool> {};

TEST_P(ShadowTest, OffsetIsInDevicePixelsWhateverTheTransform) {
    Canvas canvas(100, 100);
    // Inside an enclosing layer (a view with alpha) device pixels stay the surface's.
    if (GetParam()) {
        // The clip covers the square and its shadow, so the layer only adds nesting, not cropping.
        canvas.context.clip(CGRect::make(15, 15, 80, 80));
        canvas.context.beginTransparencyLayer();
    }
    canvas.context.scaleBy(2, 2);
    // Offset (6, 6) with no blur, set after the scale by 2.
    canvas.context.setShadow({6, 6}, 0, UIColor::black().cgColor());
    UIColor::white().setFill();
    UIBezierPath::makeRect(CGRect::make(10, 10, 10, 10))->fill();  // device (20, 20)-(40, 40)
    if (GetParam()) canvas.context.endTransparencyLayer();
    EXPECT_EQ(pixelAt(canvas.surface, 30, 30), (std::array<int, 4>{255, 255, 255, 255}));
    // The shadow is the square moved by 6 device pixels, not by 12.
    EXPECT_EQ(pixelAt(canvas.surface, 44, 44), (std::array<int, 4>{0, 0, 0, 255}));
    // The shadow spans device 26–46. (45, 30) is inside it and right of the square, so it is
    // shadow black.
    EXPECT_EQ(pixelAt(canvas.surface, 45, 30), (std::array<int, 4>{0, 0, 0, 255}));
    // Column 47 and row 47 lie past the shadow's last pixel at 45.
    EXPECT_EQ(canvas.alphaAt(47, 44), 0);
    EXPECT_EQ(canvas.alphaAt(44, 47), 0);
    // Right of the square but above the shadow's top row 26, so nothing.
    EXPECT_EQ(canvas.alphaAt(41, 24), 0);
}

// Runs the shadow test once with the enclosing layer and once without.
INSTANTIATE_TEST_SUITE_P(InLayer, ShadowTest, ::testing::Bool());

TEST(CoreGraphicsTest, BlurredShadowSpreadsAboutTheOffsetShape) {
    Canvas canvas(120, 120);
    canvas.context.setShadow({10, 0}, 8, UIColor::black().cgColor());
    UIColor::white().setFill();
    UIBezierPath::makeRect(CGRect::make(30, 30, 40, 40))->fill();
    // Shadow square (40, 30)-(80, 70), blurred with sigma 4: half strength on its edge,
    // symmetric about it, nothing a few sigmas out.
    const int inside = canvas.alphaAt(76, 50), edge = canvas.alphaAt(80, 50), outside = canvas.alphaAt(83, 50);
    EXPECT_GT(inside, edge);
    EXPECT_GT(edge, outside);
    EXPECT_NEAR(edge, 128, 20);
    EXPECT_NEAR(inside + outside, 255, 20);
    // x = 100 is 20 pixels, five sigmas, past the edge; y = 95 is 25 below the bottom at 70.
    EXPECT_EQ(canvas.alphaAt(100, 50), 0);
    EXPECT_EQ(canvas.alphaAt(50, 95), 0);
}

TEST(CoreGraphicsTest, AlphaAndTransparencyLayers) {
    Canvas canvas(40, 20);
    UIColor::white().setFill();
    canvas.context.saveGState();
    // Set inside a saved state, so restoreGState drops it again.
    canvas.context.setAlpha(0.5);
    UIBezierPath::makeRect(CGRect::make(0, 0, 20, 20))->fill();
    // Two overlapping fills in one layer: the overlap is not darker than the rest.
    canvas.context.beginTransparencyLayer();
    UIBezierPath::makeRect(CGRect::make(20, 0, 15, 20))->fill();
    UIBezierPath::makeRect(CGRect::make(25, 0, 15, 20))->fill();
    canvas.context.endTransparencyLayer();
    canvas.context.restoreGState();
    // Column 10 holds one fill at alpha 0.5; columns 22 and 30 read the same, though 30 lies under
    // both layer fills, because the layer is composited once at the saved alpha.
    EXPECT_NEAR(canvas.alphaAt(10, 10), 128, 1);
    EXPECT_NEAR(canvas.alphaAt(22, 10), 128, 1);
    EXPECT_NEAR(canvas.alphaAt(30, 10), 128, 1);
    // Restored: full strength again.
    UIBezierPath::makeRect(CGRect::make(0, 0, 2, 2))->fill();
    EXPECT_EQ(canvas.alphaAt(1, 1), 255);
    // Unbalanced restores and ends are ignored.
    canvas.context.restoreGState();
    canvas.context.endTransparencyLayer();
    UIBezierPath::makeRect(CGRect::make(38, 18, 2, 2))->fill();
    EXPECT_EQ(canvas.alphaAt(39, 19), 255);
}

TEST(CoreGraphicsTest, AffineTransforms) {
    const auto t = CGAffineTransform::identity().translatedBy(10, 0).scaledBy(2, 2).rotated(kPi / 2);
    // Rotate first, then scale, then translate.
    const CGPoint p = t.apply({1, 0});
    EXPECT_NEAR(p.x, 10, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    // The inverse maps the point back to (1, 0).
    const CGPoint back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 0, 1e-12);
}

// The value ring of a knob: from 45° to −(315 − 270 v)°, clockwise.
TEST(BezierPathTest, ClockwiseArcSweeps) {
    const auto ring = [](double v) {
        return UIBezierPath::arcSweep(45 * kPi / 180, -(315 - v * 270) * kPi / 180, true);
    };
    // For clockwise arcs the sweep is end minus start, wrapped. At v = 0 that is -360°, which
    // wraps to 0, while +2π in the case below stays a full turn.
    EXPECT_EQ(ring(0), 0);
    // v = 0.5 ends at -180°, 135° past the 45° start; v = 1 ends at -45°, 270° past it.
    EXPECT_NEAR(ring(0.5), 135 * kPi / 180, 1e-12);
    EXPECT_NEAR(ring(1), 270 * kPi / 180, 1e-12);
    EXPECT_NEAR(UIBezierPath::arcSweep(0, 2 * kPi, true), 2 * kPi, 1e-12);
    EXPECT_NEAR(UIBezierPath::arcSweep(0, 5 * kPi, true), 2 * kPi, 1e-12);  // a full turn at most
    // Counter-clockwise measures the other way: -π/2 is a quarter turn, +π/2 three quarters.
    EXPECT_NEAR(UIBezierPath::arcSweep(0, -kPi / 2, false), kPi / 2, 1e-12);
    EXPECT_NEAR(UIBezierPath::arcSweep(0, kPi / 2, false), 3 * kPi / 2, 1e-12);
    // A NaN end gives no sweep.
    EXPECT_EQ(UIBezierPath::arcSweep(0, NAN, true), 0);
}

TEST(BezierPathTest, KnobRingDrawsItsSweepOnly) {
    const auto draw = [](double v) {
        Canvas canvas(100, 100);
        // Centres the ring and turns it a quarter turn, which places the sweep as the screen
        // checks below expect.
        canvas.context.translateBy(50, 50);
        canvas.context.rotate(kPi / 2);
        auto path = UIBezierPath::make();
        path->addArc({0, 0}, 34, 45 * kPi / 180, -(315 - v * 270) * kPi / 180, true);
        path->lineWidth = 2.5;
        path->lineCapStyle = CGLineCap::round;
        path->lineJoinStyle = CGLineJoin::round;
        UIColor::black().setStroke();
        path->stroke();
        // Samples at radius 34 from the centre: top (50, 16), right (84, 50), bottom (50, 84).
        return std::pair{canvas.inkCount(), std::array{canvas.alphaAt(50, 16), canvas.alphaAt(84, 50), canvas.alphaAt(50, 84)}};
    };
    // Value 0 leaves no trace, not even a round cap.
    EXPECT_EQ(draw(0).first, 0);
    // On screen the ring starts at the lower left and runs clockwise over the top.
    const auto half = draw(0.5);
    EXPECT_GT(half.second[0], 0);   // top
    EXPECT_EQ(half.second[1], 0);   // right
    const auto full = draw(1);
    EXPECT_GT(full.second[0], 0);
    EXPECT_GT(full.second[1], 0);
    EXPECT_EQ(full.second[2], 0);   // the gap is the bottom quarter
    // The full sweep of 270° is twice the half's 135°, so ink roughly doubles; the round caps add
    // the same to both, hence the tolerance.
    EXPECT_NEAR(static_cast<double>(full.first) / half.first, 2.0, 0.15);
}

TEST(BezierPathTest, Containment) {
    auto rect = UIBezierPath::makeRect(CGRect::make(0, 0, 10, 10));
    struct Case {
        CGPoint point;
        bool inside;
    };
    // Points on any edge count as inside, even the corner (10, 10); any NaN or infinite coordinate
    // is outside.
    const Case cases[] = {{{5, 5}, true},   {{0, 0}, true},     {{10, 10}, true},      {{10, 5}, true},
                          {{0, 5}, true},   {{10.01, 5}, false}, {{-0.01, 5}, false}, {{5, 11}, false},
                          {{NAN, 5}, false}, {{5, INFINITY}, false}};
    for (const auto& c : cases) EXPECT_EQ(rect->contains(c.point), c.inside) << c.point.x << ", " << c.point.y;

    // An empty path and a move-only path enclose nothing.
    EXPECT_FALSE(UIBezierPath::make()->contains({0, 0}));
    auto moveOnly = UIBezierPath::make();
    moveOnly->move({1, 1});
    EXPECT_FALSE(moveOnly->contains({1, 1}));
    auto withNaN = UIBezierPath::makeRect(CGRect::make(0, 0, 10, 10));
    // A NaN vertex makes the whole path contain nothing, even points well inside the rectangle.
    withNaN->addLine({NAN, 3});
    EXPECT_FALSE(withNaN->contains({5, 5}));

    // Non-zero winding: a square inside a square of the same direction is still inside.
    auto nested = UIBezierPath::makeRect(CGRect::make(0, 0, 10, 10));
    nested->move({3, 3});
    nested->addLine({7, 3});
    nested->addLine({7, 7});
    nested->addLine({3, 7});
    nested->close();
    EXPECT_TRUE(nested->contains({5, 5}));

    auto oval = UIBezierPath::makeOval(CGRect::make(0, 0, 20, 10));
    EXPECT_TRUE(oval->contains({10, 5}));
    // 19.9 lies just inside the right end of the 20-wide oval on its centre line; (1, 1) is in the
    // corner outside the curve.
    EXPECT_TRUE(oval->contains({19.9, 5}));
    EXPECT_FALSE(oval->contains({1, 1}));
    auto rounded = UIBezierPath::makeRoundedRect(CGRect::make(0, 0, 20, 20), 8);
    // Radius 8 cuts the corner away from (1, 1), while (10, 0) on the straight top edge stays
    // inside.
    EXPECT_FALSE(rounded->contains({1, 1}));
    EXPECT_TRUE(rounded->contains({10, 0}));
}

TEST(BezierPathTest, NoCurrentContextDrawsNothing) {
    // Confirms no earlier Canvas left a context current; each call below must then return without
    // drawing or failing.
    ASSERT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    auto path = UIBezierPath::makeRect(CGRect::make(0, 0, 10, 10));
    path->fill();
    path->stroke();
    path->addClip();
    NSString("text").draw(CGRect::make(0, 0, 50, 20), {});
    UIColor::white().setFill();
}

TEST(TextTest, FontsByNameAndFallback) {
    // Known names map to a family; a name with a space, or an empty one, gives nullptr instead of
    // a fallback.
    EXPECT_EQ(UIFont::make("HelveticaNeue", 12)->pangoFamily(), "DejaVu Sans");
    EXPECT_EQ(UIFont::make("HelveticaNeue-Medium", 12)->pangoFamily(), "DejaVu Sans");
    EXPECT_EQ(UIFont::make("HelveticaNeue-CondensedBlack", 11)->pangoFamily(), "DejaVu Sans Condensed Bold");
    EXPECT_EQ(UIFont::make("Helvetica Neue", 12), nullptr);
    EXPECT_EQ(UIFont::make("", 12), nullptr);
    EXPECT_EQ(UIFont::systemFont(13)->pangoFamily(), "DejaVu Sans");
    // The condensed face really is narrower than the regular-width face of its weight.
    const auto width = [](std::shared_ptr<UIFont> font) {
        return NSString("MAIN LFO 1234").boundingRect({HUGE_VAL, HUGE_VAL}, usesLineFragmentOrigin,
                                                      {std::move(font), std::nullopt, nullptr}).size.width;
    };
    const double condensed = width(UIFont::make("HelveticaNeue-CondensedBlack", 20));
    // The condensed face must be at least 5% narrower than a regular bold face of the same size.
    EXPECT_LT(condensed, width(std::make_shared<UIFont>("bold", "DejaVu Sans Bold", 20)) * 0.95);
    EXPECT_GT(condensed, 0);
}

TEST(TextTest, HeightScalesWithTheDrawing) {
    const NSAttributes attributes{UIFont::make("HelveticaNeue", 12), UIColor::black(), nullptr};
    const NSString text("Chorus");
    const double h12 = text.boundingRect({200, HUGE_VAL}, usesLineFragmentOrigin, attributes).size.height;
    const double h24 = text.boundingRect({200, HUGE_VAL}, usesLineFragmentOrigin,
                                         {UIFont::make("HelveticaNeue", 24), UIColor::black(), nullptr}).size.height;
    EXPECT_GT(h12, 10);
    // Laid-out height scales with font size: 24 pt gives twice 12 pt within 0.01.
    EXPECT_NEAR(h24, 2 * h12, 0.01);

    // Draws the same text at scales 1 and 2; the inked height should double within a pixel of
    // rounding.
    const auto inkHeight = [&](double scale) {
        Canvas canvas(200, 100);
        canvas.context.scaleBy(scale, scale);
        text.draw(CGRect::make(5, 5, 90, 40), attributes);
        const auto [first, last] = canvas.inkRows();
        EXPECT_GE(first, 0);
        return last - first + 1;
    };
    const int one = inkHeight(1), two = inkHeight(2);
    EXPECT_NEAR(two, 2 * one, 1);
}

TEST(TextTest, WrapsAtTheWidthAndDrawsOnlyLinesThatFit) {
    const NSAttributes attributes{UIFont::make("HelveticaNeue", 12), UIColor::black(), nullptr};
    const NSString text("one two three four five six seven");
    const double oneLine = NSString("one").boundingRect({60, HUGE_VAL}, usesLineFragmentOrigin, attributes).size.height;
    const double wrapped = text.boundingRect({60, HUGE_VAL}, usesLineFragmentOrigin, attributes).size.height;
    // Width 60 pushes the seven words onto at least three lines.
    EXPECT_GE(wrapped, 3 * oneLine - 0.01);
    // A word longer than the width breaks inside the word.
    EXPECT_GT(NSString("abcdefghijklmnopqrstuvwxyz").boundingRect({40, HUGE_VAL}, usesLineFragmentOrigin, attributes).size.height,
              1.5 * oneLine);

    Canvas canvas(100, 200);
    // The box fits one full line and half of a second; that partial line is not drawn, so the last
    // inked row stays above 1.5 lines.
    text.draw(CGRect::make(0, 0, 60, oneLine * 1.5), attributes);
    // Threshold 0 counts even faint antialiased ink.
    const auto [first, last] = canvas.inkRows(0);
    EXPECT_GE(first, 0);
    EXPECT_LT(last, oneLine * 1.5);
}

TEST(TextTest, Alignment) {
    const auto firstInkColumn = [](NSTextAlignment alignment) {
        Canvas canvas(200, 30);
        auto style = std::make_shared<NSMutableParagraphStyle>();
        style->alignment = alignment;
        NSString("ab").draw(CGRect::make(0, 0, 200, 30), {UIFont::make("HelveticaNeue", 14), UIColor::black(), style});
        // Scans column by column, so the result is the leftmost inked column.
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 30; ++y)
                if (canvas.alphaAt(x, y) > 0) return x;
        return -1;
    };
    const int left = firstInkColumn(NSTextAlignment::left), centre = firstInkColumn(NSTextAlignment::center),
              right = firstInkColumn(NSTextAlignment::right);
    EXPECT_LT(left, 5);
    // Centring in the 200-wide box starts the text about 9 pixels left of the middle, give or take
    // 5.
    EXPECT_NEAR(centre, 100 - 9, 5);
    EXPECT_GT(right, 175);
}

TEST(ImageTest, DecodesPngAndRefusesOtherData) {
    // A 3×2 opaque red PNG built in memory.
    const std::string red = kivo::test::solidPng(3, 2, 1, 0, 0, 1, CAIRO_FORMAT_ARGB32);
    const std::vector<std::uint8_t> png(red.begin(), red.end());

    auto image = UIImage::make(png);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (CGSize{3, 2}));
    // Empty data, a PNG cut in half and GIF header bytes all give nullptr.
    EXPECT_EQ(UIImage::make({}), nullptr);
    EXPECT_EQ(UIImage::make(std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))), nullptr);
    EXPECT_EQ(UIImage::make({'G', 'I', 'F', '8', '9', 'a'}), nullptr);

    // Drawn upright and scaled into its rectangle.
    Canvas canvas(20, 20);
    // The 3×2 image fills a 6×4 rectangle at (2, 2); (9, 3) lies right of it and (3, 7) below.
    image->draw(CGRect::make(2, 2, 6, 4));
    EXPECT_EQ(pixelAt(canvas.surface, 3, 3), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(canvas.alphaAt(9, 3), 0);
    EXPECT_EQ(canvas.alphaAt(3, 7), 0);

    kivo::test::TempDir dir;
    kivo::test::writeText(dir.path() / "knob1.png", std::string(png.begin(), png.end()));
    kivo::test::writeText(dir.path() / "broken.png", "not a png");
    // The resources folder is `sub`, so knob1.png and broken.png sit one level above it.
    kivo::test::ScopedEnv resources("KIVO_RESOURCES", dir.str() + "/sub");
    std::filesystem::create_directory(dir.path() / "sub");
    kivo::test::writeText(dir.path() / "sub" / "knob2.png", std::string(png.begin(), png.end()));
    EXPECT_NE(UIImage::named("knob2.png"), nullptr);
    // The name resolves with or without the .png suffix.
    EXPECT_NE(UIImage::named("knob2"), nullptr);
    EXPECT_EQ(UIImage::named("missing.png"), nullptr);
    EXPECT_EQ(UIImage::named("../knob1.png"), nullptr);  // never outside the resources folder
    // broken.png is both outside the folder and not image data; either way the result is null.
    EXPECT_EQ(UIImage::named("../broken.png"), nullptr);
}

}  // namespace
