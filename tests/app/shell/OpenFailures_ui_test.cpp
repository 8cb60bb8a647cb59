// The alerts of things that could not be opened outside the program, at both orientations and
// both scales: a caller's answer after Back, the Tavrix website, a link of the integrators'
// page and the terms' e-mail, each with the reason xdg-open or xdg-email gives when no program
// is set up (status 3). Their buttons stay inside the screen; setting TAVRIX_SNAPSHOT_DIR
// keeps the pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "app/shell/IntegratorViewController.h"
#include "app/shell/TermsOfUseViewController.h"
#include "tests/app/shell/shell_fixture.h"

namespace app {
namespace {

class OpenFailureLook : public shell_testing::ShellFixture,
                        public ::testing::WithParamInterface<std::tuple<gfx::Size, float>> {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // xdg-email on PATH, so that the terms' e-mail button is on; the recorder starts it.
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        std::filesystem::create_directories(dir_.file("bin"));
        support::writeFile(dir_.file("bin/xdg-email"), "#!/bin/sh\nexit 3\n", 0755);
        ::setenv("PATH", (dir_.file("bin") + ":" + oldPath_).c_str(), 1);
        opened_.setOutcome(sys::LaunchOutcome::exited(3));
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        ShellFixture::TearDown();
    }
    std::string oldPath_;
};

TEST_P(OpenFailureLook, EachAlertSaysWhatWasNotOpenedAndStaysInside) {
    const auto [size, scale] = GetParam();
    settings_.set(base::settings::kProductWebPage, "https://tavrix.example.org/");
    launch(/*answered=*/false, size, scale);
    ASSERT_TRUE(host_->answerAlert(0));  // the name prompt; the terms sheet stays
    const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
    const std::string suffix = std::string(size.width > size.height ? "-landscape" : "-portrait") +
                               (scale == 2 ? "@2x" : "") + ".png";
    const gfx::Rect bounds = host_->window().bounds();
    // The alert in front: titled as expected, its button inside the screen, kept, closed.
    auto check = [&](const char* name, const char* title) {
        host_->runPending();
        const auto shown = alert();
        ASSERT_NE(shown, nullptr) << name;
        EXPECT_EQ(shown->title(), title);
        ASSERT_EQ(shown->numberOfButtons(), 1);
        const auto& button = *shown->buttonAtIndex(0);
        const gfx::Rect r = button.convertRectToView(button.bounds(), nullptr);
        EXPECT_TRUE(r.minX() >= bounds.minX() && r.minY() >= bounds.minY() &&
                    r.maxX() <= bounds.maxX() && r.maxY() <= bounds.maxY())
            << name;
        if (keep)
            host_->saveSnapshot(std::string(keep) + "/open-failure-" + name + suffix);
        ASSERT_TRUE(host_->answerAlert("Close"));
    };

    const auto sheet =
        std::dynamic_pointer_cast<TermsOfUseViewController>(menu_->modalViewController());
    ASSERT_NE(sheet, nullptr);
    tapCentre(*sheet->emailButton());
    check("mail", "E-mail Not Opened");
    tapCentre(*sheet->acceptButton());
    host_->advance(1);

    tapCentre(*menu_->button(MenuButtonId::Website));
    check("website", "Website Not Opened");

    ASSERT_TRUE(delegate_->applicationOpenURL(
        "tavrix://com.norvane.get/showQATestViewController?callback=x-viewer://r&requester=PACS"));
    host_->advance(1);
    back();
    check("answer", "Communication failed.");

    tapMenu(MenuButtonId::Integrator);
    const auto page = std::dynamic_pointer_cast<IntegratorViewController>(top());
    ASSERT_NE(page, nullptr);
    page->webView(*page->webview(), {"https://www.rfc-editor.org/rfc/rfc3986"},
                  ui::WebViewNavigationType::LinkClicked);
    check("link", "Link Not Opened");
}

INSTANTIATE_TEST_SUITE_P(BothWaysBothScales, OpenFailureLook,
                         ::testing::Combine(::testing::Values(gfx::Size{1024, 768},
                                                              gfx::Size{768, 1024}),
                                            ::testing::Values(1.0f, 2.0f)));

}  // namespace
}  // namespace app
