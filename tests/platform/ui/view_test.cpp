// The view tree's pure logic: autoresizing, hit-testing, coordinates.
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace {

using gfx::Rect;
using gfx::Size;

// One autoresizing case: a subview's frame and mask, the superview's size before and after, and
// the frame the subview should end with.
struct ResizeCase {
    const char* name;
    ui::AutoresizingMask mask;
    Rect frame;
    Size from, to;
    Rect expected;
};

// The change in the superview's size on each axis is split equally among that axis's flexible
// parts. In the "three parts" case the width grows from 90 to 180, so each of the three parts
// takes 30: the left margin goes from 0 to 30, the width from 30 to 60, and the right margin takes
// the rest. Vertically, two margins split a shrink of 60, so y moves from 10 to -20.
TEST(ViewTest, AutoresizingSharesTheChangeEquallyAmongFlexibleParts) {
    using namespace ui;
    // In the bar case the 1024 of growth is shared by two horizontal margins, so x moves by 512.
    // The 704 of height growth goes to the top margin alone, so y goes from -66 to 638. A width
    // that would fall to -30 is held at 0.
    const ResizeCase cases[] = {
        {"fixed stays",
         AutoresizingNone,
         {10, 10, 50, 50},
         {100, 100},
         {200, 300},
         {10, 10, 50, 50}},
        {"flexible width takes all",
         FlexibleWidth,
         {10, 0, 50, 5},
         {100, 100},
         {200, 100},
         {10, 0, 150, 5}},
        {"left margin takes all",
         FlexibleLeftMargin,
         {10, 0, 50, 5},
         {100, 100},
         {200, 100},
         {110, 0, 50, 5}},
        {"right margin takes all",
         FlexibleRightMargin,
         {10, 0, 50, 5},
         {100, 100},
         {200, 100},
         {10, 0, 50, 5}},
        {"two margins split in half",
         FlexibleLeftMargin | FlexibleRightMargin,
         {10, 0, 50, 5},
         {100, 100},
         {200, 100},
         {60, 0, 50, 5}},
        {"margin and width split in half",
         FlexibleLeftMargin | FlexibleWidth,
         {10, 0, 50, 5},
         {100, 100},
         {200, 100},
         {60, 0, 100, 5}},
        {"three parts a third each",
         FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin,
         {0, 0, 30, 5},
         {90, 100},
         {180, 100},
         {30, 0, 60, 5}},
        {"vertical axis alike",
         FlexibleTopMargin | FlexibleBottomMargin,
         {0, 10, 5, 20},
         {100, 100},
         {100, 40},
         {0, -20, 5, 20}},
        {"shrinking width stops at zero",
         FlexibleWidth,
         {0, 0, 20, 5},
         {100, 100},
         {50, 100},
         {0, 0, 0, 5}},
        // Built inside a 0 x 0 view: a bar at (0, -66) with flexible left, right and top
        // margins ends at the bottom edge, moved right by half the growth; a panel with four
        // flexible margins moves by half the growth on each axis.
        {"bar grows from 0x0 to the bottom edge",
         FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin,
         {0, -66, 412, 66},
         {0, 0},
         {1024, 704},
         {512, 638, 412, 66}},
        {"panel grows from 0x0 by half the growth",
         FlexibleAllMargins,
         {0, 0, 500, 300},
         {0, 0},
         {768, 960},
         {384, 480, 500, 300}},
        {"full-size view grows from 0x0",
         FlexibleSize,
         {0, 0, 0, 0},
         {0, 0},
         {768, 960},
         {0, 0, 768, 960}},
    };
    // Each case's name goes into the failure message, so a failing case can be told apart from the
    // others.
    for (const auto& c : cases) {
        EXPECT_EQ(autoresizedFrame(c.frame, c.mask, c.from, c.to), c.expected) << c.name;
    }
}

// Setting the root's frame resizes its subviews, which in turn resize theirs. The fill view grows
// from 0 x 0 to 300 x 150. The panel's four margins then take half of that growth on each axis,
// which gives an origin of (150, 75).
TEST(ViewTest, ResizingASuperviewAutoresizesTheWholeTreeFromZero) {
    auto root = std::make_shared<ui::View>();
    auto fill = std::make_shared<ui::View>();
    fill->setAutoresizingMask(ui::FlexibleSize);
    auto panel = std::make_shared<ui::View>(Rect{0, 0, 100, 50});
    panel->setAutoresizingMask(ui::FlexibleAllMargins);
    root->addSubview(fill);
    fill->addSubview(panel);
    root->setFrame({0, 0, 300, 150});
    EXPECT_EQ(fill->frame(), (Rect{0, 0, 300, 150}));
    EXPECT_EQ(panel->frame(), (Rect{150, 75, 100, 50}));
    // Growing further and back keeps the rule and returns to the same place.
    root->setFrame({0, 0, 400, 150});
    // Going to 400 wide moves the panel to x 200. Coming back shrinks the width by 100, split as
    // -50 per margin, which returns the panel to x 150 with no drift.
    root->setFrame({0, 0, 300, 150});
    EXPECT_EQ(panel->frame(), (Rect{150, 75, 100, 50}));
}

TEST(ViewTest, HitTestingSkipsHiddenInertAndTransparentViewsAndPrefersLaterSubviews) {
    auto root = std::make_shared<ui::View>(Rect{0, 0, 100, 100});
    auto under = std::make_shared<ui::View>(Rect{0, 0, 100, 100});
    auto over = std::make_shared<ui::View>(Rect{0, 0, 100, 100});
    root->addSubview(under);
    root->addSubview(over);
    // Both subviews cover the point, so the one added last wins.
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), over) << "later subviews lie above";

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"hidden", [&] { over->setHidden(true); }},
        {"interaction off", [&] { over->setUserInteractionEnabled(false); }},
        {"alpha below 0.01", [&] { over->setAlpha(0.009f); }},
    };
    // The loop restores all three of over's properties before each change. This makes each case
    // test one property alone, rather than one left over from the case before it.
    for (const auto& c : cases) {
        over->setHidden(false);
        over->setUserInteractionEnabled(true);
        over->setAlpha(1);
        c.change();
        EXPECT_EQ(root->hitTest({50, 50}, nullptr), under) << c.name;
    }
    // The cut-off is inclusive: an alpha of exactly 0.01 is still hit.
    over->setAlpha(0.01f);
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), over) << "alpha 0.01 is still hit";

    // A subview sticking out of its superview is not hit outside the superview.
    auto small = std::make_shared<ui::View>(Rect{0, 0, 10, 10});
    auto stickingOut = std::make_shared<ui::View>(Rect{5, 5, 50, 50});
    small->addSubview(stickingOut);
    // (20, 20) lies inside stickingOut's frame but outside small's 10 x 10 bounds, so nothing is
    // hit. (7, 7) lies inside both views.
    EXPECT_EQ(small->hitTest({20, 20}, nullptr), nullptr);
    EXPECT_EQ(small->hitTest({7, 7}, nullptr), stickingOut);
}

