// The help page and the logo on the headless host: the information button opens the page as
// a sheet, tapped links go to the system browser only, Close and Escape hide the page, the
// scroll keys scroll it, and the logo stands outermost in the bar.
#include "service/screens/HelpViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/base/bundle.h"
#include "platform/host/headless.h"
#include "platform/system/url_opener.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/qatest/QATestViewController.h"
#include "service/screens/Utilities.h"
#include "service/store/NorvaneQAService.h"
#include "tests/service/service_environment.h"

namespace {

// Gives an empty string when the bundle has no such page; the missing-page case relies on this.
std::string pageURL(const char* name) {
    return base::Bundle::main().urlForResource(name, "html").value_or("");
}

// Passing nullptr as the target view converts the view's centre into window points, which is what
// the host's tap expects.
gfx::Point centreInWindow(const ui::View& view) {
    return view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr);
}

class HelpPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A 1024 × 768 headless window at scale 1 holds a navigation stack whose root is the owner
        // screen, so the owner has a navigation bar for the information button.
        host_ = std::make_unique<host::Headless>(gfx::Size{1024, 768}, 1);
        owner_ = std::make_shared<ui::ViewController>();
        owner_->setTitle("Owner");
        navigation_ = ui::NavigationController::create(owner_);
        host_->setRootViewController(navigation_);
        // The help controller is made before the first layout pass and is not presented; the first
        // test shows it has already put its information button on the owner's navigation item
        // while its own view is still unloaded.
        help_ = HelpViewController::initWithURL(pageURL("MainHelp"), owner_);
        host_->runPending();
    }
    // Resetting the host here destroys it before the controllers; by member order alone it would
    // be destroyed last.
    void TearDown() override { host_.reset(); }

    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<ui::ViewController> owner_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<HelpViewController> help_;
};

