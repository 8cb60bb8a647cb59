// Labels as the diagnostic screens set them up: a named face (Verdana, drawn with its stand-in),
// red text and a dark grey shadow one point down and right.
#include <gtest/gtest.h>

#include "platform/host/headless.h"
#include "platform/ui/label.h"

namespace {

class Page : public ui::ViewController {};

TEST(LabelLook, ANamedFontWithAShadowDrawsTheShadowAtItsOffset) {
    for (float scale : {1.0f, 2.0f}) {
        host::Headless host({1024, 768}, scale);
        auto page = std::make_shared<Page>();
        host.setRootViewController(page);
        page->view()->setBackgroundColor(gfx::Color::lightGrey());
        auto label = std::make_shared<ui::Label>(gfx::Rect{10, 10, 700, 44});
        label->setBackgroundColor(gfx::Color::clear());
        label->setTextColor(gfx::Color::rgb(1, 0, 0));
        label->setFont(gfx::Font("Verdana", 18));
        label->setNumberOfLines(2);
        label->setText("Sweep 0->255\n(10s/step)");
        label->setShadowColor(gfx::Color::darkGrey());
        label->setShadowOffset({1, 1});
        page->view()->addSubview(label);
        const gfx::Image& frame = host.snapshot();
        // Where a red pixel has a shadow pixel one point down and to the right.
        const int step = static_cast<int>(scale);
        int red = 0, shadowed = 0, lines = 0;
        for (int y = 30 * step; y < 74 * step; ++y) {
            bool rowHasRed = false;
            for (int x = 10 * step; x < 300 * step; ++x) {
                const gfx::Pixel p = frame.pixel(x, y);
                if (p.r > 200 && p.g < 60) {
                    ++red;
                    rowHasRed = true;
                    const gfx::Pixel s = frame.pixel(x + step, y + step);
                    shadowed += s.r == 85 && s.g == 85 && s.b == 85;
                }
            }
            lines += rowHasRed;
        }
        EXPECT_GT(red, 100 * step) << scale;
        EXPECT_GT(shadowed, 10) << "the shadow falls down and to the right, at scale " << scale;
        EXPECT_GT(lines, 24 * step) << "both lines are drawn";
    }
}

}  // namespace
