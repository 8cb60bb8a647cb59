// The help page of a screen: one HTML page of the application's resources, shown modally as
// a form sheet over its owner screen, opened from an information button that it puts into
// the owner's navigation bar. Links the user taps open in the system browser (web and mail
// links only), never in place. Escape closes it as its Close button does; the scroll keys
// scroll its page.
//
//     help_ = HelpViewController::initWithURL(
//         base::Bundle::main().urlForResource("QATestHelp", "html").value_or(""), self);
//
// The owner keeps the page for its own lifetime; the page refers back to the owner weakly.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/html_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

class HelpViewController : public ui::ViewController, public ui::HtmlViewDelegate {
  public:
    // A page showing `url` (a file URL; empty: no page) for `owner` (may be null). With an
    // owner, an information button that opens the page becomes the owner's right-hand
    // navigation-bar item. The page is set to show as a form sheet with a horizontal flip.
    static std::shared_ptr<HelpViewController> initWithURL(
        std::string url, const std::shared_ptr<ui::ViewController>& owner);

    // The information button's action: shows the page modally over its owner; nothing when
    // there is no owner (any more).
    void openHelpPage();
    // Hides the page, animated (the page's Close button).
    void close(ui::Control& sender);
    // Escape closes the page shown as Close does.
    bool performEscape() override;

    const std::shared_ptr<ui::HtmlView>& webView() const { return webView_; }
    const std::string& helpPageURL() const { return helpPageURL_; }
    std::shared_ptr<ui::ViewController> owner() const { return owner_.lock(); }
    // The information button put into the owner's bar (null without an owner).
    const std::shared_ptr<ui::Button>& infoButton() const { return infoButton_; }

    void loadView() override;
    void viewDidLoad() override;
    // Under memory pressure: drops the web view, the page address and the owner; the
    // information button then does nothing and a reloaded view shows no page.
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // Link clicks go to the system's URL handler (ui::openLink, which tells a link that
    // cannot be opened in an alert) and are not loaded (false); every other load (the page's
    // own, reloads) goes ahead.
    bool webView(ui::HtmlView& view, const ui::URLRequest& request,
                 ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::HtmlView& view) override;

  private:
    // Fixed names behind their accessors (owner_ is parentViewController) ...
    std::shared_ptr<ui::HtmlView> webView_;
    std::string helpPageURL_;
    std::weak_ptr<ui::ViewController> owner_;
    // ... and our own.
    std::shared_ptr<ui::Button> infoButton_;
    std::shared_ptr<ui::Label> titleLabel_;
};
