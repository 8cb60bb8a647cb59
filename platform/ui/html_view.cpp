/*
 * Loads a help page from a file URL or a string, lays it out with html::Layout, scrolls it, and
 * draws it with a scroll indicator that fades on a timer. loadRequest, loadHTMLString and reload
 * ask the delegate through allowed before loading; follow asks it as a link click and then calls
 * load directly. Every page that is shown goes through show, which replaces the layout and resets
 * the scroll offset and the selection. The touch handlers share tracked_, the down point and the
 * dragging_, selecting_ and selectedWord_ flags. touchesBegan sets these, touchesMoved decides
 * whether the press scrolls or selects, and touchesEnded acts on what was decided.
 */
#include "platform/ui/html_view.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/system/clipboard.h"
#include "platform/ui/alert_view.h"

namespace ui {
namespace {

// A finger that moves less than this between down and up taps rather than scrolls; the mouse,
// which holds still better, clicks rather than selects within a smaller distance.
constexpr float kTapSlop = 8;
constexpr float kClickSlop = 3;
// How long the indicator stays after flashScrollIndicators. A finger drag hides it sooner, after
// 0.5 seconds.
constexpr double kIndicatorSeconds = 1.0;
constexpr float kIndicatorWidth = 3;
// Help pages are small; a bigger file is not a help page.
constexpr std::uintmax_t kMaximumPageBytes = 4 * 1024 * 1024;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when `url` begins with a scheme ("https:", "mailto:").
bool hasScheme(const std::string& url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':')
            return i > 0;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other))
            return false;
    }
    return false;
}

// With no "#", find returns npos and substr keeps the whole URL.
std::string withoutFragment(const std::string& url) {
    return url.substr(0, url.find('#'));
}

}  // namespace

HtmlView::HtmlView(const gfx::Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::white());
    setClipsToBounds(true);
}

HtmlView::~HtmlView() {
    if (indicatorTimer_)
        indicatorTimer_->invalidate();
}

std::optional<std::filesystem::path> HtmlView::pathFromFileURL(const std::string& url) {
    std::string rest;
    if (url.rfind("file://", 0) == 0) {
        rest = url.substr(7);
        if (rest.rfind("localhost/", 0) == 0)
            rest = rest.substr(9);
    } else {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // An escape needs two more characters. A trailing "%4" is rejected rather than read past
        // the end.
        if (i + 2 >= rest.size())
            return std::nullopt;
        int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
        // "%00" is rejected, so a decoded path never holds a NUL byte.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return std::nullopt;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return std::filesystem::path(path).lexically_normal();
}

std::string HtmlView::resolve(const std::string& href) const {
    if (hasScheme(href))
        return href;
    if (!href.empty() && href.front() == '#')
        return withoutFragment(url_) + href;
    auto page = pathFromFileURL(url_);
    if (!page)
        return href;  // nothing to resolve against
    std::string tail;
    std::string path = href;
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) {
        tail = path.substr(cut);
        path = path.substr(0, cut);
    }
    std::filesystem::path target = !path.empty() && path.front() == '/'
                                       ? std::filesystem::path(path)
                                       : page->parent_path() / path;
    // An href that is empty or only a query or fragment ("?x") points at the page itself.
    if (path.empty())
        target = *page;
    return base::fileUrl(target.lexically_normal()) + tail;
}

bool HtmlView::allowed(const URLRequest& request, WebViewNavigationType type) {
    // With no delegate, or one already destroyed, every load is allowed.
    if (auto d = delegate_.lock())
        return d->webView(*this, request, type);
    return true;
}

void HtmlView::failed(const std::string& reason) {
    base::logf("page not loaded: %s", reason.c_str());
    if (auto d = delegate_.lock())
        d->webViewDidFailLoad(*this, reason);
}

void HtmlView::show(const std::string& url, const std::string& html, std::filesystem::path base) {
    url_ = url;
    // The previous layout is destroyed here. Any selection or anchor positions into it are reset
    // just below.
    layout_ = std::make_unique<html::Layout>(html::parseDocument(html), std::move(base));
    layout_->setWidth(bounds().width());
    offset_ = 0;
    selection_ = {};
    selecting_ = false;
    selectedWord_ = false;
    setNeedsDisplay();
    // The delegate hears of the load only after the new page is fully in place.
    if (auto d = delegate_.lock())
        d->webViewDidFinishLoad(*this);
}

