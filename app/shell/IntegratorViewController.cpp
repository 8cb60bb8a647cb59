/*
 * Builds the integrators' screen. create() titles it and adds the logo once. loadView() lays a
 * white root under a see-through web view. viewDidLoad() makes the screen the web view's delegate
 * and loads the bundled page. viewDidUnload() drops the web view, so the next load builds and
 * wires a new one.
 */
#include "app/shell/IntegratorViewController.h"

#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/ui/application.h"
#include "platform/ui/link_opener.h"
#include "service/screens/Utilities.h"

namespace app {

std::shared_ptr<IntegratorViewController> IntegratorViewController::create() {
    auto page = std::make_shared<IntegratorViewController>();
    page->setTitle("For Integrators");
    // Here rather than at each load of the view, so a reloaded view adds no second logo.
    Utilities::addNorvaneLogoTo(*page);
    return page;
}

void IntegratorViewController::loadView() {
    const gfx::Rect frame = ui::Application::shared().applicationFrame();
    // Only the frame's size is taken, so the root sits at the origin whatever the frame's offset.
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, frame.width(), frame.height()});
    root->setAutoresizingMask(ui::FlexibleSize);
    root->setBackgroundColor(gfx::Color::white());
    webview_ = std::make_shared<ui::HtmlView>(root->bounds());
    webview_->setAutoresizingMask(ui::FlexibleSize);
    root->addSubview(webview_);
    setView(root);
}

void IntegratorViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    webview_->setBackgroundColor(gfx::Color::clear());
    webview_->setOpaque(false);
    webview_->setDelegate(std::static_pointer_cast<ui::HtmlViewDelegate>(
        std::static_pointer_cast<IntegratorViewController>(shared_from_this())));
    if (const auto page = base::Bundle::main().urlForResource("IntegratorInfo", "html"))
        webview_->loadRequest({*page});
    else
        base::log("the page IntegratorInfo.html is missing from the bundle");
}

void IntegratorViewController::viewDidUnload() {
    webview_.reset();
    ui::ViewController::viewDidUnload();
}

bool IntegratorViewController::webView(ui::HtmlView&, const ui::URLRequest& request,
                                       ui::WebViewNavigationType type) {
    if (type == ui::WebViewNavigationType::LinkClicked) {
        ui::openLink(request.url);
        // Returning false keeps the page as it was.
        return false;
    }
    return true;
}

void IntegratorViewController::webViewDidFinishLoad(ui::HtmlView& view) {
    view.setShowsHorizontalScrollIndicator(false);
    view.flashScrollIndicators();
}

}  // namespace app
