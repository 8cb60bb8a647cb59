// The help pages' web view on the headless host: a tapped link reaches the delegate as a
// link click before anything loads, relative links resolve next to the page, a finger's drag
// and the mouse wheel scroll, and so do the scroll keys of the page in front; the mouse selects
// (a drag, a double click), Ctrl+A selects the page in front and Ctrl+C copies, or tells why the
// desktop did not take the copy.
#include "platform/ui/html_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/host/headless.h"
#include "platform/system/clipboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/text_field.h"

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
    // The block whose text begins with `start`.
    std::size_t block(const std::string& start) {
        const auto& blocks = page().pageLayout()->document().blocks;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].text().starts_with(start))
                return i;
        }
        ADD_FAILURE() << "no block " << start;
        return 0;
    }
    // Window coordinates of the middle of a character of a block, as the page stands.
    gfx::Point charPoint(std::size_t b, std::size_t offset) {
        const auto rects = page().pageLayout()->rangeRects({{b, offset}, {b, offset + 1}});
        if (rects.empty()) {
            ADD_FAILURE() << "no character " << offset << " in block " << b;
            return {};
        }
        const gfx::Point inView{rects[0].midX(), rects[0].midY() - page().contentOffset()};
        return page().convertPointToView(inView, nullptr);
    }
    static std::string copied() { return sys::Clipboard::text(sys::Pasteboard::Clipboard); }
    static std::string primary() { return sys::Clipboard::text(sys::Pasteboard::PrimarySelection); }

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
    constexpr int kFinger = 1;
    host_->tap(page().convertPointToView({200, 5}, nullptr));
    float before = page().contentOffset();
    gfx::Point link = linkPoint("https://example.com/help");
    // The mouse dragged from a link selects, and neither follows it nor scrolls.
    host_->drag(link, {link.x, link.y + 60});
    EXPECT_EQ(delegate_->asked.size(), 1u);
    EXPECT_EQ(page().contentOffset(), before);
    EXPECT_FALSE(page().selection().empty());
    // A finger scrolls, from a link too.
    host_->drag(link, {link.x, link.y - 120}, 10, kFinger);
    EXPECT_EQ(delegate_->asked.size(), 1u);
    EXPECT_NEAR(page().contentOffset(), before + 120, 1);
    host_->drag({200, 100}, {200, 5000}, 10, kFinger);
    EXPECT_EQ(page().contentOffset(), 0);
    host_->drag({200, 300}, {200, -20000}, 10, kFinger);
    EXPECT_NEAR(page().contentOffset(), page().contentHeight() - page().bounds().height(), 0.5);
}

TEST_F(HtmlViewTest, AMouseDragSelectsWhatItCrossesAndCtrlCCopiesIt) {
    const std::size_t one = block("Paragraph 1 "), two = block("Paragraph 2 ");
    const std::string twoText = "Paragraph 2 of the page.";
    const gfx::Point from = charPoint(one, 0);
    const gfx::Point to = charPoint(two, twoText.size() - 1) + gfx::Point{4, 0};
    const gfx::Image before = host_->snapshot();

    host_->touchDown({from.x - 3, from.y});
    host_->touchMove({(from.x + to.x) / 2, (from.y + to.y) / 2});
    host_->touchMove(to);
    EXPECT_EQ(page().selectedText(), "Paragraph 1 of the page.\n\n" + twoText);
    EXPECT_EQ(primary(), "") << "the primary selection is taken when the drag ends";
    host_->touchUp(to);
    EXPECT_EQ(page().contentOffset(), 0) << "the mouse selects, it does not scroll";
    EXPECT_EQ(primary(), page().selectedText());
    EXPECT_EQ(copied(), "") << "nothing is copied before Ctrl+C";
    EXPECT_EQ(delegate_->asked.size(), 1u);

    // The selection is shown: the page behind the letters turns light blue.
    const gfx::Image& after = host_->snapshot();
    const gfx::Point space = page().convertPointToView({10, 0}, nullptr);  // left of the text
    int changed = 0;
    for (const gfx::Rect& r : page().pageLayout()->rangeRects(page().selection())) {
        const gfx::Point corner = page().convertPointToView(r.origin, nullptr);
        for (int y = int(corner.y) + 1; y < int(corner.y + r.height()) - 1; ++y) {
            for (int x = int(corner.x) + 1; x < int(corner.x + r.width()) - 1; ++x) {
                const gfx::Pixel p = after.pixel(x, y);
                changed += p != before.pixel(x, y) && p.b > p.r + 40;
            }
        }
    }
    EXPECT_GT(changed, 500);
    EXPECT_EQ(after.pixel(int(space.x), int(from.y)), before.pixel(int(space.x), int(from.y)));

    EXPECT_TRUE(host_->pressKey(Key::Copy));
    EXPECT_EQ(copied(), "Paragraph 1 of the page.\n\n" + twoText);

    // A click clears the selection; a click on a link still follows it.
    host_->tap(charPoint(block("Paragraph 5 "), 3));
    EXPECT_TRUE(page().selection().empty());
    EXPECT_EQ(delegate_->asked.size(), 1u);
    host_->drag(from, to);
    host_->tap(linkPoint("https://example.com/help"));
    ASSERT_EQ(delegate_->asked.size(), 2u);
    EXPECT_EQ(delegate_->asked[1].type, WebViewNavigationType::LinkClicked);
    EXPECT_TRUE(page().selection().empty());
    // Ctrl+C without a selection leaves the clipboard as it was.
    EXPECT_TRUE(host_->pressKey(Key::Copy));
    EXPECT_EQ(copied(), "Paragraph 1 of the page.\n\n" + twoText);
}

