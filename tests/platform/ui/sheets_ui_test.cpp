// Form sheets: a sheet over a sheet (a mail composer over the terms), transitions on the
// clock, pushes and alerts while a sheet is up, a sheet that fits a short window, and alerts
// over alerts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"

namespace {

// A screen with one button that counts its taps.
class Sheet : public ui::ViewController {
  public:
    int taps = 0;
    std::shared_ptr<ui::Button> button;
    void viewDidLoad() override {
        view()->setBackgroundColor(gfx::Color::white());
        button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        button->setTitle("Accept");
        button->setFrame({200, 300, 140, 40});
        button->addAction([this](ui::Control&, const ui::Event*) { ++taps; }, ui::TouchUpInside);
        view()->addSubview(button);
    }
    gfx::Point buttonCentre() { return button->convertPointToView({70, 20}, nullptr); }
};

std::shared_ptr<Sheet> formSheet(ui::ModalTransitionStyle transition) {
    auto sheet = std::make_shared<Sheet>();
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    sheet->setModalTransitionStyle(transition);
    return sheet;
}

struct Fixture {
    Fixture() {
        menu = std::make_shared<Sheet>();
        nav = ui::NavigationController::create(menu);
        host.setRootViewController(nav);
    }
    // The dimming outside the sheets, over the menu's white.
    std::uint8_t dimmed() { return host.snapshot().pixel(5, 760).r; }
    host::Headless host{{1024, 768}, 1};
    std::shared_ptr<Sheet> menu;
    std::shared_ptr<ui::NavigationController> nav;
};

// A sheet presented from a sheet shares the first sheet's dimming and position, and dismissing it
// hands taps back to the sheet underneath.
TEST(SheetsTest, ASheetOverASheetCoversItUnderOneDimmingAndLeavesItWorkingWhenDismissed) {
    Fixture f;
    auto terms = formSheet(ui::ModalTransitionStyle::CoverVertical);
    auto composer = formSheet(ui::ModalTransitionStyle::CoverVertical);
    // The terms sheet is presented from the menu, which sits inside the navigation controller.
    f.menu->presentModalViewController(terms, ui::Animated::Yes);
    // One second on the host clock is longer than the transition, so the sheet is fully in place
    // before anything is checked.
    f.host.advance(1);
    // 153 is 255 × (1 − 0.4), the menu's white under the dimming, read at a corner that no centred
    // 540 × 620 sheet reaches in a 1024 × 768 window.
    EXPECT_EQ(f.dimmed(), 153) << "white under 40 % black";
    // The second sheet is presented from the terms sheet, not from the menu, so it belongs to the
    // terms sheet.
    terms->presentModalViewController(composer, ui::Animated::Yes);
    f.host.advance(1);
    EXPECT_EQ(composer->parentViewController(), terms);
    EXPECT_EQ(f.dimmed(), 153) << "no second dimming";
    // Both origins are converted into window coordinates, so equal points mean the two sheets
    // stand exactly on top of each other.
    EXPECT_EQ(composer->view()->convertPointToView({0, 0}, nullptr),
              terms->view()->convertPointToView({0, 0}, nullptr))
        << "the composer stands where the terms do";
    // The composer's button covers the same window point as the terms button, so one tap tells
    // which of the two sheets takes touches.
    f.host.tap(composer->buttonCentre());
    EXPECT_EQ(composer->taps, 1);
    EXPECT_EQ(terms->taps, 0) << "the sheet below is covered";
    // The composer is dismissed (its delegate dismisses it through the terms sheet).
    terms->dismissModalViewControllerAnimated(ui::Animated::Yes);
    f.host.advance(1);
    // Dismissing through the terms sheet removes only the sheet it presented; the menu still
    // presents the terms sheet.
    EXPECT_EQ(terms->modalViewController(), nullptr);
    EXPECT_EQ(f.menu->modalViewController(), terms);
    f.host.tap(terms->buttonCentre());
    EXPECT_EQ(terms->taps, 1);
    EXPECT_EQ(f.menu->taps, 0);
    EXPECT_EQ(f.dimmed(), 153);
    terms->dismissModalViewControllerAnimated(ui::Animated::Yes);
    f.host.advance(1);
    // Once the last sheet has gone, the corner shows the menu's undimmed white again.
    EXPECT_EQ(f.dimmed(), 255);
}

TEST(SheetsTest, TransitionsRunOnTheClockBothWays) {
    // Each case holds a transition style and a check that a frame halfway through the animation
    // differs from the final frame in the way that style moves.
    struct Case {
        const char* name;
        ui::ModalTransitionStyle style;
        std::function<bool(const gfx::Rect& shown, const gfx::Rect& model)> midway;
    };
    const Case cases[] = {
        {"a cover rises from below", ui::ModalTransitionStyle::CoverVertical,
         [](const gfx::Rect& shown, const gfx::Rect& model) {
             // A cover keeps its size and shows more than 50 points below its final place while it
             // is still on the way.
             return shown.y() > model.y() + 50 && shown.size == model.size;
         }},
        {"a flip unfolds from its middle", ui::ModalTransitionStyle::FlipHorizontal,
         [](const gfx::Rect& shown, const gfx::Rect& model) {
             // A flip shows narrower by more than 50 points but stays centred within a point,
             // because it turns about its middle.
             return shown.width() < model.width() - 50 && std::abs(shown.midX() - model.midX()) < 1;
         }},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto sheet = formSheet(c.style);
        f.menu->presentModalViewController(sheet, ui::Animated::Yes);
        // The container that moves is the sheet view's superview; the assertion requires that
        // presenting puts it in place at once, before the clock moves.
        auto moving = sheet->view()->superview();
        ASSERT_NE(moving, nullptr);
        // At 0.1 s the animation has only just begun, so the frame drawn on screen still differs
        // from the frame the container is given.
        f.host.advance(0.1);
        EXPECT_TRUE(c.midway(moving->presentationFrame(), moving->frame())) << c.name;
        // The frame the container is given already has the sheet's final 540 × 620 size, while
        // only the frame drawn on screen animates.
        EXPECT_EQ(moving->frame().size, (gfx::Size{540, 620})) << "the model is in place at once";
        f.host.advance(1);
        EXPECT_EQ(moving->presentationFrame(), moving->frame()) << c.name;
        // Dismissal runs the same animation backwards, so the same halfway check is reused on the
        // way out.
        sheet->dismissModalViewControllerAnimated(ui::Animated::Yes);
        f.host.advance(0.1);
        EXPECT_NE(moving->window(), nullptr) << c.name << ": still leaving";
        EXPECT_TRUE(c.midway(moving->presentationFrame(), moving->frame())) << c.name;
        f.host.advance(1);
        // After the reverse transition ends, the container is taken out of the window.
        EXPECT_EQ(moving->window(), nullptr) << c.name << ": gone";
    }
}

TEST(SheetsTest, PushesGoOnUnderASheetAndAlertsShowOverIt) {
    Fixture f;
    auto help = formSheet(ui::ModalTransitionStyle::FlipHorizontal);
    // Presented without animation, so the push that follows starts while the sheet is already up.
    f.menu->presentModalViewController(help, ui::Animated::No);
    auto pushed = std::make_shared<Sheet>();
    // The push goes to the navigation controller beneath the sheet; it should go on even though a
    // sheet is up.
    f.nav->pushViewController(pushed, ui::Animated::Yes);
    f.host.advance(1);
    EXPECT_EQ(f.nav->topViewController(), pushed);
    // The pushed screen is in the window, under the sheet.
    EXPECT_NE(pushed->view()->window(), nullptr);
    f.host.tap(help->buttonCentre());
    EXPECT_EQ(help->taps, 1) << "the sheet stays in front of the pushed screen";
    // The alert has an empty weak delegate, so no code reacts when it is answered; only its button
    // title matters.
    auto alert = std::make_shared<ui::AlertView>("Communication failed.",
                                                 "Unable to return to the calling application.",
                                                 std::weak_ptr<ui::AlertViewDelegate>(), "Close");
    alert->show();
    // show() takes effect through the host's pending work, so the window's layers are read only
    // after it has run.
    f.host.runPending();
    const auto& layers = f.host.window().subviews();
    // The window's last subview is the frontmost one, so the alert stands above the sheet.
    EXPECT_EQ(layers.back(), alert) << "the alert above the sheet";
    f.host.tap(help->buttonCentre());
    EXPECT_EQ(help->taps, 1) << "the alert is modal";
    // The answer is given through the button titled "Close"; the test stops here if that cannot be
    // done.
    ASSERT_TRUE(f.host.answerAlert("Close"));
    f.host.tap(help->buttonCentre());
    EXPECT_EQ(help->taps, 2);
}

// A sheet's top and foot stay in the window at every size from the smallest window up, and
// follow the window as it changes: the foot's button (kept at the sheet's foot) takes taps.
TEST(SheetsTest, AFormSheetFitsTheWindowAndFollowsItsSize) {
    Fixture f;
    auto sheet = formSheet(ui::ModalTransitionStyle::CoverVertical);
    // Reading view() loads the sheet's view, so viewDidLoad has run and the bounds are known
    // before the foot button is placed.
    sheet->view();
    auto foot = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    foot->setTitle("Accept");
    // Placed 50 points above the bottom, so a 40-point button leaves 10 points free below it.
    foot->setFrame({200, sheet->view()->bounds().height() - 50, 140, 40});
    // A flexible top margin keeps the button a fixed distance from the sheet's bottom whenever the
    // sheet's height changes.
    foot->setAutoresizingMask(ui::FlexibleTopMargin);
    int footTaps = 0;
    foot->addAction([&](ui::Control&, const ui::Event*) { ++footTaps; }, ui::TouchUpInside);
    sheet->view()->addSubview(foot);
    f.menu->presentModalViewController(sheet, ui::Animated::Yes);
    f.host.advance(1);
    // Worked numbers: a 1024 × 768 window gives x = (1024 − 540) / 2 = 242 and y = (768 − 620) / 2
    // = 74; a 560-point window gives height 560 − 30 − 10 = 520 at y = 30; an 800-wide window
    // gives x = 130.
    const struct {
        gfx::Size window;
        gfx::Rect sheet;  // in the window
    } cases[] = {
        {{1024, 768}, {242, 74, 540, 620}},  // the full sheet, centred
        {{1024, 560}, {242, 30, 540, 520}},  // short: below the status bar, 10 points free
        {{800, 560}, {130, 30, 540, 520}},   {{768, 560}, {114, 30, 540, 520}},
        {{768, 1024}, {114, 202, 540, 620}}, {{1024, 768}, {242, 74, 540, 620}},  // and back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
        // Each size is applied to the running host; the short advance lets the sheet take its new
        // frame.
        f.host.setScreenSize(c.window);
        f.host.advance(0.1);
        const auto& view = *sheet->view();
        // A null target converts the sheet's bounds into window coordinates, which the cases give.
        EXPECT_EQ(view.convertRectToView(view.bounds(), nullptr), c.sheet);
        const int before = footTaps;
        // A tap on the foot button's centre counts only if the button is still inside both the
        // sheet and the window at this size.
        f.host.tap(foot->convertPointToView({70, 20}, nullptr));
        EXPECT_EQ(footTaps, before + 1);
    }
    // The frame function is checked directly: a 500 × 300 window gives width 500 − 20 = 480 at x =
    // 10, and height 300 − 30 − 10 = 260 at y = 30.
    EXPECT_EQ(ui::formSheetFrame({0, 0, 500, 300}), (gfx::Rect{10, 30, 480, 260}))
        << "narrower than the sheet too";
}

// The frame's pixels, to compare two frames whole.
std::vector<std::uint32_t> pixelsOf(const gfx::Image& frame) {
    // Pixels are gathered row by row, from the top row down and left to right within a row.
    std::vector<std::uint32_t> out;
    for (int y = 0; y < frame.pixelHeight(); ++y) {
        for (int x = 0; x < frame.pixelWidth(); ++x)
            out.push_back(frame.argb(x, y));
    }
    return out;
}

// Alerts that stack (a failure told over the first start's name prompt): only the one in front
// is drawn, under one dimming, as it would be alone; nothing typed meanwhile goes into the
// field behind it, and once it is answered the one behind is back with the focus in its field.
TEST(SheetsTest, StackedAlertsShowOnlyTheOneInFrontAndEachCanBeAnswered) {
    // Each call makes a new alert with the same texts, so the picture of one alert alone and the
    // stacked run show equal but separate alerts.
    const auto closeAlert = [] {
        return std::make_shared<ui::AlertView>("Settings cannot be saved.",
                                               "Settings you change in this run hold until the "
                                               "program ends but are not kept.",
                                               std::weak_ptr<ui::AlertViewDelegate>(), "Close");
    };
    // A separate host shows the failure alert by itself, and its picture is the reference for the
    // stacked case.
    Fixture alone;
    closeAlert()->show();
    alone.host.runPending();
    const auto expected = pixelsOf(alone.host.snapshot());

    Fixture f;
    auto prompt = std::make_shared<ui::AlertView>(
        "Tavrix device name.", "This name will be used on the website.",
        std::weak_ptr<ui::AlertViewDelegate>(), "I agree");
    // The plain text input style gives the prompt one text field, at index 0.
    prompt->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    prompt->show();
    // Shown after the prompt, the failure alert stacks in front of it.
    auto front = closeAlert();
    front->show();
    f.host.runPending();
    EXPECT_EQ(f.dimmed(), 153) << "one dimming";
    // An equal picture means nothing of the prompt is drawn and there is no extra dimming.
    EXPECT_TRUE(pixelsOf(f.host.snapshot()) == expected) << "the prompt shows behind the alert";
    // typeText returns false here because no text field has the focus.
    EXPECT_FALSE(f.host.typeText("typed")) << "no field in sight has the focus";
    // The field never received any text, so it holds no value at all rather than an empty string.
    EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), std::nullopt);

    ASSERT_TRUE(f.host.answerAlert("Close"));
    f.host.runPending();
    // Answering the front alert brings the prompt back as the window's top alert.
    EXPECT_EQ(f.host.window().topAlert(), prompt);
    EXPECT_FALSE(prompt->isHidden());
    // The prompt's field is editing again, so the text typed next goes into it.
    EXPECT_TRUE(prompt->textFieldAtIndex(0)->isEditing());
    ASSERT_TRUE(f.host.typeText("Ward 3"));
    EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), "Ward 3");
    ASSERT_TRUE(f.host.answerAlert("I agree"));
    EXPECT_EQ(f.host.window().topAlert(), nullptr);
    // With both alerts answered, the dimming is gone and the corner shows plain white.
    EXPECT_EQ(f.dimmed(), 255);
}

}  // namespace
