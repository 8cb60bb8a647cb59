// The page for integrators: the bundle page "IntegratorInfo" (how another application asks
// Tavrix for a calibration or a QA test and reads the answer) on a clear ground, with the
// maker's logo in the navigation bar. A link the user taps opens outside the program, in the
// browser or mail program, and the page stays as it was; every other load goes ahead. Pushed
// from the main menu. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/html_view.h"
#include "platform/ui/view_controller.h"

namespace app {

class IntegratorViewController : public ui::ViewController, public ui::HtmlViewDelegate {
  public:
    static std::shared_ptr<IntegratorViewController> create();

    const std::shared_ptr<ui::HtmlView>& webview() const { return webview_; }

    void loadView() override;
    // Loads the page and makes this screen the web view's delegate.
    void viewDidLoad() override;
    void viewDidUnload() override;

    // A link click goes to the URL opener (ui::openLink: a link that cannot be opened is told
    // in an alert) and is not loaded here (false); anything else loads.
    bool webView(ui::HtmlView& view, const ui::URLRequest& request,
                 ui::WebViewNavigationType type) override;
    // The horizontal indicator stays hidden; the vertical one flashes once.
    void webViewDidFinishLoad(ui::HtmlView& view) override;

  private:
    std::shared_ptr<ui::HtmlView> webview_;
};

}  // namespace app