void HtmlView::loadRequest(const URLRequest& request) {
    if (!allowed(request, WebViewNavigationType::Other))
        return;
    load(request);
}

void HtmlView::load(const URLRequest& request) {
    auto path = pathFromFileURL(request.url);
    if (!path) {
        failed("only file URLs are shown here");
        return;
    }
    std::error_code error;
    // The size is checked before reading, so a missing file or one over kMaximumPageBytes is never
    // read into memory.
    auto size = std::filesystem::file_size(*path, error);
    if (error || size > kMaximumPageBytes) {
        failed(error ? "no such page" : "page too large");
        return;
    }
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        failed("page unreadable");
        return;
    }
    show(request.url, text.str(), path->parent_path());
}

void HtmlView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    if (!allowed({baseURL}, WebViewNavigationType::Other))
        return;
    std::filesystem::path base;
    if (auto path = pathFromFileURL(baseURL)) {
        // A base naming a folder ends in "/"; one naming a file stands for its folder.
        base = !baseURL.empty() && baseURL.back() == '/' ? *path : path->parent_path();
    }
    show(baseURL, html, base);
}

void HtmlView::reload() {
    if (url_.empty())
        return;
    URLRequest request{url_};
    if (!allowed(request, WebViewNavigationType::Reload))
        return;
    // show resets the offset to 0. The old offset is put back afterwards and clamped to the
    // reloaded page's height.
    float keep = offset_;
    auto path = pathFromFileURL(url_);
    if (!path)
        return;
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    show(url_, text.str(), path->parent_path());
    setContentOffset(keep);
}

float HtmlView::contentHeight() const {
    return layout_ ? layout_->height() : 0;
}

void HtmlView::setContentOffset(float offset) {
    // Example: a page 1000 tall in a view 400 tall can scroll 0 to 600. A page shorter than the
    // view can only sit at 0. NaN or infinity becomes 0.
    float most = std::max(0.0f, contentHeight() - bounds().height());
    float clamped = std::clamp(std::isfinite(offset) ? offset : 0.0f, 0.0f, most);
    // An unchanged offset skips the redraw. scrollByWheel relies on this to detect that it is at
    // an end.
    if (clamped == offset_)
        return;
    offset_ = clamped;
    setNeedsDisplay();
}

bool HtmlView::scrollByWheel(gfx::Size delta) {
    // While a finger drags, the drag alone sets the offset.
    if (dragging_)
        return false;
    const float before = offset_;
    setContentOffset(offset_ - delta.height);
    if (offset_ == before)
        return false;
    flashScrollIndicators();
    // A selection being made goes on to what is under the pointer now.
    if (selecting_)
        selectTo(lastInView_);
    return true;
}

bool HtmlView::performScrollCommand(ScrollCommand command) {
    // Horizontal lines, and pages that fit in the view, return false so the command is left to
    // others. Otherwise this returns true even when already at an end.
    if (command == ScrollCommand::LineLeft || command == ScrollCommand::LineRight ||
        !(contentHeight() > bounds().height()))
        return false;
    scrollByWheel(scrollDelta(command, bounds().size));
    return true;
}

html::Layout::Position HtmlView::positionInView(gfx::Point p) const {
    // View coordinates become page coordinates by adding the offset. Without a page, the start
    // position is returned.
    return layout_ ? layout_->positionAt({p.x, p.y + offset_}) : html::Layout::Position{};
}

void HtmlView::setSelection(const html::Layout::Range& selection) {
    html::Layout::Range ordered = selection;
    // A drag upward gives to before from. The range is stored ordered so that empty() and text()
    // see from <= to.
    if (ordered.to < ordered.from)
        std::swap(ordered.from, ordered.to);
    if (ordered == selection_)
        return;
    selection_ = ordered;
    setNeedsDisplay();
}

