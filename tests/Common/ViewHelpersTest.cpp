#include <gtest/gtest.h>

#include "Common/ViewHelpers.h"

namespace {

TEST(ViewHelpers, PinWithoutSuperviewChangesNothing) {
    auto view = std::make_shared<UIView>(CGRect::make(1, 2, 3, 4));
    pinToSuperviewEdges(view);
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
    parent->addSubview(view);
    pinToSuperviewEdges(view);
    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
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
    EXPECT_EQ(view->frame(), CGRect::make(0, 0, 320, 240));

    // A second call adds four more; the frame stays the same.
    pinToSuperviewEdges(*view);
    EXPECT_EQ(parent->constraints().size(), 8u);
    parent->layoutIfNeeded();
    EXPECT_EQ(view->frame(), CGRect::make(0, 0, 320, 240));

    // Leaving the superview takes the constraints along.
    view->removeFromSuperview();
    EXPECT_TRUE(parent->constraints().empty());
}

TEST(ViewHelpers, ColourComponents) {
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

}  // namespace
