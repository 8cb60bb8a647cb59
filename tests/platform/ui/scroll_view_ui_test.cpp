// The scroll view under a finger, the wheel and the scroll keys: what pans, what stays with a
// subview, where the indicators show, and subviews of the content that reach touches once scrolled
// to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"

namespace {

using gfx::Point;

class Page : public ui::ViewController {};

// A strip as the viewer's thumbnails need it: 600 x 170 points showing content 2000 wide and
// 170 high, a button (a subview that handles its own touches) at content x 40, and a plain
// view at content x 300.
struct Strip {
    Strip() {
        page = std::make_shared<Page>();
        host.setRootViewController(page);
        scroll = std::make_shared<ui::ScrollView>(gfx::Rect{100, 100, 600, 170});
        scroll->setContentSize({2000, 170});
        page->view()->addSubview(scroll);
        button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        button->setFrame({40, 10, 150, 150});
        for (auto [event, name] : {std::pair{ui::TouchDown, "down"},
                                   {ui::TouchCancel, "cancel"},
                                   {ui::TouchUpInside, "upInside"},
                                   {ui::TouchUpOutside, "upOutside"}}) {
            button->addAction([this, name = std::string(name)](
                                  ui::Control&, const ui::Event*) { log.push_back(name); },
                              event);
        }
        scroll->addSubview(button);
        plain = std::make_shared<ui::View>(gfx::Rect{300, 10, 150, 150});
        scroll->addSubview(plain);
    }
    Point inScroll(float x, float y) { return scroll->convertPointToView({x, y}, nullptr); }
    host::Headless host{{1024, 768}, 1};
    std::shared_ptr<Page> page;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::View> plain;
    std::vector<std::string> log;
};

TEST(ScrollViewTest, APanThatStartsOnASubviewStaysWithItOnlyWhenContentTouchesCannotBeCancelled) {
    struct Case {
        const char* name;
        bool canCancel;
        float startX;  // on the button, or on the plain view
        float offsetAfter;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"on the button, not cancellable: the button keeps the touch",
         false,
         100,
         0,
         {"down", "upOutside"}},
        // The content follows the finger from the moment it passed the threshold.
        {"on the button, cancellable: the content pans", true, 100, 300 - 12, {"down", "cancel"}},
        {"on a plain subview: the content pans either way", false, 370, 300 - 12, {}},
    };
    for (const Case& c : cases) {
        Strip s;
        s.scroll->setCanCancelContentTouches(c.canCancel);
        const Point from = s.inScroll(c.startX, 80);
        s.host.touchDown(from);
        s.host.touchMove({from.x - 12, from.y});
        s.host.touchMove({from.x - 300, from.y});
        s.host.touchUp({from.x - 300, from.y});
        EXPECT_EQ(s.scroll->contentOffset().x, c.offsetAfter) << c.name;
        EXPECT_EQ(s.log, c.log) << c.name;
    }
}

// Content that scrolls one way only: a finger sliding a control the other way stays with the
// control however far it goes, as a switch in a table that scrolls up and down must.
TEST(ScrollViewTest, OnlyAMoveTheContentCanFollowTakesATouchFromASubview) {
    struct Case {
        const char* name;
        Point step;         // the finger's moves from where it went down, repeated
        float offsetAfter;  // the content follows from the first move that takes the touch
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"across, which the content cannot follow", {-30, 0}, 0, {"down", "upOutside"}},
        {"along, which it can", {0, -30}, 7 * 30, {"down", "cancel"}},
        {"slanting, along by more than the threshold", {-30, -12}, 7 * 12, {"down", "cancel"}},
    };
    for (const Case& c : cases) {
        Strip s;
        s.scroll->setFrame({100, 100, 170, 600});
        s.scroll->setContentSize({170, 2000});
        s.button->setFrame({10, 40, 150, 150});
        const Point from = s.inScroll(80, 100);
        s.host.touchDown(from);
        for (int i = 1; i <= 8; ++i)
            s.host.touchMove({from.x + i * c.step.x, from.y + i * c.step.y});
        s.host.touchUp({from.x + 8 * c.step.x, from.y + 8 * c.step.y});
        EXPECT_EQ(s.scroll->contentOffset().x, 0) << c.name;
        EXPECT_EQ(s.scroll->contentOffset().y, c.offsetAfter) << c.name;
        EXPECT_EQ(s.log, c.log) << c.name;
    }
}

