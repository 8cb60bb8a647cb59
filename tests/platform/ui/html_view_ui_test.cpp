// The help pages' web view on the headless host: a tapped link reaches the delegate as a
// link click before anything loads, relative links resolve next to the page, a drag and the
// mouse wheel scroll.
#include "platform/ui/html_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/host/headless.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

struct Asked {
    std::string url;
    WebViewNavigationType type;
    std::string shownWhenAsked;  // the view's page at that moment
};

class RecordingDelegate : public HtmlViewDelegate {
  public:
    bool webView(HtmlView& view, const URLRequest& request, WebViewNavigationType type) override {
        asked.push_back({request.url, type, view.currentURL()});
        return type != WebViewNavigationType::LinkClicked || allowLinks;
    }
    void webViewDidFinishLoad(HtmlView&) override { ++finished; }
    void webViewDidFailLoad(HtmlView&, const std::string&) override { ++failed; }
    std::vector<Asked> asked;
    bool allowLinks = false;
    int finished = 0;
    int failed = 0;
};

class PageController : public ViewController {
  public:
    void loadView() override {
        page = std::make_shared<HtmlView>(gfx::Rect{0, 0, 400, 300});
        setView(page);
    }
    std::shared_ptr<HtmlView> page;
};

class HtmlViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("html-view-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "sub dir");
        write("sub dir/page.html",
              "<h1>Title</h1><p><a href='https://example.com/help'>web link</a></p>"
              "<p><a href='other.html#part'>other page</a></p>" +
                  std::string(60, ' ') + longText());
        write("sub dir/other.html", "<p>The other page</p>");
        host_ = std::make_unique<host::Headless>(gfx::Size{400, 320}, 1);
        controller_ = std::make_shared<PageController>();
        host_->setRootViewController(controller_);
        host_->runPending();
        delegate_ = std::make_shared<RecordingDelegate>();
        page().setDelegate(delegate_);
        page().loadRequest({base::fileUrl(dir_ / "sub dir" / "page.html")});
        host_->runPending();
    }
    void TearDown() override {
        host_.reset();
        fs::remove_all(dir_);
    }
    static std::string longText() {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "<p>Paragraph " + std::to_string(i) + " of the page.</p>";
        return text;
    }
    void write(const std::string& name, const std::string& html) {
        std::ofstream(dir_ / name) << html;
    }
    HtmlView& page() { return *controller_->page; }
    // Window coordinates of the middle of the first area of a link.
    gfx::Point linkPoint(const std::string& href) {
        for (const auto& a : page().pageLayout()->linkAreas()) {
            if (a.href == href) {
                gfx::Point inView{a.rect.midX(), a.rect.midY() - page().contentOffset()};
                return page().convertPointToView(inView, nullptr);
            }
        }
        ADD_FAILURE() << "no link " << href;
        return {};
    }

    fs::path dir_;
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<PageController> controller_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(HtmlViewTest, ATappedLinkIsAskedAsALinkClickAndRefusalKeepsThePage) {
    std::string pageURL = page().currentURL();
    ASSERT_EQ(delegate_->asked.size(), 1u);
    EXPECT_EQ(delegate_->asked[0].type, WebViewNavigationType::Other);
    EXPECT_EQ(delegate_->finished, 1);
    EXPECT_NE(pageURL.find("sub%20dir/page.html"), std::string::npos);

    host_->tap(linkPoint("https://example.com/help"));
    ASSERT_EQ(delegate_->asked.size(), 2u);
    EXPECT_EQ(delegate_->asked[1].url, "https://example.com/help");
    EXPECT_EQ(delegate_->asked[1].type, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(page().currentURL(), pageURL);

    // Relative links resolve next to the page, and refusing keeps the page.
    host_->tap(linkPoint("other.html#part"));
    ASSERT_EQ(delegate_->asked.size(), 3u);
    EXPECT_EQ(delegate_->asked[2].url, base::fileUrl(dir_ / "sub dir" / "other.html") + "#part");
    EXPECT_EQ(page().currentURL(), pageURL);

    // Allowed, a page of ours loads in place (asked once, not twice).
    delegate_->allowLinks = true;
    host_->tap(linkPoint("other.html#part"));
    EXPECT_EQ(delegate_->asked.size(), 4u);
    EXPECT_EQ(page().currentURL(), delegate_->asked[3].url);
    EXPECT_EQ(page().pageLayout()->document().blocks.at(0).text(), "The other page");
    EXPECT_EQ(delegate_->finished, 2);
}

TEST_F(HtmlViewTest, TapsOutsideLinksAndDragsAskNothing) {
    host_->tap(page().convertPointToView({200, 5}, nullptr));
    float before = page().contentOffset();
    gfx::Point link = linkPoint("https://example.com/help");
    host_->drag(link, {link.x, link.y - 120});  // starts on a link, but scrolls
    EXPECT_EQ(delegate_->asked.size(), 1u);
    EXPECT_NEAR(page().contentOffset(), before + 120, 1);
    host_->drag({200, 100}, {200, 5000});
    EXPECT_EQ(page().contentOffset(), 0);
    host_->drag({200, 300}, {200, -20000});
    EXPECT_NEAR(page().contentOffset(), page().contentHeight() - page().bounds().height(), 0.5);
}

TEST_F(HtmlViewTest, TheWheelScrollsThePageWithinItsEndsAndShowsTheIndicator) {
    const gfx::Point over = page().convertPointToView({200, 150}, nullptr);
    const float end = page().contentHeight() - page().bounds().height();
    ASSERT_GT(end, 200);
    struct Step {
        float dy;      // the wheel's step (negative shows what lies below)
        float offset;  // the page's offset after it
        bool taken;    // whether the page moved, so no view behind it gets the step
    };
    const Step steps[] = {{-120, 120, true}, {-30, 150, true},     {50, 100, true},  {500, 0, true},
                          {10, 0, false},    {-100000, end, true}, {-10, end, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.dy);
        EXPECT_EQ(host_->window().scrollWheel(over, {0, step.dy}), step.taken);
        host_->runPending();
        EXPECT_NEAR(page().contentOffset(), step.offset, 0.5);
    }
    EXPECT_TRUE(page().isShowingScrollIndicator());
    EXPECT_EQ(delegate_->asked.size(), 1u) << "a wheel step asks nothing";
}

TEST_F(HtmlViewTest, FlashedIndicatorShowsForAMomentAndMissingPagesFail) {
    host_->runPending();
    page().flashScrollIndicators();
    EXPECT_TRUE(page().isShowingScrollIndicator());
    host_->runPending();
    gfx::Point bar = page().convertPointToView({page().bounds().width() - 3.5f, 10}, nullptr);
    EXPECT_LT(host_->snapshot().pixel(static_cast<int>(bar.x), static_cast<int>(bar.y)).r, 200);
    host_->advance(1.5);
    EXPECT_FALSE(page().isShowingScrollIndicator());
    EXPECT_EQ(host_->snapshot().pixel(static_cast<int>(bar.x), static_cast<int>(bar.y)).r, 255);

    std::string shown = page().currentURL();
    page().loadRequest({base::fileUrl(dir_ / "missing.html")});
    page().loadRequest({"https://example.com/"});
    EXPECT_EQ(delegate_->failed, 2);
    EXPECT_EQ(page().currentURL(), shown);
}

TEST(HtmlViewUrls, FileUrlsBecomePathsAndOthersDoNot) {
    EXPECT_EQ(HtmlView::pathFromFileURL("file:///a/b%20c/d.html#x"), fs::path("/a/b c/d.html"));
    EXPECT_EQ(HtmlView::pathFromFileURL("file://localhost/a/../b.html"), fs::path("/b.html"));
    EXPECT_FALSE(HtmlView::pathFromFileURL("https://example.com/a").has_value());
    EXPECT_FALSE(HtmlView::pathFromFileURL("file://").has_value());
    EXPECT_FALSE(HtmlView::pathFromFileURL("file:///a%2").has_value());
    EXPECT_FALSE(HtmlView::pathFromFileURL("file:///a%00b").has_value());
}

}  // namespace
}  // namespace ui
