/*
 * Tests the plug-in frame: how each ResizingBehavior maps a design rectangle into a target and
 * stores the scale on the kit, and the conversion from raw integers. It also checks the grey inset
 * plate drawn into a cairo image surface pixel by pixel. The last test renders the frame in a
 * headless window at scale 2 to a PNG and reads it back with a Python probe script.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "UIKit/UIGraphics.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "interface/PluginFrameEx.h"
#include "support/Python.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"

namespace {

using kivo::ResizingBehavior;
using kivo::test::pixelAt;

[[maybe_unused]] const bool kUiEnvironment = kivo::test::prepareUiEnvironment();

using kivo::test::expectSameRect;

TEST(ResizingBehaviorTest, MapsTheDesignIntoTheTargetAndStoresTheScale) {
    struct Case {
        ResizingBehavior behavior;
        CGRect rect, target, expected;
        CGSize scale;
    };
    const CGRect design = CGRect::make(0, 0, 1024, 400), target = CGRect::make(0, 0, 2048, 1000);
    // Design 1024 by 400 into 2048 by 1000: aspectFit takes the smaller scale, 2, and centres the
    // 800-high result at y 100. aspectFill takes 2.5, making it 2560 wide at x -256. stretch keeps
    // 2 and 2.5 separate, and center keeps scale 1, offset by 512 and 300.
    const Case cases[] = {
        {ResizingBehavior::aspectFit, design, target, CGRect::make(0, 100, 2048, 800), {2, 2}},
        {ResizingBehavior::aspectFill, design, target, CGRect::make(-256, 0, 2560, 1000), {2.5, 2.5}},
        {ResizingBehavior::stretch, design, target, CGRect::make(0, 0, 2048, 1000), {2, 2.5}},
        {ResizingBehavior::center, design, target, CGRect::make(512, 300, 1024, 400), {1, 1}},
        // A negative width is standardised first.
        {ResizingBehavior::stretch, CGRect::make(100, 0, -100, 50), CGRect::make(0, 0, 200, 100),
         CGRect::make(0, 0, 200, 100), {2, 2}},
        // A target equal to the design keeps it and stores scale 1.
        {ResizingBehavior::aspectFill, design, design, design, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.behavior));
        PluginFrameBaseEx kit;
        expectSameRect(PluginFrameBaseEx::apply(c.behavior, c.rect, c.target, kit), c.expected);
        EXPECT_EQ(kit.viewScale(), c.scale);
    }
}

TEST(ResizingBehaviorTest, ZeroTargetReturnsTheDesignAndStoresNothing) {
    PluginFrameBaseEx kit;
    PluginFrameBaseEx::apply(ResizingBehavior::stretch, CGRect::make(0, 0, 10, 10), CGRect::make(0, 0, 40, 20), kit);
    ASSERT_EQ(kit.viewScale(), (CGSize{4, 2}));
    // An empty target returns the design unchanged and keeps the 4 by 2 scale stored by the
    // stretch of 10 by 10 to 40 by 20 above.
    expectSameRect(PluginFrameBaseEx::apply(ResizingBehavior::aspectFit, CGRect::make(0, 0, 1024, 400), CGRect{}, kit),
               CGRect::make(0, 0, 1024, 400));
    EXPECT_EQ(kit.viewScale(), (CGSize{4, 2}));
}

TEST(ResizingBehaviorTest, RawValues) {
    for (std::int64_t raw = 0; raw <= 3; ++raw)
        EXPECT_EQ(kivo::resizingBehaviorFromRaw(raw), static_cast<ResizingBehavior>(raw));
    // -1 and 4 lie outside 0 to 3, so both give an empty result.
    EXPECT_FALSE(kivo::resizingBehaviorFromRaw(-1));
    EXPECT_FALSE(kivo::resizingBehaviorFromRaw(4));
}

class FrameDrawing : public ::testing::Test {
protected:
    // Declared before context so it is initialised first, in member order, and the context wraps a
    // live surface; the destructor frees it after the test.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
    CGContext context{surface};
    ~FrameDrawing() override { cairo_surface_destroy(surface); }
};

TEST_F(FrameDrawing, ViewPaintsTheInsetPlateInItsContrastGrey) {
    PluginFrameEx frame(CGRect::make(0, 0, 300, 200));
    {
        kivo::CurrentContextScope current(context);
        frame.draw(frame.bounds());
    }
    // Full-bounds plate: opaque grey 38 at the centre and transparent at the frame corner. At mid
    // height it is opaque from x 2 to 297 and transparent at 298, so the plate is inset by 2.
    const auto centre = pixelAt(surface, 150, 100);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], 38, 1);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(pixelAt(surface, 0, 0)[3], 0);
    // The rounded corner leaves the plate's own corner pixel uncovered.
    EXPECT_EQ(pixelAt(surface, 2, 2)[3], 0);
    EXPECT_EQ(pixelAt(surface, 2, 100)[3], 255);
    EXPECT_EQ(pixelAt(surface, 297, 100)[3], 255);
    EXPECT_EQ(pixelAt(surface, 298, 100)[3], 0);
}

TEST_F(FrameDrawing, OffsetFrameFillsItsInsetWhateverTheBehaviour) {
    for (auto behavior : {ResizingBehavior::aspectFit, ResizingBehavior::aspectFill, ResizingBehavior::stretch,
                          ResizingBehavior::center}) {
        SCOPED_TRACE(static_cast<int>(behavior));
        // The surface is cleared on every pass so that pixels left by the previous behaviour
        // cannot satisfy the checks.
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        PluginFrameBaseEx kit;
        {
            kivo::CurrentContextScope current(context);
            kit.draw(CGRect::make(10, 20, 100, 50), behavior);
        }
        EXPECT_EQ(kit.viewScale(), (CGSize{1, 1}));
        // (12, 22, 96, 46): inside along the middle lines, outside just beyond.
        EXPECT_EQ(pixelAt(surface, 12, 45)[3], 255);
        EXPECT_EQ(pixelAt(surface, 107, 45)[3], 255);
        EXPECT_EQ(pixelAt(surface, 60, 22)[3], 255);
        EXPECT_EQ(pixelAt(surface, 60, 67)[3], 255);
        EXPECT_EQ(pixelAt(surface, 11, 45)[3], 0);
        EXPECT_EQ(pixelAt(surface, 108, 45)[3], 0);
        EXPECT_EQ(pixelAt(surface, 60, 21)[3], 0);
        EXPECT_EQ(pixelAt(surface, 60, 68)[3], 0);
        EXPECT_NEAR(pixelAt(surface, 60, 45)[0], 64, 1);  // the kit's own 0.25
    }
}

TEST_F(FrameDrawing, ContrastExtremesAndDegenerateFrames) {
    PluginFrameEx frame(CGRect::make(0, 0, 300, 200));
    kivo::CurrentContextScope current(context);
    // Contrast 1 paints white and contrast 0 paints black at the centre.
    for (const auto& [contrast, grey] : {std::pair{1.0f, 255}, std::pair{0.0f, 0}}) {
        frame.setContrast(contrast);
        frame.draw(frame.bounds());
        EXPECT_EQ(pixelAt(surface, 150, 100), (std::array<int, 4>{grey, grey, grey, 255}));
    }
    // A zero-sized frame away from the origin scales by 0 / 0: it draws nothing and leaves the
    // context usable.
    frame.setContrast(0.5f);
    frame.draw(CGRect::make(5, 5, 0, 0));
    frame.draw(CGRect::make(5, 5, 0, 50));
    // The centre still holds the black from contrast 0, so neither zero-sized draw painted
    // anything; the full draw after them at 0.5 gives about 128.
    EXPECT_EQ(pixelAt(surface, 150, 100)[0], 0);
    frame.draw(frame.bounds());
    EXPECT_NEAR(pixelAt(surface, 150, 100)[0], 128, 1);
}

TEST(PluginFrame, WithoutCurrentContextDrawsNothing) {
    PluginFrameEx frame(CGRect::make(0, 0, 50, 50));
    ASSERT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    frame.draw(frame.bounds());  // no crash, nothing to draw into
}

// The frame in a window, written by renderPNG and read back by an independent PNG decoder, at
// twice the pixel density.
TEST(PluginFrame, RenderedPngAtScaleTwo) {
    ASSERT_TRUE(kivo::test::pythonImports({"zlib"}));
    kivo::test::TempDir dir;
    auto window = UIWindow::makeHeadless({300, 200}, 2.0);
    auto controller = std::make_shared<UIViewController>();
    window->setRootViewController(controller);
    controller->view()->addSubview(std::make_shared<PluginFrameEx>(CGRect::make(0, 0, 300, 200)));
    const std::string png = (dir.path() / "frame.png").string();
    ASSERT_TRUE(window->renderPNG(png));
    // sys.argv is shifted so the probe script sees itself as argv[0] with its own arguments after
    // it. It prints one RGBA line per sampled pixel, and only the first sample falls on the plate,
    // in the same grey 38 as the direct drawing.
    const auto out = kivo::test::runPython(
        "import runpy,sys; sys.argv=sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')",
        {KIVO_SOURCE_DIR "/tests/support/png_probe.py", png, "300", "200", "0", "0", "4", "4", "596", "200"});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "38 38 38 255\n0 0 0 0\n0 0 0 0\n0 0 0 0\n");
}

}  // namespace
