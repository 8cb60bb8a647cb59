// Touch delivery: the responder chain, a touch staying with its view, tap counts, cancel on
// leaving the window, and alerts swallowing touches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_view.h"

namespace {

using gfx::Rect;

// One log for every Recorder, RecordingController and AlertLog; each Fixture clears it.
std::vector<std::string> eventLog;

class Recorder : public ui::View {
  public:
    Recorder(std::string name, Rect frame) : View(frame), name_(std::move(name)) {}
    void touchesBegan(const ui::TouchSet& t, const ui::Event&) override { record("began", t); }
    void touchesMoved(const ui::TouchSet& t, const ui::Event&) override { record("moved", t); }
    void touchesEnded(const ui::TouchSet& t, const ui::Event&) override { record("ended", t); }
    void touchesCancelled(const ui::TouchSet& t, const ui::Event&) override {
        record("cancelled", t);
    }

  private:
    // The location is in this view's own coordinates and the tap count is that of the set's
    // anyObject(), so entries read like "field began 60,20 x1".
    void record(const char* phase, const ui::TouchSet& touches) {
        const gfx::Point p = touches.anyObject()->locationInView(this);
        eventLog.push_back(name_ + " " + phase + " " + std::to_string(int(p.x)) + "," +
                           std::to_string(int(p.y)) + " x" +
                           std::to_string(touches.anyObject()->tapCount()));
    }
    std::string name_;
};

class RecordingController : public ui::ViewController {
  public:
    // Only touchesEnded is overridden, so a touch that climbs to the controller logs one entry, as
    // the climb test's second tap expects.
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override {
        eventLog.push_back("controller ended");
    }
};

struct Fixture {
    Fixture() : host({400, 320}, 1) {
        eventLog.clear();
        controller = std::make_shared<RecordingController>();
        host.setRootViewController(controller);
        // The window is 400 by 320; with the root 20 points down, window y minus 20 is root y.
        root = controller->view();  // at (0, 20) in the window
    }
    host::Headless host;
    std::shared_ptr<RecordingController> controller;
    std::shared_ptr<ui::View> root;
};

TEST(ResponderTest, UnhandledTouchesClimbToTheSuperviewAndTheController) {
    Fixture f;
    auto field = std::make_shared<Recorder>("field", Rect{10, 10, 200, 100});
    // A plain view (the adjust field's stand-in) that handles nothing itself.
    auto inner = std::make_shared<ui::View>(Rect{50, 20, 100, 50});
    field->addSubview(inner);
    f.root->addSubview(field);
    f.host.tap({70, 50});  // in `inner`, at (60, 30) of `field`
    // Window (70, 50) becomes root (70, 30), then field (60, 20); inner handles nothing, so field
    // gets the touch in its own coordinates.
    EXPECT_EQ(eventLog, (std::vector<std::string>{"field began 60,20 x1", "field ended 60,20 x1"}));

    eventLog.clear();
    f.host.tap({300, 250});  // on the root view: nothing of its own, so the controller
    EXPECT_EQ(eventLog, (std::vector<std::string>{"controller ended"}));

    // Image views start with interaction off: a tap on one goes to the view under it.
    eventLog.clear();
    auto picture = std::make_shared<ui::ImageView>(Rect{0, 0, 200, 100});
    field->addSubview(picture);
    // Window (20, 40) is field (10, 10), inside the image view; the second argument is the tap
    // count, logged as x2.
    f.host.tap({20, 40}, 2);
    EXPECT_EQ(eventLog, (std::vector<std::string>{"field began 10,10 x2", "field ended 10,10 x2"}));
}

TEST(ResponderTest, ATouchStaysWithItsViewAndIsCancelledWhenTheViewLeaves) {
    Fixture f;
    auto a = std::make_shared<Recorder>("a", Rect{0, 0, 100, 100});
    auto b = std::make_shared<Recorder>("b", Rect{100, 0, 100, 100});
    f.root->addSubview(a);
    f.root->addSubview(b);
    f.host.touchDown({50, 70});
    f.host.touchMove({150, 70});  // over b, still a's touch
    f.host.touchUp({150, 70});
    // Every entry stays a's, in a's coordinates, so the move over b reads 150,50, past a's
    // 100-point width.
    EXPECT_EQ(eventLog, (std::vector<std::string>{"a began 50,50 x1", "a moved 150,50 x1",
                                                  "a ended 150,50 x1"}));
    eventLog.clear();
    f.host.touchDown({50, 70});
    // Removing the view while its touch is down cancels the touch; the later move and up reach no
    // view.
    a->removeFromSuperview();
    f.host.touchMove({60, 70});
    f.host.touchUp({60, 70});
    ASSERT_EQ(eventLog.size(), 2u) << "nothing after the cancel";
    // rfind with position 0 matches only at the start, so this checks the second entry's prefix.
    EXPECT_EQ(eventLog[1].rfind("a cancelled", 0), 0u);
    // The cancelled touch is also dropped from the window's tracking.
    EXPECT_EQ(f.host.window().activeTouchCount(), 0u);
}

class AlertLog : public ui::AlertViewDelegate {
  public:
    void alertViewClickedButtonAtIndex(ui::AlertView& a, int i) override { add("clicked", a, i); }
    void alertViewWillDismissWithButtonIndex(ui::AlertView& a, int i) override {
        add("willDismiss", a, i);
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertView& a, int i) override {
        add("didDismiss", a, i);
    }