std::string HtmlView::selectedText() const {
    return layout_ && !selection_.empty() ? layout_->text(selection_) : std::string();
}

void HtmlView::selectTo(gfx::Point inView) {
    setSelection({anchor_, positionInView(inView)});
}

void HtmlView::publishSelection() {
    const std::string text = selectedText();
    if (text.empty())
        return;
    // A desktop without a primary selection of ours keeps its own; nothing to tell.
    if (const auto refusal = sys::Clipboard::setText(sys::Pasteboard::PrimarySelection, text))
        base::logf("the selection is not the primary selection: %s", refusal->c_str());
}

void HtmlView::copySelection() {
    const std::string text = selectedText();
    if (text.empty())
        return;
    if (const auto refusal = sys::Clipboard::setText(sys::Pasteboard::Clipboard, text)) {
        base::logf("nothing copied: the clipboard refused the text: %s", refusal->c_str());
        std::string message = "The desktop's clipboard did not take the text (";
        message.append(*refusal).append("), so it was not copied.");
        AlertView::showClose("Not Copied", std::move(message));
    }
}

bool HtmlView::performEditCommand(EditCommand command) {
    // Both commands report true, even when there is no page or no selection to act on.
    switch (command) {
        case EditCommand::SelectAll:
            if (layout_) {
                setSelection(layout_->wholePage());
                publishSelection();
            }
            break;
        case EditCommand::Copy:
            copySelection();
            break;
    }
    return true;
}

void HtmlView::setShowsVerticalScrollIndicator(bool shows) {
    showsVertical_ = shows;
    setNeedsDisplay();
}

void HtmlView::hideIndicatorLater(double seconds) {
    // Only the latest timer counts. A flash during a pending hide pushes the hide back.
    if (indicatorTimer_)
        indicatorTimer_->invalidate();
    // The timer holds the view weakly, so a timer that fires after the view is gone does nothing.
    // The destructor also invalidates it.
    std::weak_ptr<View> weak = weak_from_this();
    indicatorTimer_ = base::Timer::scheduled(seconds, base::Repeats::No, [weak](base::Timer&) {
        if (auto self = std::static_pointer_cast<HtmlView>(weak.lock())) {
            self->indicatorTimer_.reset();
            self->setNeedsDisplay();
        }
    });
    // The indicator shows while indicatorTimer_ is set, so a redraw now shows it and the timer's
    // redraw hides it.
    setNeedsDisplay();
}

void HtmlView::flashScrollIndicators() {
    if (contentHeight() <= bounds().height())
        return;
    hideIndicatorLater(kIndicatorSeconds);
}

void HtmlView::follow(const std::string& href) {
    URLRequest request{resolve(href)};
    if (!allowed(request, WebViewNavigationType::LinkClicked))
        return;
    // Allowed: load in place when it is a page of ours; other links have nowhere to go here.
    if (pathFromFileURL(request.url)) {
        load(request);  // the delegate has already agreed
    } else {
        failed("links to other sites open in the browser");
    }
}

void HtmlView::touchesBegan(const TouchSet& touches, const Event&) {
    // Only one press is tracked at a time. Touches that arrive while one is down are ignored.
    if (tracked_ || touches.empty())
        return;
    auto touch = touches.anyObject();
    tracked_ = touch.get();
    downInView_ = touch->locationInView(this);
    lastInView_ = downInView_;
    downOffset_ = offset_;
    byMouse_ = touch->isMouse();
    // Where a selection by this press would start, before a wheel can move the page.
    anchor_ = positionInView(downInView_);
    dragging_ = false;
    selecting_ = false;
    selectedWord_ = false;
    // The word is taken from the down point. selectedWord_ then makes touchesMoved ignore this
    // press and makes touchesEnded only clear the flag.
    if (layout_ && touch->tapCount() >= 2) {
        // The second press of a double click selects the word there.
        setSelection(layout_->wordAt({downInView_.x, downInView_.y + offset_}));
        publishSelection();
        selectedWord_ = true;
    }
}