TEST(ScrollViewTest, TheContentStaysWithinItsSizeAndItsSubviewsGetTouchesWhereTheyShow) {
    Strip s;
    s.host.drag(s.inScroll(500, 80), s.inScroll(500 - 5000, 80), 5);
    EXPECT_EQ(s.scroll->contentOffset(), (Point{1400, 0})) << "content width less the view's";
    s.host.drag(s.inScroll(100, 80), s.inScroll(100, 500), 5);
    EXPECT_EQ(s.scroll->contentOffset().y, 0) << "no vertical room, no vertical pan";
    s.scroll->setContentOffset({20, 0});
    s.log.clear();
    s.host.tap(s.inScroll(60 + 20, 80));  // content x 60, on the button
    EXPECT_EQ(s.log, (std::vector<std::string>{"down", "upInside"}));
    s.scroll->setContentOffset({900, 0}, ui::Animated::Yes);
    s.host.advance(ui::ScrollView::kScrollDuration / 2);
    EXPECT_GT(s.scroll->contentOffset().x, 20);
    EXPECT_LT(s.scroll->contentOffset().x, 900);
    s.host.advance(ui::ScrollView::kScrollDuration);
    EXPECT_EQ(s.scroll->contentOffset().x, 900);
    s.scroll->setContentSize({1000, 170});
    EXPECT_EQ(s.scroll->contentOffset().x, 400) << "a smaller content keeps the offset within it";
}

TEST(ScrollViewTest, IndicatorsShowWhileMovingFadeAfterAndCanBeHiddenOrFlashed) {
    Strip s;
    s.scroll->setContentSize({2000, 1000});
    const auto& h = s.scroll->horizontalScrollIndicator();
    const auto& v = s.scroll->verticalScrollIndicator();
    EXPECT_EQ(h->alpha(), 0);
    s.host.touchDown(s.inScroll(500, 80));
    s.host.touchMove(s.inScroll(400, 60));
    EXPECT_EQ(h->alpha(), 1);
    EXPECT_EQ(v->alpha(), 1);
    EXPECT_EQ(s.scroll->subviews().back(), v) << "the indicators stand above the content";
    s.host.touchUp(s.inScroll(400, 60));
    s.host.advance(ui::ScrollView::kIndicatorLinger / 2);
    EXPECT_EQ(h->alpha(), 1) << "they linger a moment";
    s.host.advance(ui::ScrollView::kIndicatorLinger + ui::ScrollView::kIndicatorFade + 0.1);
    EXPECT_EQ(h->alpha(), 0);
    EXPECT_EQ(h->presentationAlpha(), 0);
    s.scroll->setShowsHorizontalScrollIndicator(false);
    s.scroll->flashScrollIndicators();
    EXPECT_EQ(h->alpha(), 0) << "hidden";
    EXPECT_EQ(v->alpha(), 1) << "flashed";
    s.host.advance(1);
    EXPECT_EQ(v->alpha(), 0);
}

TEST(ScrollViewTest, TheWheelMovesTheInnermostScrollViewThatCan) {
    Strip s;
    s.host.wheel(s.inScroll(370, 80), {-120, 0});
    EXPECT_EQ(s.scroll->contentOffset().x, 120);
    EXPECT_FALSE(s.host.window().scrollWheel(s.inScroll(370, 80), {0, 40})) << "no vertical room";
    EXPECT_FALSE(s.host.window().scrollWheel({900, 600}, {-40, 0})) << "no scroll view there";
    EXPECT_TRUE(s.host.window().scrollWheel(s.inScroll(370, 80), {500, 0}));
    EXPECT_EQ(s.scroll->contentOffset().x, 0);
}

// The scroll keys of the window move the content as the wheel does, a line or a page at a time,
// along an axis on which it is larger than the view; the others pass it by.
TEST(ScrollViewTest, TheScrollKeysMoveTheContentAlongTheAxesItCanMoveOn) {
    Strip s;
    const float line = ui::kScrollLine, screen = 170 - ui::kScrollLine;
    struct Step {
        ui::Key key;
        gfx::Size content;
        Point offset;
        bool taken;
    };
    const Step steps[] = {
        {ui::Key::Right, {2000, 170}, {line, 0}, true},
        {ui::Key::Right, {2000, 170}, {2 * line, 0}, true},
        {ui::Key::Left, {2000, 170}, {line, 0}, true},
        {ui::Key::Down, {2000, 170}, {line, 0}, false},  // no room up and down
        {ui::Key::PageDown, {2000, 170}, {line, 0}, false},
        {ui::Key::Down, {2000, 1000}, {line, line}, true},
        {ui::Key::PageDown, {2000, 1000}, {line, line + screen}, true},
        {ui::Key::Space, {2000, 1000}, {line, line + 2 * screen}, true},
        {ui::Key::PageUp, {2000, 1000}, {line, line + screen}, true},
        {ui::Key::Up, {2000, 1000}, {line, screen}, true},
        {ui::Key::Left, {600, 1000}, {0, screen}, false},  // the content lost its sideways room
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.key));
        s.scroll->setContentSize(step.content);
        EXPECT_EQ(s.host.pressKey(step.key), step.taken);
        EXPECT_EQ(s.scroll->contentOffset(), step.offset);
    }
    s.scroll->setScrollEnabled(false);
    EXPECT_FALSE(s.host.pressKey(ui::Key::Down));
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, screen}));
}

}  // namespace
