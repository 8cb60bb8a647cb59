// The web view of the help pages: shows one HTML page (from a file URL or a string) laid out
// by html::Layout on white, and asks its delegate before every load, so a tapped link reaches
// the delegate as a link click before anything opens. It fetches nothing from the network:
// only file URLs load in place.
//
// Its text is selected as on a desktop web page: a drag of the mouse selects from where it
// went down to where it is, a double click selects a word, Ctrl+A the whole page (the window's
// edit commands); Ctrl+C copies the selection to the clipboard (a copy the desktop refuses is
// told in an alert), and each selection made is also the primary selection (sys::Clipboard). A
// click without a drag clears the selection and follows a link under it. The mouse wheel and the
// scroll keys scroll the page, and so does a finger dragged on a touch screen.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/timer.h"
#include "platform/ui/html_layout.h"
#include "platform/ui/view.h"

namespace ui {

enum class WebViewNavigationType {
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

struct URLRequest {
    std::string url;
};

class HtmlView;

class HtmlViewDelegate {
  public:
    virtual ~HtmlViewDelegate() = default;
    // Whether the view may load `request`; false leaves the current page as it is.
    virtual bool webView(HtmlView& /*view*/, const URLRequest& /*request*/,
                         WebViewNavigationType /*type*/) {
        return true;
    }
    virtual void webViewDidFinishLoad(HtmlView& /*view*/) {}
    // A load that was allowed but could not be shown (missing file, not a file URL).
    virtual void webViewDidFailLoad(HtmlView& /*view*/, const std::string& /*reason*/) {}
};

class HtmlView : public View {
  public:
    explicit HtmlView(const gfx::Rect& frame = {});
    ~HtmlView() override;

    const std::weak_ptr<HtmlViewDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<HtmlViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Asks the delegate (navigation type Other), then shows the page of a file URL.
    void loadRequest(const URLRequest& request);
    // Shows HTML text; images and relative links resolve against `baseURL` (a file URL or
    // empty). Asks the delegate like loadRequest.
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    // Loads the current request again (navigation type Reload).
    void reload();
    // The URL of the page shown (empty before the first load).
    const std::string& currentURL() const { return url_; }
    const html::Layout* pageLayout() const { return layout_.get(); }

    // Scrolling: the offset of the page's top above the view's top (0 to the page height
    // less the view height).
    float contentOffset() const { return offset_; }
    void setContentOffset(float offset);
    float contentHeight() const;
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows);
    // Shows the vertical indicator for a moment when the page is taller than the view.
    void flashScrollIndicators();
    // A wheel step moves the page up or down by the height part of `delta` (positive shows
    // what lies above), the indicator showing for a moment; false at the end it moves to.
    bool scrollByWheel(gfx::Size delta) override;
    // Up, Down, Page Up, Page Down and Space move a page taller than the view as the wheel
    // does, by a line or a page (scrollDelta).
    bool performScrollCommand(ScrollCommand command) override;
    bool isShowingScrollIndicator() const { return indicatorTimer_ != nullptr || dragging_; }

    // The selected text (empty when nothing is selected); a new page starts without one.
    const html::Layout::Range& selection() const { return selection_; }
    void setSelection(const html::Layout::Range& selection);
    std::string selectedText() const;
    // Ctrl+A selects the whole page, Ctrl+C copies the selection (when there is one).
    bool performEditCommand(EditCommand command) override;

    // The target of a tapped link resolved against the page: absolute URLs stay as they are,
    // relative ones become file URLs next to the page.
    std::string resolve(const std::string& href) const;

    // Turns a file URL into a path; nothing for other URLs or malformed escapes.
    static std::optional<std::filesystem::path> pathFromFileURL(const std::string& url);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  protected:
    void drawRect(const gfx::Rect& rect) override;
    void layoutSubviews() override;

  private:
    bool allowed(const URLRequest& request, WebViewNavigationType type);
    void load(const URLRequest& request);  // without asking the delegate
    void show(const std::string& url, const std::string& html, std::filesystem::path base);
    void failed(const std::string& reason);
    void follow(const std::string& href);
    void hideIndicatorLater(double seconds);
    html::Layout::Position positionInView(gfx::Point p) const;
    void selectTo(gfx::Point inView);
    // Makes the selection the primary selection too, when it holds text.
    void publishSelection();
    // Puts the selection, when there is one, on the clipboard; a copy the desktop refuses is
    // told in an alert, "Not Copied", with the desktop's reason.
    void copySelection();

    std::weak_ptr<HtmlViewDelegate> delegate_;
    std::string url_;
    std::unique_ptr<html::Layout> layout_;
    float offset_ = 0;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    std::shared_ptr<base::Timer> indicatorTimer_;
    // The touch being tracked: where it went down (view coordinates) at which offset, and
    // what it does: a finger that moves scrolls (dragging_), the mouse that moves selects
    // (selecting_, from anchor_, the place it went down on, to where it is), a double click has
    // selected a word.
    const Touch* tracked_ = nullptr;
    gfx::Point downInView_;
    gfx::Point lastInView_;
    float downOffset_ = 0;
    bool byMouse_ = false;
    bool dragging_ = false;
    bool selecting_ = false;
    bool selectedWord_ = false;
    html::Layout::Position anchor_;
    html::Layout::Range selection_;
};

}  // namespace ui
