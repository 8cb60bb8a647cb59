// The terms-of-use sheet: the page "TermsOfUse" under a title bar, and at its foot "Send by
// E-mail" (the licence as the PDF "Tavrix Mobile EULA.pdf" attached to a new message in the
// user's mail program, subject "Tavrix Mobile - EULA"; enabled only where xdg-email is found
// and the bundle holds the PDF) and "Accept", which stores "accepted" and dismisses the sheet.
// Presented as a form sheet over the main menu until the terms are accepted. Main thread only.
#pragma once

#include <memory>

#include "platform/base/user_defaults.h"
#include "platform/ui/button.h"
#include "platform/ui/html_view.h"
#include "platform/ui/view_controller.h"

namespace app {

class TermsOfUseViewController : public ui::ViewController {
  public:
    static constexpr const char* kMailSubject = "Tavrix Mobile - EULA";

    // A sheet storing its answer in `defaults` (the program's when null).
    static std::shared_ptr<TermsOfUseViewController> create(base::UserDefaults* defaults = nullptr);

    // Use create(); public only for std::make_shared.
    explicit TermsOfUseViewController(base::UserDefaults* defaults);

    const std::shared_ptr<ui::HtmlView>& webView() const { return webView_; }
    const std::shared_ptr<ui::Button>& emailButton() const { return emailButton_; }
    const std::shared_ptr<ui::Button>& acceptButton() const { return acceptButton_; }

    // Stores "accepted" = true and dismisses the sheet, animated.
    void accept();
    // Opens the message with the PDF attached; nothing when mail cannot be sent or the bundle
    // has no PDF. When no message can be opened (no e-mail program set up, say), "E-mail Not
    // Opened" says why and where the licence file is.
    void sendAsEmail();

    void loadView() override;
    // Loads the page and enables the e-mail button where mail can be sent.
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

  private:
    base::UserDefaults& defaults() const;

    base::UserDefaults* defaults_ = nullptr;
    std::shared_ptr<ui::HtmlView> webView_;
    std::shared_ptr<ui::Button> emailButton_;
    std::shared_ptr<ui::Button> acceptButton_;
};

}  // namespace app