TEST_F(HtmlViewTest, ADoubleClickSelectsAWordAndCtrlASelectsThePage) {
    const gfx::Point word = charPoint(block("Paragraph 3 "), 13);  // in "of"
    host_->tap(word);
    host_->tap(word, 2);
    EXPECT_EQ(page().selectedText(), "of");
    EXPECT_EQ(primary(), "of");
    EXPECT_EQ(delegate_->asked.size(), 1u);

    EXPECT_TRUE(host_->pressKey(Key::SelectAll));
    const std::string all = page().selectedText();
    EXPECT_TRUE(all.starts_with("Title\n\nweb link\n\nother page\n\nParagraph 0 of the page.\n\n"))
        << all;
    EXPECT_TRUE(all.ends_with("\n\nParagraph 39 of the page.")) << all;
    EXPECT_EQ(primary(), all);
    EXPECT_TRUE(host_->pressKey(Key::Copy));
    EXPECT_EQ(copied(), all);
}

TEST_F(HtmlViewTest, TheWheelScrollsWhileTheMouseSelectsAndTheSelectionFollowsThePointer) {
    // Just left of the first letters: before them.
    const gfx::Point from = charPoint(block("Paragraph 1 "), 0) + gfx::Point{-3, 0};
    const gfx::Point to = charPoint(block("Paragraph 4 "), 0) + gfx::Point{-3, 0};
    host_->touchDown(from);
    host_->touchMove(to);
    const std::string before = page().selectedText();
    EXPECT_TRUE(before.ends_with("Paragraph 3 of the page.")) << before;
    host_->wheel(to, {0, -120});
    EXPECT_NEAR(page().contentOffset(), 120, 0.5);
    host_->touchUp(to);
    const std::string after = page().selectedText();
    EXPECT_TRUE(after.starts_with(before)) << after;
    EXPECT_GT(after.size(), before.size() + 60) << "the end went down with the page: " << after;
    EXPECT_EQ(primary(), after);
}

// A page on a sheet in front of another page: the keyboard's edit commands go to the front
// one, and to none while an alert is in front.
TEST_F(HtmlViewTest, CtrlAAndCtrlCGoToThePageInFront) {
    auto sheet = std::make_shared<PageController>();
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    controller_->presentModalViewController(sheet, Animated::No);
    host_->runPending();
    sheet->page->loadHTMLString("<p>The sheet's page.</p>", "");
    host_->runPending();

    EXPECT_TRUE(host_->pressKey(Key::SelectAll));
    EXPECT_EQ(sheet->page->selectedText(), "The sheet's page.");
    EXPECT_TRUE(page().selection().empty());
    EXPECT_TRUE(host_->pressKey(Key::Copy));
    EXPECT_EQ(copied(), "The sheet's page.");

    sheet->page->setSelection({});
    AlertView::showClose("In front", "Of both pages.");
    host_->runPending();
    EXPECT_FALSE(host_->pressKey(Key::SelectAll));
    EXPECT_TRUE(sheet->page->selection().empty());
    EXPECT_FALSE(host_->pressKey(Key::Copy));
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

// The scroll keys move the page as the wheel does, a line or a page at a time (a page less a
// line, so the line at its foot heads the next), and stay at its ends; the page has nothing to
// move sideways.
TEST_F(HtmlViewTest, TheScrollKeysMoveThePageByALineOrAPageWithinItsEnds) {
    const float line = kScrollLine;
    const float screen = page().bounds().height() - line;
    const float end = page().contentHeight() - page().bounds().height();
    ASSERT_GT(end, 2 * screen + line);
    struct Step {
        Key key;
        float offset;  // the page's offset after it
        bool taken;
    };
    const Step steps[] = {
        {Key::Down, line, true},
        {Key::PageDown, line + screen, true},
        {Key::Space, line + 2 * screen, true},
        {Key::Up, 2 * screen, true},
        {Key::PageUp, screen, true},
        {Key::PageUp, 0, true},
        {Key::Up, 0, true},  // at the top: taken, nothing moves
        {Key::Left, 0, false},
        {Key::Right, 0, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.key));
        EXPECT_EQ(host_->pressKey(step.key), step.taken);
        EXPECT_NEAR(page().contentOffset(), step.offset, 0.5);
    }
    for (int i = 0; i < 50; ++i)
        host_->pressKey(Key::PageDown);
    EXPECT_NEAR(page().contentOffset(), end, 0.5);
    EXPECT_TRUE(host_->pressKey(Key::Down));
    EXPECT_NEAR(page().contentOffset(), end, 0.5);
    EXPECT_TRUE(page().isShowingScrollIndicator());

    // A page that fits its view has nothing to scroll: the key goes nowhere.
    page().loadHTMLString("<p>Short.</p>", "");
    host_->runPending();
    EXPECT_FALSE(host_->pressKey(Key::PageDown));
    EXPECT_FALSE(host_->pressKey(Key::Space));
}

