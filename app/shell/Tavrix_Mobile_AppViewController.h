// The main menu, the root of the navigation stack: the status panel of the service in a card at
// the top, and a column of buttons that push every other screen (calibration, QA test,
// overview, viewer, settings, the page for integrators), open the product's web page and
// report to the Tavrix server; in a window too short for the column, the column scrolls (by
// wheel or drag). Each time it comes on screen it refreshes the panel, raises the
// first-run prompts while they are due (the terms of use, the device name) and enables the
// report button only while the stored partner ID equals the partner access code of the
// settings. Every screen it pushes offers "Tavrix Mobile" to come back.
//
// It is the viewer's CalibrationHelper (forwarding to the service) and the delegate of the
// calibrations it opens (not holding them): one that ends is popped back to where it was
// opened, the menu or the viewer. Main thread only.
#pragma once

#include <array>
#include <memory>

#include "app/shell/MainMenuLayout.h"
#include "app/shell/MenuButton.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "service/calibration/CalibrationViewDelegate.h"
#include "service/screens/HelpViewController.h"
#include "service/screens/QAStatusViewController.h"
#include "service/store/CalibrationHelper.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class Tavrix_Mobile_AppViewController : public ui::ViewController,
                                        public service::CalibrationHelper,
                                        public service::CalibrationViewDelegate {
  public:
    // The report button's title colour while it is disabled.
    static constexpr gfx::Color kReportDisabledColour{0.6f, 0.6f, 0.6f, 1.0f};

    // A new menu over `service` (the process's service when null), with its help page
    // "MainHelp" behind the information button and the logo in its bar.
    static std::shared_ptr<Tavrix_Mobile_AppViewController> create(
        service::NorvaneQAService* service = nullptr);

    // Use create(); public only for std::make_shared.
    explicit Tavrix_Mobile_AppViewController(service::NorvaneQAService* service);

    const std::shared_ptr<service::QAStatusViewController>& statusViewController() const {
        return statusViewController_;
    }
    const std::shared_ptr<ui::View>& statusView() const { return statusView_; }
    const std::shared_ptr<MenuButton>& reportButton() const { return reportButton_; }
    const std::shared_ptr<HelpViewController>& helpViewController() const {
        return helpViewController_;
    }
    // The button of an action (null before the view is loaded).
    std::shared_ptr<MenuButton> button(MenuButtonId id) const;

    // The menu's navigation item gets a Back button titled "Tavrix Mobile" for the screen
    // pushed next.
    void setBackBarButtonItem();

    // The actions; each push is animated.
    void showCalibrationView();
    void showQATestView();
    void showOverview();
    void showViewer();
    void showPreferences();
    void showIntegratorView();
    // Opens the product's web page (the setting "product.webPage", an https address) in the
    // browser; nothing without one (its button is then disabled). When no browser opens it,
    // "Website Not Opened" says why.
    void showSignUpView();
    // Asks the service to report the newest results now, and says in an alert what is being
    // sent (the newest calibration and test result not reported yet, or only the device's
    // name), or why nothing is sent (the service's answer). When that report then ends
    // undelivered, that alert (when still open) gives way to a second one that says why and
    // when it is tried again; a delivered report leaves it as it is.
    void reportNow();

    // CalibrationHelper: the first three forward to the service.
    bool isCalibrated() override;
    const float* _getLutRef() override;
    bool checkCalibration(const void* sender,
                          std::weak_ptr<ui::AlertViewDelegate> delegate) override;
    // The calibration screen, pushed over whichever screen is on top (the viewer asks so).
    void showCalibrationView(ui::ViewController& sender) override;

    // CalibrationViewDelegate: pops the calibration this menu opened when it is on top, back to
    // where it was opened. A calibration that ends under another screen (one another
    // application requested while its question was open) is left for the user to go back from:
    // popping the top then would take that other screen away.
    void calibrationEnded() override;

    void loadView() override;
    // Puts the status panel into its card (which starts the panel's observing).
    void viewDidLoad() override;
    // In this order: the status panel refreshes, the terms sheet unless accepted, the name
    // prompt unless a name is stored, the product page's button (enabled with a page to
    // open), the report button's disabled colour, its enabled state.
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // Whether a partner ID unlocks the report button for the configured access code: both
    // set, the code not empty, equal to the letter (case counts).
    static bool partnerIdMatches(const std::optional<std::string>& partnerId,
                                 const std::optional<std::string>& accessCode);

  private:
    service::NorvaneQAService& service() const;
    void push(std::shared_ptr<ui::ViewController> screen);
    std::shared_ptr<Tavrix_Mobile_AppViewController> self();

    service::NorvaneQAService* service_ = nullptr;
    std::shared_ptr<HelpViewController> helpViewController_;
    std::shared_ptr<service::QAStatusViewController> statusViewController_;
    std::shared_ptr<ui::View> statusView_;
    std::shared_ptr<MenuButton> reportButton_;
    std::array<std::shared_ptr<MenuButton>, kMenuButtonCount> buttons_;
    std::array<std::shared_ptr<ui::Label>, 2> headings_;
};

}  // namespace app
