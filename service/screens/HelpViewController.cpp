/*
 * Builds a help page shown as a form sheet over an owning screen. initWithURL stores the address
 * and the owner and, when an owner is given, puts an info button in the owner's navigation bar
 * that calls openHelpPage. loadView builds a top bar with a centred title and a Close button above
 * an HTML view. viewDidLoad then sets the HTML view's delegate and starts loading the page. When
 * loading finishes, the document's title becomes the bar's title, and clicked links open outside
 * the sheet.
 */
#include "service/screens/HelpViewController.h"

#include "platform/ui/link_opener.h"
#include "platform/ui/navigation_item.h"

namespace {

constexpr float kBarHeight = 44;
// The size of a form sheet; the views follow the sheet's real size by autoresizing.
constexpr gfx::Size kSheetSize{540, 620};

// The page's top bar: a light grey band with a line under it.
class HelpBar : public ui::View {
  public:
    using ui::View::View;

  protected:
    void drawRect(const gfx::Rect& rect) override {
        gfx::Context* c = ui::currentGraphicsContext();
        if (!c)
            return;
        // A soft vertical shade, lighter at the top.
        float h = bounds().height();
        for (int y = 0; y < static_cast<int>(h); ++y) {
            // t runs from 0 on the first row to 1 on the last, so the grey goes from 0.93 down to
            // 0.83. A bar one pixel high or less uses t = 0 and never divides by zero.
            float t = h > 1 ? y / (h - 1) : 0;
            c->setFillColor(gfx::Color::grey(0.93f - 0.1f * t));
            // Each row is one pixel high and spans only the horizontal part of the rectangle being
            // redrawn.
            c->fillRect({rect.x(), static_cast<float>(y), rect.width(), 1});
        }
        c->setFillColor(gfx::Color::grey(0.6f));
        // The dividing line is the bar's last row, drawn across its full width.
        c->fillRect({0, h - 1, bounds().width(), 1});
    }
};

}  // namespace

std::shared_ptr<HelpViewController> HelpViewController::initWithURL(
    std::string url, const std::shared_ptr<ui::ViewController>& owner) {
    auto page = std::make_shared<HelpViewController>();
    page->helpPageURL_ = std::move(url);
    // owner_ is held weakly and locked before each use, so the page does not keep its owner alive.
    page->owner_ = owner;
    if (owner) {
        page->infoButton_ = ui::Button::buttonWithType(ui::ButtonType::InfoDark);
        page->infoButton_->addTarget(page, &HelpViewController::openHelpPage, ui::TouchUpInside);
        owner->navigationItem().setRightBarButtonItem(
            std::make_shared<ui::BarButtonItem>(page->infoButton_));
    }
    page->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    page->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    return page;
}

void HelpViewController::loadView() {
    auto root = std::make_shared<ui::View>(gfx::Rect{{0, 0}, kSheetSize});
    root->setBackgroundColor(gfx::Color::white());
    root->setAutoresizingMask(ui::FlexibleSize);

    auto bar = std::make_shared<HelpBar>(gfx::Rect{0, 0, kSheetSize.width, kBarHeight});
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    // A 90-point inset on each side clears the Close button, which sits at width - 80 and is 70
    // wide, and keeps the title centred on the sheet.
    titleLabel_ = std::make_shared<ui::Label>(gfx::Rect{90, 0, kSheetSize.width - 180, kBarHeight});
    titleLabel_->setFont(gfx::Font::boldSystem(18));
    titleLabel_->setTextColor(gfx::Color::grey(0.25f));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setAutoresizingMask(ui::FlexibleWidth);
    bar->addSubview(titleLabel_);
    auto closeButton = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    closeButton->setTitle("Close");
    closeButton->setFrame({kSheetSize.width - 80, 7, 70, 30});
    closeButton->setAutoresizingMask(ui::FlexibleLeftMargin);
    closeButton->addTarget(this, &HelpViewController::close, ui::TouchUpInside);
    bar->addSubview(closeButton);
    root->addSubview(bar);

    webView_ = std::make_shared<ui::HtmlView>(
        gfx::Rect{0, kBarHeight, kSheetSize.width, kSheetSize.height - kBarHeight});
    webView_->setAutoresizingMask(ui::FlexibleSize);
    root->addSubview(webView_);
    setView(root);
}

void HelpViewController::viewDidLoad() {
    if (!webView_)
        return;
    // shared_from_this needs the page to be owned by a shared_ptr, as initWithURL creates it.
    auto self = std::static_pointer_cast<HelpViewController>(shared_from_this());
    webView_->setDelegate(std::static_pointer_cast<ui::HtmlViewDelegate>(self));
    // With an empty address the view stays blank.
    if (!helpPageURL_.empty())
        webView_->loadRequest({helpPageURL_});
}

void HelpViewController::viewDidUnload() {
    webView_.reset();
    titleLabel_.reset();
    // Clearing the owner makes any later openHelpPage return early.
    helpPageURL_.clear();
    owner_.reset();
}

bool HelpViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) {
    return true;
}

void HelpViewController::openHelpPage() {
    auto owner = owner_.lock();
    if (!owner)
        return;
    // Loading the view runs viewDidLoad first, so webView_ exists before the scroll-indicator
    // calls and before the page is presented.
    view();  // loads the page's layout (and its page) on first use
    if (webView_)
        webView_->setShowsHorizontalScrollIndicator(false);
    owner->presentModalViewController(shared_from_this(), ui::Animated::Yes);
    if (webView_)
        webView_->flashScrollIndicators();
}

void HelpViewController::close(ui::Control&) {
    dismissModalViewControllerAnimated(ui::Animated::Yes);
}

bool HelpViewController::performEscape() {
    // No parent means the page is not being shown, so nothing is dismissed and the call reports
    // false.
    if (!parentViewController())
        return false;  // not shown
    dismissModalViewControllerAnimated(ui::Animated::Yes);
    return true;
}

bool HelpViewController::webView(ui::HtmlView&, const ui::URLRequest& request,
                                 ui::WebViewNavigationType type) {
    // Clicked links are refused here and handed to ui::openLink instead. Every other navigation,
    // such as the first load, goes ahead.
    if (type == ui::WebViewNavigationType::LinkClicked) {
        ui::openLink(request.url);
        return false;
    }
    return true;
}

void HelpViewController::webViewDidFinishLoad(ui::HtmlView& view) {
    // Without a page layout the title is left as it was.
    if (titleLabel_ && view.pageLayout())
        titleLabel_->setText(view.pageLayout()->document().title);
}