// The scroll keys go to the page of the sheet in front, never to one behind it, and to none
// behind an alert; a field with the focus takes the arrows and Space first.
TEST_F(HtmlViewTest, TheScrollKeysGoToTheSheetInFrontAndAFocusedFieldFirst) {
    auto sheet = std::make_shared<PageController>();
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    controller_->presentModalViewController(sheet, Animated::No);
    host_->runPending();
    sheet->page->loadHTMLString(longText(), "");
    host_->runPending();
    EXPECT_TRUE(host_->pressKey(Key::PageDown));
    EXPECT_GT(sheet->page->contentOffset(), 100);
    EXPECT_EQ(page().contentOffset(), 0);

    sheet->page->loadHTMLString("<p>A sheet whose page fits.</p>", "");
    host_->runPending();
    EXPECT_FALSE(host_->pressKey(Key::PageDown));
    EXPECT_FALSE(host_->pressKey(Key::Down));
    EXPECT_EQ(page().contentOffset(), 0) << "the page behind the sheet stays";
    sheet->dismissModalViewControllerAnimated(Animated::No);
    host_->runPending();

    AlertView::showClose("In front", "Of the page.");
    host_->runPending();
    EXPECT_FALSE(host_->pressKey(Key::PageDown));
    EXPECT_EQ(page().contentOffset(), 0);
    ASSERT_TRUE(host_->answerAlert("Close"));

    auto field = std::make_shared<TextField>(gfx::Rect{20, 20, 200, TextField::kHeight});
    page().addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    for (Key key : {Key::Space, Key::Down, Key::Up, Key::PageDown, Key::Space})
        EXPECT_TRUE(host_->pressKey(key));
    EXPECT_EQ(field->text(), "  ");
    EXPECT_EQ(page().contentOffset(), 0);
    ASSERT_TRUE(host_->pressKey(Key::Escape));
    EXPECT_TRUE(host_->pressKey(Key::Down));
    EXPECT_NEAR(page().contentOffset(), kScrollLine, 0.5);
}

// A copy the desktop refuses is told, with the desktop's reason; a selection it does not take
// as its primary selection is only logged.
TEST_F(HtmlViewTest, ACopyTheDesktopRefusesIsToldWithItsReason) {
    std::vector<std::pair<sys::Pasteboard, std::string>> handed;
    sys::Clipboard::setSink([&handed](sys::Pasteboard pasteboard, const std::string& text) {
        handed.emplace_back(pasteboard, text);
        return sys::Clipboard::Refusal("the display has no clipboard manager");
    });
    EXPECT_TRUE(host_->pressKey(Key::SelectAll));
    EXPECT_EQ(host_->window().topAlert(), nullptr) << "a refused selection is not told";
    EXPECT_TRUE(host_->pressKey(Key::Copy));
    sys::Clipboard::setSink({});
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].first, sys::Pasteboard::PrimarySelection);
    EXPECT_EQ(handed[1].first, sys::Pasteboard::Clipboard);
    EXPECT_EQ(handed[1].second, page().selectedText());
    const auto alert = host_->window().topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Not Copied");
    EXPECT_EQ(alert->message(),
              "The desktop's clipboard did not take the text (the display has no clipboard "
              "manager), so it was not copied.");
    ASSERT_TRUE(host_->answerAlert("Close"));

    // Taken, it is not told.
    sys::Clipboard::setSink([](sys::Pasteboard, const std::string&) { return std::nullopt; });
    EXPECT_TRUE(host_->pressKey(Key::Copy));
    sys::Clipboard::setSink({});
    EXPECT_EQ(host_->window().topAlert(), nullptr);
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
