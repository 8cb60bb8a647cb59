// The first start and the main menu in every window from the smallest up, at both scales: the
// terms sheet keeps its title and both buttons in the window with its text scrolling between
// them, so the terms can be accepted; the menu scrolls its column (by wheel, drag and keys)
// where it does not fit, so that "Settings" can be reached; the help sheet keeps its Close
// button in the window. Setting TAVRIX_SNAPSHOT_DIR keeps the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "app/settings/Tavrix_Mobile_AppSettingsViewController.h"
#include "app/shell/TermsOfUseViewController.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "service/defaults/DefaultsKeys.h"
#include "tests/app/shell/shell_fixture.h"

namespace app {
namespace {

class ShortWindow : public shell_testing::ShellFixture,
                    public ::testing::WithParamInterface<std::tuple<gfx::Size, float>> {
  protected:
    gfx::Rect inWindow(const ui::View& view) const {
        return view.convertRectToView(view.bounds(), nullptr);
    }
    bool inside(const ui::View& view) const {
        const gfx::Rect r = inWindow(view);
        const gfx::Rect w = host_->window().bounds();
        return r.minX() >= w.minX() && r.minY() >= w.minY() && r.maxX() <= w.maxX() &&
               r.maxY() <= w.maxY();
    }
    std::shared_ptr<ui::ScrollView> menuView() const {
        return std::dynamic_pointer_cast<ui::ScrollView>(menu_->view());
    }
    void shot(const std::string& name) {
        const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
        if (!keep)
            return;
        const auto [size, scale] = GetParam();
        host_->saveSnapshot(std::string(keep) + "/short-" + name + "-" +
                            std::to_string(static_cast<int>(size.width)) + "x" +
                            std::to_string(static_cast<int>(size.height)) +
                            (scale == 2 ? "@2x" : "") + ".png");
    }
};

TEST_P(ShortWindow, AFirstStartGetsPastTheTermsAndReachesTheSettings) {
    const auto [size, scale] = GetParam();
    launch(/*answered=*/false, size, scale);
    ASSERT_TRUE(host_->answerAlert(0));  // the name prompt
    host_->advance(1);
    const auto sheet =
        std::dynamic_pointer_cast<TermsOfUseViewController>(menu_->modalViewController());
    ASSERT_NE(sheet, nullptr);
    shot("terms");

    // The title band at the top, the page, then the foot with both buttons: all in the window.
    const auto& root = *sheet->view();
    const auto& titleBand = *root.subviews().front();
    const auto& page = *sheet->webView();
    EXPECT_TRUE(inside(root));
    EXPECT_EQ(inWindow(titleBand).minY(), inWindow(root).minY());
    const ui::View* parts[] = {&titleBand, &page, sheet->emailButton().get(),
                               sheet->acceptButton().get()};
    for (const ui::View* part : parts)
        EXPECT_TRUE(inside(*part));
    EXPECT_GE(inWindow(page).minY(), inWindow(titleBand).maxY());
    EXPECT_LE(inWindow(page).maxY(), inWindow(*sheet->acceptButton()).minY());
    // The text scrolls between them to its end; the buttons stay where they are.
    const gfx::Rect accept = inWindow(*sheet->acceptButton());
    host_->wheel({inWindow(page).midX(), inWindow(page).midY()}, {0, -100000});
    host_->advance(1);
    EXPECT_GT(page.contentOffset(), 0);
    EXPECT_NEAR(page.contentOffset() + page.bounds().height(), page.contentHeight(), 1);
    EXPECT_EQ(inWindow(*sheet->acceptButton()), accept);
    shot("terms-scrolled");
    tapCentre(*sheet->acceptButton());
    host_->advance(1);
    ASSERT_TRUE(service_->defaults().boolValue(service::defaults::kAccepted));
    ASSERT_EQ(menu_->modalViewController(), nullptr);
    shot("menu");

    // Where the column runs on below the window's foot, the menu scrolls it up into sight.
    const auto& settings = *menu_->button(MenuButtonId::Settings);
    const auto menu = menuView();
    ASSERT_NE(menu, nullptr);
    const bool fits = menu->maximumContentOffset().y == 0;
    EXPECT_EQ(fits, inside(settings));
    host_->wheel({inWindow(*menu).midX(), inWindow(*menu).midY()}, {0, -100000});
    host_->advance(1);
    EXPECT_EQ(menu->contentOffset().y, menu->maximumContentOffset().y);
    for (std::size_t i = 0; i < kMenuButtonCount; ++i) {
        const auto& button = *menu_->button(static_cast<MenuButtonId>(i));
        if (i + 1 == kMenuButtonCount || fits) {
            EXPECT_TRUE(inside(button)) << i;
        }
    }
    shot("menu-scrolled");
    tapCentre(settings);
    host_->advance(1);
    EXPECT_NE(std::dynamic_pointer_cast<Tavrix_Mobile_AppSettingsViewController>(top()), nullptr);
}

TEST_P(ShortWindow, TheHelpSheetKeepsItsCloseButtonInTheWindow) {
    const auto [size, scale] = GetParam();
    launch(/*answered=*/true, size, scale);
    tapCentre(*menu_->helpViewController()->infoButton());
    host_->advance(1);
    const auto help = menu_->helpViewController();
    ASSERT_EQ(menu_->modalViewController(), help);
    shot("main-help");
    const auto& bar = *help->view()->subviews().front();
    std::shared_ptr<ui::Button> close;
    for (const auto& part : bar.subviews()) {
        if (const auto button = std::dynamic_pointer_cast<ui::Button>(part))
            close = button;
    }
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(inside(*help->view()));
    EXPECT_TRUE(inside(*help->webView()));
    EXPECT_TRUE(inside(*close));
    tapCentre(*close);
    host_->advance(1);
    EXPECT_EQ(menu_->modalViewController(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    FromTheSmallestUp, ShortWindow,
    ::testing::Combine(::testing::Values(gfx::Size{768, 560}, gfx::Size{800, 560},
                                         gfx::Size{1024, 560}, gfx::Size{1024, 768},
                                         gfx::Size{768, 1024}),
                       ::testing::Values(1.0f, 2.0f)),
    [](const auto& info) {
        const gfx::Size size = std::get<0>(info.param);
        return std::to_string(static_cast<int>(size.width)) + "x" +
               std::to_string(static_cast<int>(size.height)) +
               (std::get<1>(info.param) == 2 ? "At2x" : "");
    });

// A short menu scrolls by a finger's drag too (one that starts on a button drags the column and
// leaves the button untapped), and one that fits does not move.
class ShortMenu : public shell_testing::ShellFixture {};

TEST_F(ShortMenu, TheColumnScrollsByDragOnlyWhereItDoesNotFit) {
    launch(/*answered=*/true, {1024, 560});
    const auto menu = std::dynamic_pointer_cast<ui::ScrollView>(menu_->view());
    ASSERT_NE(menu, nullptr);
    ASSERT_GT(menu->maximumContentOffset().y, 0);
    const auto& viewer = *menu_->button(MenuButtonId::Viewer);
    const gfx::Point on = viewer.convertPointToView({viewer.bounds().midX(), 10}, nullptr);
    host_->drag(on, {on.x, on.y - 300});
    host_->advance(1);
    EXPECT_EQ(menu->contentOffset().y, menu->maximumContentOffset().y);
    EXPECT_EQ(top(), menu_) << "the drag tapped nothing";
    host_->drag({on.x, 200}, {on.x, 500});
    host_->advance(1);
    EXPECT_EQ(menu->contentOffset().y, 0);

    host_->setScreenSize({1024, 768});
    host_->advance(1);
    EXPECT_EQ(menu->maximumContentOffset().y, 0);
    host_->drag(on, {on.x, on.y - 300});
    host_->wheel(on, {0, -100});
    host_->advance(1);
    EXPECT_EQ(menu->contentOffset().y, 0);
}

// The keys scroll a short menu's column too: Down a line, Page Down a page, to its end; a
// column that fits takes no key.
TEST_F(ShortMenu, TheColumnScrollsByKeysOnlyWhereItDoesNotFit) {
    launch(/*answered=*/true, {1024, 560});
    const auto menu = std::dynamic_pointer_cast<ui::ScrollView>(menu_->view());
    ASSERT_NE(menu, nullptr);
    const float most = menu->maximumContentOffset().y;
    ASSERT_GT(most, ui::kScrollLine);
    EXPECT_TRUE(host_->pressKey(ui::Key::Down));
    EXPECT_EQ(menu->contentOffset().y, ui::kScrollLine);
    EXPECT_TRUE(host_->pressKey(ui::Key::PageDown));
    EXPECT_EQ(menu->contentOffset().y, most);
    EXPECT_TRUE(host_->pressKey(ui::Key::PageUp));
    EXPECT_EQ(menu->contentOffset().y, 0);
    EXPECT_EQ(top(), menu_);

    host_->setScreenSize({1024, 768});
    host_->advance(1);
    EXPECT_FALSE(host_->pressKey(ui::Key::PageDown));
    EXPECT_FALSE(host_->pressKey(ui::Key::Space));
    EXPECT_EQ(menu->contentOffset().y, 0);
}

}  // namespace
}  // namespace app