void HtmlView::touchesMoved(const TouchSet& touches, const Event&) {
    for (const auto& touch : touches) {
        if (touch.get() != tracked_ || selectedWord_)
            continue;
        gfx::Point p = touch->locationInView(this);
        lastInView_ = p;
        // Example: a mouse moving 2 points is still a click because it is under kClickSlop (3). A
        // finger may move up to 7 points and still tap. Once the press scrolls or selects, slop no
        // longer applies.
        const float slop = byMouse_ ? kClickSlop : kTapSlop;
        if (!dragging_ && !selecting_ && std::abs(p.y - downInView_.y) < slop &&
            std::abs(p.x - downInView_.x) < slop) {
            continue;
        }
        if (byMouse_) {
            selecting_ = true;
            selectTo(p);
            continue;
        }
        dragging_ = true;
        // The page follows the finger. Example: down at y 300 with offset 100, now at y 250, gives
        // offset 150.
        setContentOffset(downOffset_ - (p.y - downInView_.y));
        // The redraw happens even when the offset is clamped, so the indicator shown for dragging_
        // appears.
        setNeedsDisplay();
    }
}

void HtmlView::touchesEnded(const TouchSet& touches, const Event&) {
    for (const auto& touch : touches) {
        if (touch.get() != tracked_)
            continue;
        tracked_ = nullptr;
        // The checks run in order: word, selection, drag, click. A press that selected or scrolled
        // is never also a click.
        if (selectedWord_) {
            selectedWord_ = false;
            continue;
        }
        if (selecting_) {
            selecting_ = false;
            publishSelection();
            continue;
        }
        if (dragging_) {
            dragging_ = false;
            // The indicator, shown during the drag through dragging_, stays half a second more.
            hideIndicatorLater(0.5);
            continue;
        }
        if (!layout_)
            continue;
        // A click: the selection goes, and a link under it is followed.
        setSelection({});
        // Hold ourselves: the delegate may remove this view while it handles the link.
        auto self = shared_from_this();
        // The link is looked up at the down point, not where the press ended.
        gfx::Point onPage{downInView_.x, downInView_.y + offset_};
        if (auto href = layout_->linkAt(onPage))
            follow(*href);
    }
}

void HtmlView::touchesCancelled(const TouchSet& touches, const Event&) {
    // A cancelled press drops its state without publishing a selection or following a link.
    for (const auto& touch : touches) {
        if (touch.get() == tracked_) {
            tracked_ = nullptr;
            dragging_ = false;
            selecting_ = false;
            selectedWord_ = false;
            setNeedsDisplay();
        }
    }
}

void HtmlView::layoutSubviews() {
    if (layout_ && layout_->width() != bounds().width()) {
        layout_->setWidth(bounds().width());
        // The new width changes the page height, so the offset is clamped again.
        setContentOffset(offset_);
        setNeedsDisplay();
    }
}

void HtmlView::drawRect(const gfx::Rect& rect) {
    gfx::Context* context = currentGraphicsContext();
    if (!context)
        return;
    context->setFillColor(gfx::Color::white());
    context->fillRect(rect);
    if (!layout_)
        return;
    // Drawing may come before layoutSubviews after a resize, so the width is matched here too.
    if (layout_->width() != bounds().width())
        layout_->setWidth(bounds().width());
    layout_->draw(*context, {0, -offset_}, selection_);
    float viewHeight = bounds().height();
    float page = layout_->height();
    if (showsVertical_ && isShowingScrollIndicator() && page > viewHeight && viewHeight > 0) {
        // Example: view 400 and page 1600 give length max(20, 100) = 100 and travel 400 - 100 - 4
        // = 296. The page scrolls through 1200, so offset 600 puts the indicator at y = 2 + 148 =
        // 150. It sits 2 points in from the right edge.
        float length = std::max(20.0f, viewHeight * viewHeight / page);
        float travel = viewHeight - length - 4;
        float most = page - viewHeight;
        float y = 2 + (most > 0 ? travel * offset_ / most : 0);
        context->setFillColor(gfx::Color::grey(0, 0.45f));
        context->fillRect({bounds().width() - kIndicatorWidth - 2, y, kIndicatorWidth, length});
    }
}

}  // namespace ui