TEST_F(HelpPageTest, TheInformationButtonOpensThePageAsAFormSheet) {
    ASSERT_NE(help_->infoButton(), nullptr);
    EXPECT_EQ(help_->infoButton()->buttonType(), ui::ButtonType::InfoDark);
    ASSERT_EQ(owner_->navigationItem().rightBarButtonItems().size(), 1u);
    EXPECT_EQ(owner_->navigationItem().rightBarButtonItem()->customView(), help_->infoButton());
    EXPECT_EQ(help_->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(help_->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    // The page's view is loaded only when it is first presented, not when the controller is made.
    EXPECT_FALSE(help_->isViewLoaded());

    host_->tap(centreInWindow(*help_->infoButton()));
    // Advancing one second lets the flip transition finish before the presented controller is
    // checked.
    host_->advance(1);
    EXPECT_EQ(owner_->modalViewController(), help_);
    ASSERT_NE(help_->webView(), nullptr);
    EXPECT_FALSE(help_->webView()->showsHorizontalScrollIndicator());
    EXPECT_EQ(help_->webView()->currentURL(), pageURL("MainHelp"));
    ASSERT_NE(help_->webView()->pageLayout(), nullptr);
    EXPECT_EQ(help_->webView()->pageLayout()->document().title, "Tavrix Mobile");
    EXPECT_TRUE(help_->webView()->window() != nullptr);
    EXPECT_TRUE(help_->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    EXPECT_TRUE(
        help_->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeRight));
    // Writes the presented sheet to the temp directory; nothing here reads it back.
    host_->saveSnapshot((std::filesystem::temp_directory_path() / "help-page.png").string());
}

TEST_F(HelpPageTest, TappedLinksOpenInTheBrowserAndThePageStays) {
    sys::UrlOpenRecorder recorder;
    help_->openHelpPage();
    host_->advance(1);
    auto& web = *help_->webView();
    auto areas = web.pageLayout()->linkAreas();
    ASSERT_FALSE(areas.empty());
    // Scrolls so the last link sits 100 points below the top of the visible area, which keeps it
    // on screen however long the page is.
    web.setContentOffset(areas.back().rect.minY() - 100);
    host_->runPending();
    // Link areas are in content coordinates, so the offset is taken off the y value: a link
    // centred at y 1210 with offset 1100 lies 110 points down the web view.
    gfx::Point link = web.convertPointToView(
        {areas.back().rect.midX(), areas.back().rect.midY() - web.contentOffset()}, nullptr);
    host_->tap(link);
    EXPECT_EQ(recorder.urls(), (std::vector<std::string>{areas.back().href}));
    EXPECT_EQ(web.currentURL(), pageURL("MainHelp"));
    EXPECT_EQ(owner_->modalViewController(), help_);

    // A link that is not a web or mail link is refused and opens nothing.
    ui::URLRequest file{"file:///etc/passwd"};
    // Only a clicked link is turned away; Other and Reload navigations may load in place, and the
    // recorder still holds one URL, so none of the three reached the opener.
    EXPECT_FALSE(help_->webView(web, file, ui::WebViewNavigationType::LinkClicked));
    EXPECT_TRUE(help_->webView(web, file, ui::WebViewNavigationType::Other));
    EXPECT_TRUE(help_->webView(web, file, ui::WebViewNavigationType::Reload));
    EXPECT_EQ(recorder.urls().size(), 1u);
}

// A link no program opens is told over the page, named by its host; the page stays.
TEST_F(HelpPageTest, ALinkThatCannotBeOpenedIsToldAndThePageStays) {
    sys::UrlOpenRecorder recorder;
    // The recorder reports every open as failed, which makes the controller show an alert instead.
    recorder.setSucceeds(false);
    help_->openHelpPage();
    host_->advance(1);
    auto& web = *help_->webView();
    ui::URLRequest link{"https://www.dicomstandard.org/current?from=help"};
    EXPECT_FALSE(help_->webView(web, link, ui::WebViewNavigationType::LinkClicked));
    host_->runPending();
    const auto alert = host_->window().topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Link Not Opened");
    // rfind with position 0 matches only at the start, so this is a starts-with check on the
    // message.
    EXPECT_EQ(alert->message().rfind("The link to www.dicomstandard.org could not be opened: ", 0),
              0u)
        << alert->message();
    // Only the link's host is named; its query string stays out of the message.
    EXPECT_EQ(alert->message().find("from=help"), std::string::npos) << alert->message();
    // Dismisses the alert by its button title and fails if no such button exists.
    ASSERT_TRUE(host_->answerAlert("Close"));
    EXPECT_EQ(recorder.urls(), std::vector<std::string>{link.url});
    EXPECT_EQ(web.currentURL(), pageURL("MainHelp"));
    EXPECT_EQ(owner_->modalViewController(), help_);
}

TEST_F(HelpPageTest, CloseHidesThePage) {
    help_->openHelpPage();
    host_->advance(1);
    ASSERT_EQ(owner_->modalViewController(), help_);
    // The Close button is in the page's top bar.
    std::shared_ptr<ui::Button> close;
    // A std::function is used so the lambda can call itself; the search is depth-first and the
    // last matching button found wins.
    std::function<void(const std::shared_ptr<ui::View>&)> find = [&](const auto& v) {
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->currentTitle() == "Close") {
            close = b;
        }
        for (const auto& s : v->subviews())
            find(s);
    };
    find(help_->view());
    ASSERT_NE(close, nullptr);
    host_->tap(centreInWindow(*close));
    host_->advance(1);
    EXPECT_EQ(owner_->modalViewController(), nullptr);
    // A web view with no window has been taken off screen along with the sheet.
    EXPECT_EQ(help_->webView()->window(), nullptr);
}

// The keyboard on the page: the scroll keys scroll it, and Escape closes it as Close does
// (as it takes an alert away), the screen behind staying as it was.
TEST_F(HelpPageTest, TheScrollKeysScrollThePageAndEscapeClosesIt) {
    // With nothing presented, Escape is left unhandled and pressKey returns false.
    EXPECT_FALSE(host_->pressKey(ui::Key::Escape)) << "nothing in front goes away on Escape";
    help_->openHelpPage();
    host_->advance(1);
    ASSERT_EQ(owner_->modalViewController(), help_);
    auto& web = *help_->webView();
    // If the content fitted the view, every scroll would clamp to zero and the offset check below
    // would prove nothing.
    ASSERT_GT(web.contentHeight(), web.bounds().height()) << "the page scrolls";
    for (ui::Key key : {ui::Key::PageDown, ui::Key::Space, ui::Key::Down})
        EXPECT_TRUE(host_->pressKey(key));
    // PageDown and Space each move a page less one line, and Down moves one line, capped at the
    // bottom: a 500-point view with a 40-point line gives 2 × 460 + 40 = 960 unless the content
    // ends sooner.
    EXPECT_NEAR(web.contentOffset(),
                std::min(2 * (web.bounds().height() - ui::kScrollLine) + ui::kScrollLine,
                         web.contentHeight() - web.bounds().height()),
                0.5);
    EXPECT_TRUE(host_->pressKey(ui::Key::Escape));
    host_->advance(1);
    EXPECT_EQ(owner_->modalViewController(), nullptr);
    EXPECT_EQ(help_->webView()->window(), nullptr);
    // A second Escape finds nothing left to close.
    EXPECT_FALSE(host_->pressKey(ui::Key::Escape)) << "closed once";
    EXPECT_EQ(navigation_->topViewController(), owner_);
}

TEST_F(HelpPageTest, WithoutAnOwnerOrAfterUnloadingNothingOpens) {
    // With no owner there is nowhere to put a button, and openHelpPage does nothing.
    auto lonely = HelpViewController::initWithURL(pageURL("MainHelp"), nullptr);
    EXPECT_EQ(lonely->infoButton(), nullptr);
    lonely->openHelpPage();
    EXPECT_FALSE(lonely->isViewLoaded());

    // The owner goes away: the page does not keep it, and the button then does nothing.
    auto other = std::make_shared<ui::ViewController>();
    auto page = HelpViewController::initWithURL(pageURL("QATestHelp"), other);
    std::weak_ptr<ui::ViewController> weak = other;
    // The weak pointer expiring here shows the help controller holds its owner only weakly.
    other.reset();
    EXPECT_TRUE(weak.expired());
    page->openHelpPage();
    EXPECT_EQ(page->owner(), nullptr);

    // A missing page gives a page without an address and an empty web view.
    auto missing = HelpViewController::initWithURL(pageURL("NoSuchHelp"), owner_);
    // An empty URL from pageURL becomes an empty helpPageURL, yet loading the view still creates a
    // web view with no layout.
    EXPECT_EQ(missing->helpPageURL(), "");
    missing->view();
    EXPECT_EQ(missing->webView()->pageLayout(), nullptr);

    // Under memory pressure the page lets go of its view, address and owner.
    help_->view();
    // The memory warning drops the web view and the address, so the later openHelpPage presents
    // nothing on the owner.
    help_->didReceiveMemoryWarning();
    EXPECT_EQ(help_->webView(), nullptr);
    EXPECT_EQ(help_->helpPageURL(), "");
    help_->openHelpPage();
    EXPECT_EQ(owner_->modalViewController(), nullptr);
}

TEST_F(HelpPageTest, TheLogoStandsOutermostBesideTheInformationButton) {
    // The logo is added after the information button yet lands at index 0: the first right item is
    // the outermost, as the frame check below confirms by comparing x positions.
    Utilities::addNorvaneLogoTo(*owner_);
    const auto& items = owner_->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    auto logo = std::dynamic_pointer_cast<ui::ImageView>(items[0]->customView());
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(logo->image(), nullptr);
    EXPECT_EQ(logo->image()->size().height, 35);
    EXPECT_EQ(items[1]->customView(), help_->infoButton());
    host_->runPending();
    auto views = navigation_->navigationBar()->rightItemViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_GT(views[0]->frame().minX(), views[1]->frame().minX());

    auto bare = std::make_shared<ui::ViewController>();
    Utilities::addNorvaneLogoTo(*bare);
    // A screen without a help page gets only the logo.
    EXPECT_EQ(bare->navigationItem().rightBarButtonItems().size(), 1u);
}

TEST_F(HelpPageTest, AMissingLogoGivesAnEmptyItem) {
    std::string kept = ui::Image::resourceDirectory();
    // Image loading fails while resources point at a missing directory. The directory is restored
    // before any ASSERT, because a failing ASSERT returns early and would leave it changed for
    // later tests.
    ui::Image::setResourceDirectory((std::filesystem::temp_directory_path() / "no-such").string());
    auto screen = std::make_shared<ui::ViewController>();
    Utilities::addNorvaneLogoTo(*screen);
    ui::Image::setResourceDirectory(kept);
    ASSERT_EQ(screen->navigationItem().rightBarButtonItems().size(), 1u);
    auto logo = std::dynamic_pointer_cast<ui::ImageView>(
        screen->navigationItem().rightBarButtonItem()->customView());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->image(), nullptr);
}

