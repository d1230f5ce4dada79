/*
 * Tests view helpers: pinning a view to its superview's edges with constraints, reading colour
 * components, and loading images into an image view from a file URL or over HTTP. Results and log
 * lines of the image loaders arrive through the main queue and are compared as exact text.
 * pngBytes builds a small transparent PNG with cairo that serves as both file content and server
 * body. waitForImageChange pumps the main run loop until an asynchronous fetch replaces the view's
 * image.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Common/ViewHelpers.h"
#include "Dispatch/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/PngImages.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::LoopbackServer;
using kivo::test::StdoutCapture;

namespace {

// A 3 x 2 transparent PNG.
std::string pngBytes() { return kivo::test::solidPng(3, 2, 0, 0, 0, 0, CAIRO_FORMAT_ARGB32); }

// Runs the main queue until the view's image is no longer `from` (at most ten seconds).
void waitForImageChange(UIImageView& view, const std::shared_ptr<UIImage> from) {
    // The bound is 2000 rounds of a 5 ms sleep, about ten seconds. If the image never changes, the
    // loop simply ends and the caller's assertions report it.
    for (int i = 0; i < 2000 && view.image == from; ++i) {
        kivo::RunLoop::main().runUntilIdle();
        // Checking again right after the pump skips a needless sleep once the image has arrived.
        if (view.image != from) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ViewHelpers, PinWithoutSuperviewChangesNothing) {
    auto view = std::make_shared<UIView>(CGRect::make(1, 2, 3, 4));
    pinToSuperviewEdges(view);
    // With no superview the helper returns early: the view keeps translating its autoresizing
    // mask, gets no constraints, and keeps its frame after layout.
    EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints());
    EXPECT_TRUE(view->constraints().empty());
    view->layoutIfNeeded();
    EXPECT_EQ(view->frame(), CGRect::make(1, 2, 3, 4));
}

TEST(ViewHelpers, PinnedViewFollowsItsSuperview) {
    auto parent = std::make_shared<UIView>(CGRect::make(0, 0, 200, 100));
    auto view = std::make_shared<UIView>(CGRect::make(10, 10, 5, 5));
    // An autoresizing mask no longer applies once the view is pinned.
    view->setAutoresizingMask(UIView::flexibleWidth);
    // The view is added first because the four constraints are installed on the parent.
    parent->addSubview(view);
    pinToSuperviewEdges(view);
    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
    // The constraints come in the order top, leading, bottom, trailing. Each ties the view's
    // attribute to the same attribute of the parent with constant 0.
    ASSERT_EQ(parent->constraints().size(), 4u);
    const NSLayoutAttribute order[] = {NSLayoutAttribute::top, NSLayoutAttribute::leading, NSLayoutAttribute::bottom,
                                       NSLayoutAttribute::trailing};
    for (size_t i = 0; i < 4; ++i) {
        const auto& c = parent->constraints()[i];
        EXPECT_TRUE(c->isActive());
        EXPECT_EQ(c->firstItem(), view);
        EXPECT_EQ(c->secondItem(), parent);
        EXPECT_EQ(c->firstAttribute(), order[i]);
        EXPECT_EQ(c->secondAttribute(), order[i]);
        EXPECT_EQ(c->constant, 0.0);
    }

    parent->layoutIfNeeded();
    EXPECT_EQ(view->frame(), CGRect::make(0, 0, 200, 100));
    parent->setFrame(CGRect::make(50, 60, 320, 240));
    parent->layoutIfNeeded();
    // The child fills the parent's bounds, not its frame, so moving the parent to (50, 60) leaves
    // the child at origin 0, 0 with the new size.
    EXPECT_EQ(view->frame(), CGRect::make(0, 0, 320, 240));

    // A second call adds four more; the frame stays the same.
    pinToSuperviewEdges(*view);
    // Repeated pinning adds duplicate constraints that all agree, so layout gives the same frame.
    EXPECT_EQ(parent->constraints().size(), 8u);
    parent->layoutIfNeeded();
    EXPECT_EQ(view->frame(), CGRect::make(0, 0, 320, 240));

    // Leaving the superview takes the constraints along.
    view->removeFromSuperview();
    EXPECT_TRUE(parent->constraints().empty());
}

TEST(ViewHelpers, ColourComponents) {
    // The components are exact binary fractions, so EXPECT_EQ can compare doubles exactly.
    const UIColor red(1, 0, 0, 1);
    EXPECT_EQ(redValue(red), 1.0);
    EXPECT_EQ(greenValue(red), 0.0);
    EXPECT_EQ(blueValue(red), 0.0);
    EXPECT_EQ(alphaValue(red), 1.0);
    const UIColor mixed(0.25, 0.5, 0.75, 0.125);
    EXPECT_EQ(redValue(mixed), 0.25);
    EXPECT_EQ(greenValue(mixed), 0.5);
    EXPECT_EQ(blueValue(mixed), 0.75);
    EXPECT_EQ(alphaValue(mixed), 0.125);
}

// Each failed load logs exactly one line on the main queue; a successful load logs nothing.
TEST(ViewHelpers, LoadFromLogsEachFailureOnce) {
    kivo::test::TempDir dir;
    kivo::test::writeText(dir.path() / "image.png", pngBytes());
    kivo::test::writeText(dir.path() / "text.png", "no image");
    auto view = std::make_shared<UIImageView>();
    const std::string file = "file://" + dir.str();
    const std::pair<std::string, std::string> cases[] = {
        {"", "UIImageView::loadFrom() : Could not encode url string : \n"},
        {"no url", "UIImageView::loadFrom() : Could not encode url string : no url\n"},
        {file + "/text.png", "UIImageView::loadFrom() : Could not assign image.\n"},
        {file + "/missing.png", "UIImageView::loadFrom() : Could not encode image data.\n"},
        {file + "/image.png", ""},
    };
    for (const auto& [address, logged] : cases) {
        // Draining first keeps output from the previous case out of this case's expectation;
        // `before` lets a failure be checked to leave the image untouched.
        drainMainQueue();
        const auto before = view->image;
        loadFrom(view, address);
        EXPECT_EQ(drainMainQueue(), logged) << address;
        if (logged.empty()) {
            ASSERT_TRUE(view->image) << address;
            EXPECT_EQ(view->image->size(), (CGSize{3, 2}));
        } else {
            EXPECT_EQ(view->image, before) << address;
        }
    }

    // A view gone before the read cannot take the image.
    auto gone = std::make_shared<UIImageView>();
    // Releasing the only reference before the main queue runs makes the load end with the "Could
    // not assign image" line.
    loadFrom(gone, file + "/image.png");
    gone.reset();
    EXPECT_EQ(drainMainQueue(), "UIImageView::loadFrom() : Could not assign image.\n");
}

TEST(ViewHelpers, FetchedImageIsSetWhateverTheStatus) {
    // The server returns a PNG body with both a 200 and a 404 status, plus an HTML page with
    // status 200.
    LoopbackServer server({{"/ok.png", {200, pngBytes()}}, {"/404.png", {404, pngBytes()}}, {"/page", {200, "<html></html>"}}});
    auto view = std::make_shared<UIImageView>();

    StdoutCapture capture;
    getImageFromURLString(view, server.url("/ok.png"));
    waitForImageChange(*view, nullptr);
    ASSERT_TRUE(view->image);
    EXPECT_EQ(view->image->size(), (CGSize{3, 2}));
    EXPECT_EQ(capture.take(), "Fetched image successfully\n");

    StdoutCapture second;
    auto first = view->image;
    getImageFromURLString(view, server.url("/404.png"));
    waitForImageChange(*view, first);
    EXPECT_TRUE(view->image);
    // A 404 response with image bytes still sets a new image object, different from the first.
    EXPECT_NE(view->image, first);

    // A body that is no image empties the view.
    getImageFromURLString(view, server.url("/page"));
    // Passing the current image as `from` waits until the HTML response replaces it with nothing.
    waitForImageChange(*view, view->image);
    EXPECT_FALSE(view->image);
    EXPECT_EQ(second.take(), "Fetched image successfully\n");
    // Exactly three requests reached the server; the later "no url" call makes none.
    EXPECT_EQ(server.requests(), 3);

    // No URL: nothing is fetched or written.
    StdoutCapture third;
    getImageFromURLString(view, "no url");
    kivo::RunLoop::main().runUntilIdle();
    EXPECT_EQ(third.take(), "");
}

}  // namespace