  private:
    // isVisible() is read at callback time, so the entries show the alert still up through
    // willDismiss and gone at didDismiss.
    void add(const char* what, ui::AlertView& a, int i) {
        eventLog.push_back(std::string(what) + " " + std::to_string(i) + " tag" +
                           std::to_string(a.tag()) + (a.isVisible() ? " visible" : ""));
    }
};

TEST(AlertTest, ShowReturnsAtOnceSwallowsTouchesAndReportsInOrder) {
    Fixture f;
    auto under = std::make_shared<Recorder>("under", f.root->bounds());
    f.root->addSubview(under);
    auto delegate = std::make_shared<AlertLog>();
    auto alert = std::make_shared<ui::AlertView>("Calibration completed",
                                                 "Do you want to use this data?", delegate, "No");
    // The cancel title given to the constructor takes index 0, so the first added button gets 1.
    EXPECT_EQ(alert->addButtonWithTitle("Yes"), 1);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    alert->setTag(1);
    alert->show();
    EXPECT_TRUE(alert->isVisible()) << "modal at once, before any frame";
    // Raw touches sent straight to the window, as well as the host's tap, reach neither the
    // alert's delegate nor the view under it.
    f.host.window().sendTouch(0, ui::TouchPhase::Began, {5, 300});
    f.host.window().sendTouch(0, ui::TouchPhase::Ended, {5, 300});
    f.host.tap({5, 300});
    EXPECT_TRUE(eventLog.empty()) << "touches outside the buttons are swallowed";

    ASSERT_TRUE(f.host.answerAlert("Yes"));
    EXPECT_EQ(eventLog,
              (std::vector<std::string>{"clicked 1 tag1 visible", "willDismiss 1 tag1 visible",
                                        "didDismiss 1 tag1"}));
    EXPECT_EQ(f.host.window().topAlert(), nullptr);
    eventLog.clear();
    f.host.tap({5, 300});
    // Two entries: under's began and ended.
    EXPECT_EQ(eventLog.size(), 2u) << "touches reach the screen again";
}

TEST(AlertTest, WithoutCancelButtonsCountFromZeroAndTheDelegateIsWeak) {
    Fixture f;
    auto delegate = std::make_shared<AlertLog>();
    auto alert = std::make_shared<ui::AlertView>("Title", "", delegate, "",
                                                 std::vector<std::string>{"Close"});
    // With no cancel button the cancel index is -1 and the other button counts from 0.
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
    alert->show();
    delegate.reset();
    // The alert does not keep its delegate alive: once the test's shared_ptr goes, delegate() is
    // null and answering logs nothing.
    EXPECT_EQ(alert->delegate(), nullptr);
    EXPECT_TRUE(f.host.answerAlert(0));
    EXPECT_TRUE(eventLog.empty());
    EXPECT_FALSE(alert->isVisible());
}

}  // namespace