// Every screen the service hands out carries the logo outermost and, inside it, the information
// button that opens that screen's own page.
TEST(ServiceScreens, EachCarriesTheLogoAndOpensItsOwnHelpPage) {
    struct Screen {
        const char* page;
        std::function<std::shared_ptr<ui::ViewController>(service::NorvaneQAService&)> make;
        std::function<std::shared_ptr<HelpViewController>(ui::ViewController&)> help;
    };
    using service::CalibrationViewController;
    using service::QATestViewController;
    // Each entry makes its screen from the service with index 0 and gets its help controller by
    // casting to the concrete screen type, which holds only because make returns that type.
    const Screen screens[] = {
        {"CalibrationHelp.html", [](auto& s) { return s.calibrationViewController(0); },
         [](auto& c) { return static_cast<CalibrationViewController&>(c).helpViewController(); }},
        {"QATestHelp.html", [](auto& s) { return s.qaTestViewController(0); },
         [](auto& c) { return static_cast<QATestViewController&>(c).helpViewController(); }},
    };
    // One harness serves both screens, while each screen gets a fresh host in the loop.
    testing_support::ServiceHarness harness;
    for (const Screen& screen : screens) {
        // Labels every failure inside this loop pass with the page it concerns.
        SCOPED_TRACE(screen.page);
        host::Headless host({1024, 768}, 1);
        auto controller = screen.make(harness.service());
        host.setRootViewController(controller);
        host.runPending();
        const auto& items = controller->navigationItem().rightBarButtonItems();
        ASSERT_EQ(items.size(), 2u);  // the logo outermost, then the information button
        EXPECT_NE(std::dynamic_pointer_cast<ui::ImageView>(items[0]->customView()), nullptr);
        const auto help = screen.help(*controller);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(items[1]->customView(), help->infoButton());
        help->openHelpPage();
        host.advance(1);
        EXPECT_EQ(controller->modalViewController(), help);
        ASSERT_NE(help->webView(), nullptr);
        // currentURL is a full bundle URL, so only the file name is searched for within it.
        EXPECT_NE(help->webView()->currentURL().find(screen.page), std::string::npos);
    }
}

