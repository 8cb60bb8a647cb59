// Alerts in windows of every size: a message too long for the window scrolls between the title
// and the buttons, so the box stays in the window, its buttons can be pressed and the whole
// message can be read; a message that fits is drawn as it always was.
#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "tests/support/on_screen.h"

namespace {

// A failure told at length, as a store's or a network's reason with a file path can be.
std::string longMessage() {
    std::string text;
    for (int i = 1; i <= 30; ++i) {
        text += "Sentence " + std::to_string(i) +
                " of a long reason, which says what did not happen and why. ";
    }
    return text;
}

class AlertInWindow : public ::testing::TestWithParam<support::WindowCase> {
  protected:
    void SetUp() override {
        const support::WindowCase c = GetParam();
        host_ = std::make_unique<host::Headless>(c.size, c.scale);
        host_->setRootViewController(std::make_shared<ui::ViewController>());
        host_->runPending();
    }
    void TearDown() override { host_.reset(); }

    std::shared_ptr<ui::AlertView> show(std::string message, std::vector<std::string> others,
                                        ui::AlertViewStyle style = ui::AlertViewStyle::Default) {
        auto alert = std::make_shared<ui::AlertView>(
            "The result could not be stored.", std::move(message),
            std::weak_ptr<ui::AlertViewDelegate>(), "Close", std::move(others));
        alert->setAlertViewStyle(style);
        alert->show();
        host_->runPending();
        return alert;
    }

    std::unique_ptr<host::Headless> host_;
};

TEST_P(AlertInWindow, ALongMessageScrollsAndTheBoxAndItsButtonsStayInTheWindow) {
    struct Case {
        const char* name;
        std::vector<std::string> others;
        ui::AlertViewStyle style;
    };
    const Case cases[] = {
        {"one button", {}, ui::AlertViewStyle::Default},
        {"two side by side", {"Retry"}, ui::AlertViewStyle::Default},
        {"three stacked", {"Retry", "Details"}, ui::AlertViewStyle::Default},
        {"a text field", {"Enter"}, ui::AlertViewStyle::PlainTextInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = show(longMessage(), c.others, c.style);
        if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
            host_->saveSnapshot(std::string(dir) + "/alert-" + c.name + "-" +
                                support::windowCaseName(GetParam()) + ".png");
        }
        EXPECT_TRUE(support::within(alert->boxFrame(), alert->bounds()));
        for (int i = 0; i < alert->numberOfButtons(); ++i) {
            EXPECT_TRUE(support::insideWindow(*alert->buttonAtIndex(i)))
                << support::describe(*alert->buttonAtIndex(i));
        }
        if (auto field = alert->textFieldAtIndex(0)) {
            EXPECT_TRUE(support::insideWindow(*field)) << support::describe(*field);
        }
        // The message scrolls inside the box, above the field and the buttons; all of it is
        // there to read, and the wheel over it reaches its end.
        const auto scroller = alert->messageScrollView();
        ASSERT_NE(scroller, nullptr);
        const gfx::Rect shown = support::frameInWindow(*scroller);
        EXPECT_TRUE(support::within(shown, alert->boxFrame()));
        EXPECT_LE(shown.maxY(), support::frameInWindow(*alert->buttonAtIndex(0)).minY());
        const ui::Label& text = *alert->messageLabel();
        EXPECT_EQ(text.text(), longMessage());
        EXPECT_TRUE(support::showsWholeText(text));
        EXPECT_GT(scroller->contentSize().height, shown.height());
        host_->wheel({shown.midX(), shown.midY()}, {0, -100000});
        EXPECT_EQ(scroller->contentOffset().y, scroller->maximumContentOffset().y);
        EXPECT_GT(scroller->contentOffset().y, 0);
        // The last button still answers.
        const int last = alert->numberOfButtons() - 1;
        const gfx::Rect button = support::frameInWindow(*alert->buttonAtIndex(last));
        host_->tap({button.midX(), button.midY()});
        EXPECT_FALSE(alert->isVisible());
    }
}

TEST_P(AlertInWindow, AShortMessageIsDrawnInTheBoxWithoutScrolling) {
    auto alert = show("Do you want to use this data?", {"Yes"});
    EXPECT_EQ(alert->messageScrollView(), nullptr);
    EXPECT_TRUE(support::within(alert->boxFrame(), alert->bounds()));
    EXPECT_TRUE(support::insideWindow(*alert->buttonAtIndex(1)));
    EXPECT_TRUE(host_->answerAlert("Yes"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AlertInWindow, ::testing::ValuesIn(support::kWindowCases),
                         [](const auto& info) { return support::windowCaseName(info.param); });

// A window that grows until the message fits draws it in the box again; one that shrinks
// again scrolls it.
TEST(AlertView, TheMessageScrollsOnlyWhileTheWindowIsTooShortForIt) {
    host::Headless host({1024, 560}, 1);
    host.setRootViewController(std::make_shared<ui::ViewController>());
    auto alert = std::make_shared<ui::AlertView>("Title", longMessage(),
                                                 std::weak_ptr<ui::AlertViewDelegate>(), "Close");
    alert->show();
    host.runPending();
    EXPECT_NE(alert->messageScrollView(), nullptr);
    host.setScreenSize({1024, 2000});
    host.runPending();
    EXPECT_EQ(alert->messageScrollView(), nullptr);
    EXPECT_TRUE(support::within(alert->boxFrame(), alert->bounds()));
    host.setScreenSize({1024, 560});
    host.runPending();
    EXPECT_NE(alert->messageScrollView(), nullptr);
    EXPECT_TRUE(support::within(alert->boxFrame(), alert->bounds()));
}

}  // namespace
