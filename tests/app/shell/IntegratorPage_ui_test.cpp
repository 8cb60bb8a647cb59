// The page for integrators in both orientations at both scales: every line of it, the two
// example requests too, stays inside the screen's width, and the requests stay whole in the
// page's text and in what is copied from it. Setting TAVRIX_SNAPSHOT_DIR keeps the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "app/shell/IntegratorViewController.h"
#include "platform/system/clipboard.h"
#include "tests/app/shell/shell_fixture.h"

namespace app {
namespace {

// Each test runs once for each pair of window size and scale that BothWaysBothScales makes, and
// reads the pair back with GetParam().
class IntegratorPage : public shell_testing::ShellFixture,
                       public ::testing::WithParamInterface<std::tuple<gfx::Size, float>> {};

TEST_P(IntegratorPage, EveryLineStaysInsideTheScreenAndTheRequestsStayWhole) {
    const auto [size, scale] = GetParam();
    launch(true, size, scale);
    tapMenu(MenuButtonId::Integrator);
    const auto page = std::dynamic_pointer_cast<IntegratorViewController>(top());
    ASSERT_NE(page, nullptr);
    const auto& web = *page->webview();
    ASSERT_NE(web.pageLayout(), nullptr);
    const auto& blocks = web.pageLayout()->document().blocks;
    int requests = 0;
    for (const auto& block : blocks) {
        if (block.kind == ui::html::BlockKind::Preformatted &&
            block.text().starts_with("tavrix://")) {
            EXPECT_EQ(block.text(),
                      "tavrix://com.norvane.get/showCalibrationViewController?callback="
                      "x-myapp://result&requester=MyApp\n"
                      "tavrix://com.norvane.get/showQATestViewController?callback="
                      "x-myapp://result&requester=MyApp");
            ++requests;
        }
    }
    EXPECT_EQ(requests, 1);

    // Down the whole page, a screenful at a time: no text in the right margin, nor past it.
    const gfx::Rect shown = web.convertRectToView(web.bounds(), nullptr);
    // Names the pictures after the case, for example "768x1024@2" for the portrait window at scale
    // 2.
    const std::string name = std::to_string(int(size.width)) + "x" +
                             std::to_string(int(size.height)) + "@" + std::to_string(int(scale));
    // Scrolls a screenful at a time. With a shown height of 700 and content 2000 high, the offsets
    // are 0, 700 and then 1300: the last step is clamped so the final screen ends at the content's
    // bottom. Content shorter than the view stops after the first screen.
    float offset = 0;
    for (int screen = 0;; ++screen) {
        page->webview()->setContentOffset(offset);
        host_->runPending();
        const gfx::Image& frame = host_->snapshot();
        if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
            host_->saveSnapshot(std::string(dir) + "/integrator-" + name + "-" +
                                std::to_string(screen) + ".png");
        }
        int ink = 0;
        // Scans the rightmost 16 points of the page's frame in pixels, that is points times scale.
        // At scale 2 with the frame's right edge at 1024, x runs from 2016 to 2047. Any pixel
        // whose red is below 160 counts as ink.
        for (int y = int(shown.minY() * scale); y < int(shown.maxY() * scale); ++y) {
            for (int x = int((shown.maxX() - 16) * scale); x < int(shown.maxX() * scale); ++x) {
                if (frame.pixel(x, y).r < 160)
                    ++ink;
            }
        }
        EXPECT_EQ(ink, 0) << "at offset " << offset;
        if (offset + shown.height() >= web.contentHeight())
            break;
        offset = std::min(offset + shown.height(), web.contentHeight() - shown.height());
    }
}

TEST_P(IntegratorPage, TheRequestsAreCopiedWholeBySelectingAllOrByADragAcrossOne) {
    const auto [size, scale] = GetParam();
    launch(true, size, scale);
    tapMenu(MenuButtonId::Integrator);
    const auto page = std::dynamic_pointer_cast<IntegratorViewController>(top());
    ASSERT_NE(page, nullptr);
    auto& web = *page->webview();
    ASSERT_NE(web.pageLayout(), nullptr);
    const std::string calibration =
        "tavrix://com.norvane.get/showCalibrationViewController?callback="
        "x-myapp://result&requester=MyApp";
    const std::string test =
        "tavrix://com.norvane.get/showQATestViewController?callback="
        "x-myapp://result&requester=MyApp";
    const auto& blocks = web.pageLayout()->document().blocks;
    std::size_t requests = 0;
    while (requests < blocks.size() && !blocks[requests].text().starts_with("tavrix://"))
        ++requests;
    ASSERT_LT(requests, blocks.size());
    // Narrower than 1024 points, the requests cannot fit as two lines, so their block must be laid
    // out on more than two lines.
    if (size.width < 1024) {
        ASSERT_GT(web.pageLayout()->lines(requests).size(), 2u) << "the requests are broken";
    }

    // Ctrl+A, Ctrl+C: both requests whole, one a line, without the marks of their breaks.
    EXPECT_TRUE(host_->pressKey(ui::Key::SelectAll));
    EXPECT_TRUE(host_->pressKey(ui::Key::Copy));
    const std::string copied = sys::Clipboard::text(sys::Pasteboard::Clipboard);
    // Selecting all and copying must give each request on its own line, without U+2028 line
    // separators. The primary selection must hold the same text as the clipboard.
    EXPECT_NE(copied.find("\n" + calibration + "\n" + test + "\n"), std::string::npos) << copied;
    EXPECT_TRUE(copied.starts_with("Tavrix for your application\n\nAnother program")) << copied;
    EXPECT_EQ(copied.find("\u2028"), std::string::npos);
    EXPECT_EQ(sys::Clipboard::text(sys::Pasteboard::PrimarySelection), copied);

    // A drag from the first letter of the first request to past its last copies it alone.
    const auto pointOf = [&](std::size_t offset, float dx) {
        const auto r = web.pageLayout()->rangeRects({{requests, offset}, {requests, offset + 1}});
        EXPECT_EQ(r.size(), 1u);
        return web.convertPointToView({r[0].midX() + dx, r[0].midY() - web.contentOffset()},
                                      nullptr);
    };
    // Starts 2 points left of the first letter's middle and ends 5 points right of the last
    // letter's middle, so that both end letters are taken whole.
    host_->drag(pointOf(0, -2), pointOf(calibration.size() - 1, 5));
    if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
        host_->saveSnapshot(
            std::string(dir) + "/integrator-selected-" + std::to_string(int(size.width)) + "x" +
            std::to_string(int(size.height)) + "@" + std::to_string(int(scale)) + ".png");
    }
    EXPECT_TRUE(host_->pressKey(ui::Key::Copy));
    EXPECT_EQ(sys::Clipboard::text(sys::Pasteboard::Clipboard), calibration);
}

// Builds names such as "768x1024_scale2", because test names may hold only letters, digits and
// underscores.
std::string caseName(const ::testing::TestParamInfo<std::tuple<gfx::Size, float>>& info) {
    const gfx::Size size = std::get<0>(info.param);
    return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) + "_scale" +
           std::to_string(int(std::get<1>(info.param)));
}

// Makes four cases, each of the two orientations at scales 1 and 2.
INSTANTIATE_TEST_SUITE_P(BothWaysBothScales, IntegratorPage,
                         ::testing::Combine(::testing::Values(gfx::Size{1024, 768},
                                                              gfx::Size{768, 1024}),
                                            ::testing::Values(1.0f, 2.0f)),
                         caseName);

}  // namespace
}  // namespace app