// The QA test's page calls the methods what the screen's guides call them.
TEST(HelpPages, TheQATestPageNamesTheMethodsAsTheScreenDoes) {
    // The page is loaded straight into an HTML view, with no controller or host involved.
    auto view = std::make_shared<ui::HtmlView>(gfx::Rect{0, 0, 540, 576});
    view->loadRequest({pageURL("QATestHelp")});
    ASSERT_NE(view->pageLayout(), nullptr);
    std::vector<std::string> headings;
    for (const auto& block : view->pageLayout()->document().blocks) {
        if (block.kind == ui::html::BlockKind::Heading)
            headings.push_back(block.text());
    }
    for (const char* method :
         {"Method 1: tap the named pattern", "Method 2: press the shape's button"}) {
        EXPECT_NE(std::find(headings.begin(), headings.end(), method), headings.end()) << method;
    }
}

TEST(HelpPages, EveryPageHasATitleHeadingsAndOnlyOpenableLinks) {
    for (const char* name : {"MainHelp", "SettingsHelp", "ViewerHelp", "CalibrationHelp",
                             "QATestHelp", "OverviewHelp"}) {
        // The path is checked first so that a missing file fails with its name, before the URL is
        // dereferenced below.
        auto path = base::Bundle::main().pathForResource(name, "html");
        ASSERT_TRUE(path.has_value()) << name;
        auto url = base::Bundle::main().urlForResource(name, "html");
        auto view = std::make_shared<ui::HtmlView>(gfx::Rect{0, 0, 540, 576});
        view->loadRequest({*url});
        ASSERT_NE(view->pageLayout(), nullptr) << name;
        const auto& doc = view->pageLayout()->document();
        EXPECT_FALSE(doc.title.empty()) << name;
        ASSERT_FALSE(doc.blocks.empty()) << name;
        EXPECT_EQ(doc.blocks[0].kind, ui::html::BlockKind::Heading) << name;
        for (const auto& area : view->pageLayout()->linkAreas()) {
            // Relative hrefs are resolved against the page before being checked, so a link to
            // another bundled page is judged by its full URL.
            EXPECT_TRUE(sys::isOpenableURL(view->resolve(area.href))) << name << " " << area.href;
        }
    }
}

}  // namespace