// Label and ImageView start with interaction off, while a plain View starts with it on.
TEST(ViewTest, LabelsAndImageViewsStartWithInteractionOff) {
    EXPECT_FALSE(ui::Label().isUserInteractionEnabled());
    EXPECT_FALSE(ui::ImageView().isUserInteractionEnabled());
    EXPECT_TRUE(ui::View().isUserInteractionEnabled());
}

TEST(ViewTest, ConvertsPointsBetweenAnyTwoViews) {
    auto root = std::make_shared<ui::View>(Rect{0, 0, 500, 500});
    auto a = std::make_shared<ui::View>(Rect{10, 20, 100, 100});
    auto b = std::make_shared<ui::View>(Rect{5, 5, 50, 50});
    auto c = std::make_shared<ui::View>(Rect{200, 300, 10, 10});
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(c);
    // b's origin in root is (15, 25), so b's point (1, 1) is (16, 26) in root. Measured from c's
    // origin at (200, 300), that gives (-184, -274).
    EXPECT_EQ(b->convertPointToView({1, 1}, c.get()), (gfx::Point{-184, -274}));
    EXPECT_EQ(c->convertPointToView({0, 0}, b.get()), (gfx::Point{185, 275}));
    EXPECT_EQ(b->convertPointFromView({15, 25}, root.get()), (gfx::Point{0, 0}));
    // A moved bounds origin (a scrolled view) shifts its content.
    a->setBounds({0, 10, 100, 100});
    EXPECT_EQ(b->convertPointToView({0, 0}, root.get()), (gfx::Point{15, 15}));
}

TEST(ViewTest, TreeEditsKeepOrderAndOwnership) {
    auto root = std::make_shared<ui::View>();
    std::weak_ptr<ui::View> weak;
    {
        auto a = std::make_shared<ui::View>();
        auto b = std::make_shared<ui::View>();
        a->setTag(1);
        b->setTag(2);
        root->addSubview(a);
        root->addSubview(b);
        root->sendSubviewToBack(b.get());
        EXPECT_EQ(root->subviews().front(), b);
        root->bringSubviewToFront(b.get());
        EXPECT_EQ(root->subviews().back(), b);
        EXPECT_EQ(root->viewWithTag(1), a);
        // Adding a view that is already a subview moves it to the end without adding it twice,
        // which is why the count stays at 2.
        root->addSubview(a);  // re-adding moves it on top
        EXPECT_EQ(root->subviews().back(), a);
        EXPECT_EQ(root->subviews().size(), 2u);
        weak = a;
    }
    // The local pointers have left scope, so root's list is the only owner still holding a.
    EXPECT_FALSE(weak.expired()) << "a superview owns its subviews";
    // Removing a drops its last owner, so the weak pointer expires and only b remains.
    weak.lock()->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(root->subviews().size(), 1u);
}

}  // namespace
