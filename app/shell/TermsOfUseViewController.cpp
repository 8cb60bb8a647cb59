/*
 * Shows the terms page between a title band and a foot band that holds "Send by E-mail" and
 * "Accept". loadView lays the views out for a 540 by 620 sheet and lets autoresizing follow the
 * real size. viewDidLoad loads the bundled page and enables e-mail only when mail can be sent and
 * the PDF exists. accept stores the flag in defaults() and dismisses the sheet. sendAsEmail
 * attaches the PDF and reports any failure to open the message in an alert.
 */
#include "app/shell/TermsOfUseViewController.h"

#include <cmath>
#include <optional>

#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/system/mail_composer.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/label.h"
#include "service/defaults/DefaultsKeys.h"

namespace app {
namespace {

// The heights of the title band and the foot band; the web view fills the space between them.
constexpr float kTitleHeight = 44;
constexpr float kFootHeight = 60;
// The size of a form sheet; the views follow the sheet's real size by autoresizing.
constexpr gfx::Size kSheetSize{540, 620};

std::optional<std::filesystem::path> eulaFile() {
    // Empty when the bundle holds no PDF; both the e-mail button's state and sendAsEmail depend on
    // this.
    return base::Bundle::main().pathForResource("Tavrix Mobile EULA", "pdf");
}

// A band across the sheet with a one-point rule along its edge that meets the page.
std::shared_ptr<ui::View> band(const gfx::Rect& frame, bool ruleBelow, ui::AutoresizingMask mask) {
    // With ruleBelow set, the rule lies at the band's bottom edge (y = 43 in a 44-point band);
    // otherwise it lies at y = 0. Its margin mask keeps it on that edge as the band resizes.
    auto view = std::make_shared<ui::View>(frame);
    view->setAutoresizingMask(mask);
    view->setBackgroundColor(gfx::Color::grey(0.93f));
    auto rule = std::make_shared<ui::View>(
        gfx::Rect{0, ruleBelow ? frame.height() - 1 : 0, frame.width(), 1});
    rule->setAutoresizingMask(ui::FlexibleWidth |
                              (ruleBelow ? ui::FlexibleTopMargin : ui::FlexibleBottomMargin));
    rule->setBackgroundColor(gfx::Color::grey(0.7f));
    view->addSubview(rule);
    return view;
}

std::shared_ptr<ui::Button> footButton(const char* title, bool bold) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    button->setTitle(title);
    button->setTitleFont(bold ? gfx::Font::boldSystem(17) : gfx::Font::system(17));
    const gfx::Size fits = button->sizeThatFits({});
    // The width is the fitted width plus 24, at least 110, rounded up: a 90-point fit gives 114
    // and a 70-point fit gives 110.
    button->setFrame({0, 0, std::ceil(std::max(fits.width + 24, 110.0f)), 40});
    return button;
}

}  // namespace

std::shared_ptr<TermsOfUseViewController> TermsOfUseViewController::create(
    base::UserDefaults* defaults) {
    auto sheet = std::make_shared<TermsOfUseViewController>(defaults);
    // The title is set before loadView, so the title band's label shows "Terms of Use".
    sheet->setTitle("Terms of Use");
    return sheet;
}

TermsOfUseViewController::TermsOfUseViewController(base::UserDefaults* defaults)
    : defaults_(defaults) {}

base::UserDefaults& TermsOfUseViewController::defaults() const {
    // A null defaults_ means the program's standard defaults.
    return defaults_ ? *defaults_ : base::UserDefaults::standard();
}

void TermsOfUseViewController::loadView() {
    const float w = kSheetSize.width, h = kSheetSize.height;
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, w, h});
    root->setAutoresizingMask(ui::FlexibleSize);
    root->setBackgroundColor(gfx::Color::white());

    auto top = band({0, 0, w, kTitleHeight}, true, ui::FlexibleWidth | ui::FlexibleBottomMargin);
    auto title = std::make_shared<ui::Label>(gfx::Rect{20, 0, w - 40, kTitleHeight});
    title->setAutoresizingMask(ui::FlexibleWidth);
    title->setBackgroundColor(gfx::Color::clear());
    title->setFont(gfx::Font::boldSystem(18));
    title->setTextColor(gfx::Color::grey(0.25f));
    title->setTextAlignment(gfx::TextAlignment::Center);
    title->setText(this->title());
    top->addSubview(title);
    root->addSubview(top);

    webView_ = std::make_shared<ui::HtmlView>(
        gfx::Rect{0, kTitleHeight, w, h - kTitleHeight - kFootHeight});
    webView_->setAutoresizingMask(ui::FlexibleSize);
    root->addSubview(webView_);

    auto foot = band({0, h - kFootHeight, w, kFootHeight}, false,
                     ui::FlexibleWidth | ui::FlexibleTopMargin);
    emailButton_ = footButton("Send by E-mail", false);
    // At y = 10 the 40-point button sits centred in the 60-point foot, 20 points from the left
    // edge, and stays there as the sheet widens.
    emailButton_->setFrame({20, 10, emailButton_->frame().width(), 40});
    emailButton_->setAutoresizingMask(ui::FlexibleRightMargin);
    emailButton_->addTarget(this, &TermsOfUseViewController::sendAsEmail, ui::TouchUpInside);
    foot->addSubview(emailButton_);
    acceptButton_ = footButton("Accept", true);
    // Right-aligned 20 points from the edge; the flexible left margin keeps it on the right.
    acceptButton_->setFrame(
        {w - 20 - acceptButton_->frame().width(), 10, acceptButton_->frame().width(), 40});
    acceptButton_->setAutoresizingMask(ui::FlexibleLeftMargin);
    acceptButton_->addTarget(this, &TermsOfUseViewController::accept, ui::TouchUpInside);
    foot->addSubview(acceptButton_);
    root->addSubview(foot);
    setView(root);
}

void TermsOfUseViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Without the page in the bundle, the web view stays empty and the fact is logged.
    if (const auto page = base::Bundle::main().urlForResource("TermsOfUse", "html"))
        webView_->loadRequest({*page});
    else
        base::log("the terms of use page TermsOfUse.html is missing from the bundle");
    emailButton_->setEnabled(sys::MailComposer::canSendMail() && eulaFile().has_value());
}

void TermsOfUseViewController::viewDidUnload() {
    webView_.reset();
    emailButton_.reset();
    acceptButton_.reset();
    ui::ViewController::viewDidUnload();
}

bool TermsOfUseViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) {
    return true;
}

void TermsOfUseViewController::accept() {
    // The flag is stored before the dismissal, so a later check of the terms finds them accepted.
    defaults().setBool(service::defaults::kAccepted, true);
    dismissModalViewControllerAnimated(ui::Animated::Yes);
}

void TermsOfUseViewController::sendAsEmail() {
    const auto pdf = eulaFile();
    // Both conditions are checked again, because this can be called without going through the
    // button.
    if (!sys::MailComposer::canSendMail() || !pdf)
        return;
    sys::MailComposer mail;
    mail.setSubject(kMailSubject);
    mail.addAttachment(*pdf);
    // The error-code overload keeps absolute() from throwing when the path cannot be resolved.
    std::error_code ignored;
    const std::string where = std::filesystem::absolute(*pdf, ignored).string();
    // The callback receives a reason and shows it in an alert together with the licence file's
    // path.
    mail.open([where](const std::string& reason) {
        ui::AlertView::showClose("E-mail Not Opened",
                                 "A new e-mail with the licence could not be opened: " + reason +
                                     ". The licence is the file " + where + ".");
    });
}

}  // namespace app
