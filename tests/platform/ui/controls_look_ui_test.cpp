// What the controls show: text inside labels and buttons, the slider's thumb where its value
// says, and the navigation bar with its Back button. Set TAVRIX_SNAPSHOT_DIR to keep the
// picture for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/host/headless.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/slider.h"

namespace {

using gfx::Rect;

class Page : public ui::ViewController {};

// Pixels within the rectangle (window points, scale 1) that are not the given colour.
int countOther(const gfx::Image& image, const Rect& r, gfx::Pixel colour) {
    int n = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y) {
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            if (!(image.pixel(x, y) == colour)) {
                ++n;
            }
        }
    }
    return n;
}

TEST(ControlsLookTest, LabelsButtonsSliderAndBarShowWhereTheyShould) {
    host::Headless host({1024, 768}, 1);
    auto first = std::make_shared<Page>();
    first->setTitle("Main");
    auto nav = ui::NavigationController::create(first);
    host.setRootViewController(nav);
    auto page = std::make_shared<Page>();
    page->setTitle("Calibration");
    nav->pushViewController(page, ui::Animated::No);
    auto root = page->view();  // at (0, 64) in the window
    root->setBackgroundColor(gfx::Color::white());

    auto label = std::make_shared<ui::Label>(Rect{20, 20, 300, 100});
    label->setText("Adjust the slider or push +/-1 until the square in the red box disappears.");
    label->setNumberOfLines(6);
    label->setTextColor(gfx::Color::grey(0.5f));
    root->addSubview(label);
    auto rounded = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    rounded->setTitle("Next");
    rounded->setFrame({20, 140, 120, 39});
    root->addSubview(rounded);
    auto info = ui::Button::buttonWithType(ui::ButtonType::InfoDark);
    info->setFrame({160, 148, info->frame().width(), info->frame().height()});
    root->addSubview(info);
    auto slider = std::make_shared<ui::Slider>(Rect{20, 200, 400, 0});
    slider->setMinimumValue(0);
    slider->setMaximumValue(255);
    slider->setValue(255);
    root->addSubview(slider);
    host.runPending();

    const gfx::Image& frame = host.snapshot();
    const gfx::Pixel white{255, 255, 255, 255};
    EXPECT_GT(countOther(frame, {20, 84, 300, 100}, white), 100) << "the label's text";
    EXPECT_EQ(countOther(frame, {330, 84, 100, 100}, white), 0) << "nothing beside it";
    EXPECT_GT(countOther(frame, {50, 212, 60, 15}, white), 20) << "the button's title";
    EXPECT_GT(countOther(frame, {160, 212, 22, 22}, white), 50) << "the information button";
    // The thumb sits at the right end at the maximum, at the left end at the minimum.
    const Rect rightEnd{398, 264, 22, 23}, leftEnd{20, 264, 22, 23};
    const int rightAtMax = countOther(frame, rightEnd, white);
    slider->setValue(0);
    host.runPending();
    EXPECT_GT(countOther(host.snapshot(), leftEnd, white), rightAtMax / 2);
    // The bar: its gradient at the top, the Back button at its left.
    EXPECT_NE(host.snapshot().pixel(600, 30), white);
    ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(nav->navigationBar()->backButton()->titleForState(ui::ControlStateNormal), "Main");

    auto alert = std::make_shared<ui::AlertView>(
        "Calibration completed", "Do you want to use this data?",
        std::weak_ptr<ui::AlertViewDelegate>(), "No", std::vector<std::string>{"Yes"});
    alert->show();
    host.runPending();
    if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
        host.saveSnapshot(std::string(dir) + "/controls.png");
    }
    EXPECT_LT(host.snapshot().pixel(900, 700).r, 200) << "the alert dims the screen";
}

}  // namespace
