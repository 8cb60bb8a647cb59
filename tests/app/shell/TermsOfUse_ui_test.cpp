// The terms sheet's "Send by E-mail": a stand-in xdg-email on PATH receives exactly the
// subject and the bundle's PDF as its arguments, with no shell between; without xdg-email on
// PATH the button is disabled and a tap starts nothing. And Accept, and the keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/TermsOfUseViewController.h"
#include "platform/base/bundle.h"
#include "platform/system/mail_composer.h"
#include "service/defaults/DefaultsKeys.h"
#include "tests/app/shell/shell_fixture.h"

namespace app {
namespace {

namespace fs = std::filesystem;

class TermsOfUse : public shell_testing::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        fs::create_directories(bin_);
        fs::create_directories(dir_.file("empty"));
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        ShellFixture::TearDown();
    }
    // A stand-in xdg-email first on PATH: it writes each argument on a line of its own, then
    // a mark that it finished.
    void installStandIn() {
        support::writeFile(
            bin_ + "/xdg-email",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
            "touch \"$0.done\"\n",
            0755);
        ::setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    }
    std::shared_ptr<TermsOfUseViewController> showSheet() {
        launch(/*answered=*/false);
        host_->answerAlert(0);  // the name prompt
        auto sheet =
            std::dynamic_pointer_cast<TermsOfUseViewController>(menu_->modalViewController());
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
    bool waitForStandIn() {
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(bin_ + "/xdg-email.done"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string bin_ = dir_.file("bin");
    std::string oldPath_;
};

TEST_F(TermsOfUse, SendByEmailHandsTheSubjectAndThePdfToXdgEmail) {
    installStandIn();
    sys::UrlOpener::setLauncher({});  // the real launcher for this test, not the recorder
    const auto sheet = showSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->emailButton()->isEnabled());
    tapCentre(*sheet->emailButton());
    ASSERT_TRUE(waitForStandIn());
    const auto pdf = base::Bundle::main().pathForResource("Tavrix Mobile EULA", "pdf");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(support::readFile(bin_ + "/xdg-email.args"),
              "--subject\nTavrix Mobile - EULA\n--attach\n" + fs::absolute(*pdf).string() + "\n");
    EXPECT_EQ(fs::path(*pdf).filename(), "Tavrix Mobile EULA.pdf");
    EXPECT_EQ(support::readFile(pdf->string()).rfind("%PDF-", 0), 0u);
    // The sheet stays until the terms are accepted.
    EXPECT_EQ(menu_->modalViewController(), sheet);
}

// Where xdg-email is found but no mail program takes the message, an alert says so and
// where the licence file is, and the sheet stays for the answer.
TEST_F(TermsOfUse, AMailProgramThatFailsIsToldWithWhereTheLicenceIs) {
    installStandIn();
    opened_.setSucceeds(false);
    const auto sheet = showSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->emailButton()->isEnabled());
    tapCentre(*sheet->emailButton());
    host_->runPending();
    ASSERT_EQ(opened_.launches().size(), 1u);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "E-mail Not Opened");
    const auto pdf = base::Bundle::main().pathForResource("Tavrix Mobile EULA", "pdf");
    ASSERT_TRUE(pdf);
    const std::string& message = alert()->message();
    EXPECT_NE(message.find("e-mail"), std::string::npos) << message;
    EXPECT_NE(message.find(fs::absolute(*pdf).string()), std::string::npos) << message;
    ASSERT_TRUE(host_->answerAlert("Close"));
    EXPECT_EQ(menu_->modalViewController(), sheet);
}

TEST_F(TermsOfUse, WithoutXdgEmailTheButtonIsOffAndStartsNothing) {
    ::setenv("PATH", dir_.file("empty").c_str(), 1);
    ASSERT_FALSE(sys::MailComposer::canSendMail());
    const auto sheet = showSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->emailButton()->isEnabled());
    tapCentre(*sheet->emailButton());
    sheet->sendAsEmail();
    EXPECT_TRUE(opened_.launches().empty());
}

TEST_F(TermsOfUse, AcceptStoresItAndTakesTheSheetAway) {
    const auto sheet = showSheet();
    ASSERT_NE(sheet, nullptr);
    tapCentre(*sheet->acceptButton());
    host_->advance(1);
    EXPECT_TRUE(service_->defaults().boolValue(service::defaults::kAccepted));
    EXPECT_EQ(menu_->modalViewController(), nullptr);
    EXPECT_TRUE(opened_.launches().empty());
}

// The keyboard on the sheet: the scroll keys scroll the terms; Escape does not take them away
// (they are answered with Accept), nor does it scroll the menu behind them.
TEST_F(TermsOfUse, TheScrollKeysScrollTheTermsAndEscapeLeavesThemToBeAnswered) {
    const auto sheet = showSheet();
    ASSERT_NE(sheet, nullptr);
    const auto& terms = *sheet->webView();
    for (ui::Key key : {ui::Key::PageDown, ui::Key::Down})
        EXPECT_TRUE(host_->pressKey(key));
    EXPECT_NEAR(terms.contentOffset(), terms.bounds().height(), 0.5);
    EXPECT_FALSE(host_->pressKey(ui::Key::Escape));
    host_->advance(1);
    EXPECT_EQ(menu_->modalViewController(), sheet);
    EXPECT_TRUE(host_->pressKey(ui::Key::PageUp));
    EXPECT_NEAR(terms.contentOffset(), ui::kScrollLine, 0.5);
}

}  // namespace
}  // namespace app
