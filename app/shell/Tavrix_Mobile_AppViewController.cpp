/*
 * Builds the main menu: a scrolling view holding a card with the service's status panel, two
 * headings and one button per MenuButtonId, each wired by index to a member action. loadView
 * creates these views, viewDidLoad puts the status panel into its card, and viewWillAppear
 * refreshes the panel, runs the prompts and store checks and sets which buttons are enabled. The
 * actions push screens through push(), which first sets the menu's Back item. reportNow asks the
 * service to upload and explains the result in alerts. Every service call goes through service(),
 * which falls back to the shared instance when none was given.
 */
#include "app/shell/Tavrix_Mobile_AppViewController.h"

#include <cctype>
#include <string>
#include <string_view>

#include "app/settings/Tavrix_Mobile_AppSettingsViewController.h"
#include "app/shell/IntegratorViewController.h"
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/viewer/ViewerViewController.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/base/settings.h"
#include "platform/system/url_opener.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/link_opener.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/qatest/QATestViewController.h"
#include "service/screens/OverViewViewController.h"
#include "service/screens/Utilities.h"
#include "service/store/NorvaneQAService.h"

namespace app {
namespace {

// The title and detail lines of one menu button.
struct ButtonText {
    const char* title;
    const char* detail;
};
// In the order of MenuButtonId.
constexpr std::array<ButtonText, kMenuButtonCount> kButtonTexts = {{
    {"Calibrate", "Match grey patches in eight steps"},
    {"QA Test", "Check how well the calibration works"},
    {"Overview", "Scores and calibrations over time"},
    {"Image Viewer", "Sample images through the calibration"},
    {"Report to Tavrix Server", "Send the newest results now"},
    {"Tavrix Website", "Sign up and learn more"},
    {"For Integrators", "Request calibrations from your app"},
    {"Settings", "Method, reporting, names, history"},
}};
// The two section headings, laid out by mainMenuLayout in this index order.
constexpr std::array<const char*, 2> kHeadings = {"Display", "Tavrix"};

// The product's page must be a web address the browser is given over https.
bool isProductPage(std::string_view url) {
    // A string that is only the scheme, or shorter, is rejected before the prefix is compared.
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || !sys::isOpenableURL(url))
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    }
    return true;
}

// Why the newest event of a kind is not sent: "no calibration is stored yet", "the newest
// calibration was reported already".
std::string notSent(service::UploadDue due, const char* name) {
    // Any value other than NothingStored is worded as "reported already".
    return due == service::UploadDue::NothingStored
               ? std::string("no ") + name + " is stored yet"
               : std::string("the newest ") + name + " was reported already";
}

// What a report started now sends, as the report button's alert says it.
std::string reportStartText(service::UploadContents contents) {
    using service::UploadDue;
    // For example, with the calibration Due and the test NothingStored, the result is "The newest
    // calibration is being sent to the Tavrix server; no QA test result is stored yet."
    constexpr const char* kCalibration = "calibration";
    constexpr const char* kTest = "QA test result";
    const bool calibration = contents.calibration == UploadDue::Due;
    const bool test = contents.test == UploadDue::Due;
    if (calibration && test)
        return "The newest calibration and QA test result are being sent to the Tavrix server.";
    if (calibration) {
        return "The newest calibration is being sent to the Tavrix server; " +
               notSent(contents.test, kTest) + ".";
    }
    if (test) {
        return "The newest QA test result is being sent to the Tavrix server; " +
               notSent(contents.calibration, kCalibration) + ".";
    }
    // Here neither event is Due, so only the device name goes out, and the two reasons are merged
    // when they are equal.
    const std::string only = "Only this device's name is sent to the Tavrix server: ";
    if (contents.calibration == contents.test) {
        return only + (contents.test == UploadDue::NothingStored
                           ? "no calibration or QA test result is stored yet."
                           : "the newest calibration and QA test result were reported already.");
    }
    // Mixed reasons, e.g. no calibration stored and the test already reported, are joined with ",
    // and ".
    return only + notSent(contents.calibration, kCalibration) + ", and " +
           notSent(contents.test, kTest) + ".";
}

// The menu's view: a light ground that lays the card, the headings and the buttons out by
// mainMenuLayout whenever its size changes, and scrolls the column (by wheel or drag) where it
// runs on below the view's foot.
class MainMenuView : public ui::ScrollView {
  public:
    using ui::ScrollView::ScrollView;

    std::shared_ptr<ui::View> card;
    std::array<std::shared_ptr<ui::Label>, 2> headings;
    std::array<std::shared_ptr<MenuButton>, kMenuButtonCount> buttons;

  protected:
    // The content size is set before the base lays out, so that scrolling uses the column's full
    // height; it is left alone when it is unchanged. Members that are still null are skipped.
    void layoutSubviews() override {
        const MainMenuLayout layout = mainMenuLayout(bounds().size);
        if (!(contentSize() == layout.contentSize))
            setContentSize(layout.contentSize);
        ui::ScrollView::layoutSubviews();
        if (card)
            card->setFrame(layout.statusCard);
        for (std::size_t i = 0; i < headings.size(); ++i) {
            if (headings[i])
                headings[i]->setFrame(layout.headings[i]);
        }
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i])
                buttons[i]->setFrame(layout.buttons[i]);
        }
    }
};

// The status panel's card: a white rounded box with a thin border.
class StatusCard : public ui::View {
  public:
    using ui::View::View;

  protected:
    // Draws nothing when there is no current context.
    void drawRect(const gfx::Rect&) override {
        gfx::Context* c = ui::currentGraphicsContext();
        if (!c)
            return;
        c->beginPath();
        // The half-point inset keeps the whole one-point stroke, which is centred on the path,
        // inside the bounds.
        c->addRoundedRect(bounds().insetBy(0.5f, 0.5f), 10);
        c->setFillColor(gfx::Color::white());
        c->setStrokeColor(gfx::Color::grey(0.7f));
        c->setLineWidth(1);
        c->drawPath(gfx::PathDrawingMode::FillStroke);
    }
};

}  // namespace

// The menu is made through make_shared, which self() needs, because loadView and the actions call
// shared_from_this.
std::shared_ptr<Tavrix_Mobile_AppViewController> Tavrix_Mobile_AppViewController::create(
    service::NorvaneQAService* service) {
    auto menu = std::make_shared<Tavrix_Mobile_AppViewController>(service);
    menu->setTitle("Tavrix Mobile");
    menu->helpViewController_ = HelpViewController::initWithURL(
        base::Bundle::main().urlForResource("MainHelp", "html").value_or(""), menu);
    Utilities::addNorvaneLogoTo(*menu);
    return menu;
}

Tavrix_Mobile_AppViewController::Tavrix_Mobile_AppViewController(service::NorvaneQAService* service)
    : service_(service) {}

service::NorvaneQAService& Tavrix_Mobile_AppViewController::service() const {
    // A null service_ means the process-wide shared service.
    return service_ ? *service_ : service::NorvaneQAService::sharedInstance();
}

std::shared_ptr<Tavrix_Mobile_AppViewController> Tavrix_Mobile_AppViewController::self() {
    return std::static_pointer_cast<Tavrix_Mobile_AppViewController>(shared_from_this());
}

std::shared_ptr<MenuButton> Tavrix_Mobile_AppViewController::button(MenuButtonId id) const {
    // Indexed by the enum's value; the slot holds null until loadView fills it and again after
    // viewDidUnload.
    return buttons_[static_cast<std::size_t>(id)];
}

void Tavrix_Mobile_AppViewController::loadView() {
    const gfx::Rect frame = ui::Application::shared().applicationFrame();
    // The root takes the application frame's size at the origin and resizes with its parent.
    auto root = std::make_shared<MainMenuView>(gfx::Rect{0, 0, frame.width(), frame.height()});
    root->setAutoresizingMask(ui::FlexibleSize);
    root->setBackgroundColor(gfx::Color::grey(0.9f));

    auto card = std::make_shared<StatusCard>();
    card->setBackgroundColor(gfx::Color::clear());
    // The panel sits inside the card's rounded border.
    statusView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 540, 96});
    statusView_->setBackgroundColor(gfx::Color::clear());
    card->setFrame({0, 0, 560, 110});
    statusView_->setFrame({10, 7, 540, 96});
    statusView_->setAutoresizingMask(ui::FlexibleSize);
    card->addSubview(statusView_);
    root->card = card;
    root->addSubview(card);

    for (std::size_t i = 0; i < kHeadings.size(); ++i) {
        auto heading = std::make_shared<ui::Label>();
        heading->setBackgroundColor(gfx::Color::clear());
        heading->setFont(gfx::Font::boldSystem(15));
        heading->setTextColor(gfx::Color::grey(0.35f));
        heading->setText(kHeadings[i]);
        // Each heading is kept both by the controller and by the view, which positions it in
        // layoutSubviews.
        headings_[i] = heading;
        root->headings[i] = heading;
        root->addSubview(heading);
    }
    using Action = void (Tavrix_Mobile_AppViewController::*)();
    // In the order of MenuButtonId, so actions[i] pairs with kButtonTexts[i]; for example index 4
    // is the report button and reportNow.
    constexpr std::array<Action, kMenuButtonCount> actions = {
        &Tavrix_Mobile_AppViewController::showCalibrationView,
        &Tavrix_Mobile_AppViewController::showQATestView,
        &Tavrix_Mobile_AppViewController::showOverview,
        &Tavrix_Mobile_AppViewController::showViewer,
        &Tavrix_Mobile_AppViewController::reportNow,
        &Tavrix_Mobile_AppViewController::showSignUpView,
        &Tavrix_Mobile_AppViewController::showIntegratorView,
        &Tavrix_Mobile_AppViewController::showPreferences,
    };
    const auto menu = self();
    for (std::size_t i = 0; i < kMenuButtonCount; ++i) {
        auto button = std::make_shared<MenuButton>(kButtonTexts[i].title, kButtonTexts[i].detail);
        const Action action = actions[i];
        button->addTarget(menu, action, ui::TouchUpInside);
        buttons_[i] = button;
        root->buttons[i] = button;
        root->addSubview(button);
    }
    // The report button is also held separately, because viewWillAppear restyles and enables it.
    reportButton_ = button(MenuButtonId::Report);
    statusViewController_ = std::make_shared<service::QAStatusViewController>(service_);
    setView(root);
}

void Tavrix_Mobile_AppViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Nothing is embedded when loadView did not create the panel or its holder.
    if (!statusViewController_ || !statusView_)
        return;
    auto panel = statusViewController_->view();
    statusView_->addSubview(panel);
    // The panel fills its holder, 540 by 96 as loadView sized it.
    panel->setFrame({0, 0, statusView_->frame().width(), statusView_->frame().height()});
}

void Tavrix_Mobile_AppViewController::viewWillAppear(bool animated) {
    // The status panel is refreshed before the base call and before the prompts are raised.
    if (statusViewController_)
        statusViewController_->viewWillAppear(animated);
    ui::ViewController::viewWillAppear(animated);
    Tavrix_Mobile_AppAppDelegate::checkTermsOfUse(self());
    Tavrix_Mobile_AppAppDelegate::checkDeviceName(self());
    // Once in a run, over the prompts: a history or settings file that could not be read,
    // results that cannot be saved, and why; a folder of the instance socket that could not be
    // used.
    service().checkStore();
    Tavrix_Mobile_AppAppDelegate::checkSettingsFile();
    Tavrix_Mobile_AppAppDelegate::checkInstanceFolder();
    if (const auto website = button(MenuButtonId::Website)) {
        const auto page = service().settings().value(base::settings::kProductWebPage);
        // The same test as showSignUpView, so the button is enabled exactly when its action would
        // open the page.
        website->setEnabled(page && isProductPage(*page));
    }
    if (!reportButton_)
        return;
    // The disabled colour is set first, so the state set next already shows in that colour.
    reportButton_->setTitleColor(kReportDisabledColour, ui::ControlStateDisabled);
    // For example, partner ID "abc" with code "abc" enables the button, while "ABC" against "abc",
    // or an empty code, leaves it disabled.
    reportButton_->setEnabled(
        partnerIdMatches(service().defaults().stringValue(service::defaults::kPartnerId),
                         service().settings().value(base::settings::kPartnerAccessCode)));
}

void Tavrix_Mobile_AppViewController::viewDidUnload() {
    // The views and buttons are dropped so that the next loadView builds them afresh; the help
    // page and the service pointer are kept.
    statusViewController_.reset();
    statusView_.reset();
    reportButton_.reset();
    buttons_ = {};
    headings_ = {};
    ui::ViewController::viewDidUnload();
}

bool Tavrix_Mobile_AppViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation) {
    return true;
}

bool Tavrix_Mobile_AppViewController::partnerIdMatches(
    const std::optional<std::string>& partnerId, const std::optional<std::string>& accessCode) {
    return partnerId && accessCode && !accessCode->empty() && *partnerId == *accessCode;
}

void Tavrix_Mobile_AppViewController::setBackBarButtonItem() {
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Tavrix Mobile", ui::BarButtonItemStyle::Bordered));
}

void Tavrix_Mobile_AppViewController::push(std::shared_ptr<ui::ViewController> screen) {
    const auto nav = navigationController();
    // Does nothing without a navigation controller or a screen to push.
    if (!nav || !screen)
        return;
    // The Back item is set on this menu before the push, so that the pushed screen's Back button
    // reads "Tavrix Mobile".
    setBackBarButtonItem();
    nav->pushViewController(std::move(screen), ui::Animated::Yes);
}

void Tavrix_Mobile_AppViewController::showCalibrationView() {
    auto screen = service().calibrationViewController(0);
    // The menu becomes the screen's delegate, so calibrationEnded can pop it when it finishes.
    screen->setDelegate(std::static_pointer_cast<service::CalibrationViewDelegate>(self()));
    push(std::move(screen));
}

void Tavrix_Mobile_AppViewController::showQATestView() {
    push(service().qaTestViewController(0));
}

void Tavrix_Mobile_AppViewController::showOverview() {
    push(service().overviewViewController());
}

void Tavrix_Mobile_AppViewController::showViewer() {
    auto viewer = ViewerViewController::create(&service().defaults());
    // The viewer gets the navigation controller and uses this menu as its CalibrationHelper, so a
    // calibration it asks for is pushed from here.
    viewer->setNavigationController(navigationController());
    viewer->setCalibrationHelper(std::static_pointer_cast<service::CalibrationHelper>(self()));
    push(std::move(viewer));
}

void Tavrix_Mobile_AppViewController::showPreferences() {
    // service_ is passed on as it is, which may be null.
    push(Tavrix_Mobile_AppSettingsViewController::create(service_));
}

void Tavrix_Mobile_AppViewController::showIntegratorView() {
    push(IntegratorViewController::create());
}

void Tavrix_Mobile_AppViewController::showSignUpView() {
    const auto page = service().settings().value(base::settings::kProductWebPage);
    // The page is checked again here as well as when the button is enabled, and a failure is
    // logged.
    if (!page || !isProductPage(*page)) {
        base::log("the product page is not opened: product.webPage holds no https address");
        return;
    }
    ui::openLink(*page, "Website Not Opened", "the Tavrix website");
}

void Tavrix_Mobile_AppViewController::reportNow() {
    // What the run will send, read before it starts: the history as it stands now.
    const service::UploadContents contents = service().uploads().contents();
    // The alert that says the report is being sent, once it is up: a run that ends undelivered
    // takes it down before "Report Not Delivered" is shown, so that closing the failure does not
    // leave "being sent" behind. A delivered run leaves it up: what it said would go has gone.
    auto beingSent = std::make_shared<std::weak_ptr<ui::AlertView>>();
    const service::UploadGate answer =
        service().upload([beingSent](const service::UploadOutcome& outcome) {
            const auto shown = beingSent->lock();
            if (!outcome.delivered && shown)
                shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), ui::Animated::No);
            // Every outcome is passed on, delivered or not.
            service::tellUndeliveredUpload(outcome);
        });
    // The default title and message cover every refusal other than the two handled below.
    std::string title = "Nothing Sent";
    std::string message = std::string("Nothing is sent to the Tavrix server: ") +
                          service::uploadGateText(answer) + ".";
    if (answer == service::UploadGate::Open) {
        *beingSent = ui::AlertView::showClose("Report to Tavrix Server", reportStartText(contents));
        return;
    }
    if (answer == service::UploadGate::Terminated) {
        title = "Reporting Stopped";
    } else if (answer == service::UploadGate::ReportingOff) {
        title = "Reporting Is Off";
        // The message names the settings row that turns reporting on.
        message += " Turn on \u201c" + Tavrix_Mobile_AppSettingsViewController::uploadRowLabel() +
                   "\u201d there to report.";
    }
    ui::AlertView::showClose(title, message);
}

bool Tavrix_Mobile_AppViewController::isCalibrated() {
    return service().isCalibrated();
}

const float* Tavrix_Mobile_AppViewController::_getLutRef() {
    return service()._getLutRef();
}

bool Tavrix_Mobile_AppViewController::checkCalibration(
    const void* sender, std::weak_ptr<ui::AlertViewDelegate> delegate) {
    return service().checkCalibration(sender, std::move(delegate));
}

// The sender is ignored; the screen is pushed over whatever is on top.
void Tavrix_Mobile_AppViewController::showCalibrationView(ui::ViewController&) {
    showCalibrationView();
}

void Tavrix_Mobile_AppViewController::calibrationEnded() {
    const auto nav = navigationController();
    if (!nav)
        return;
    // Pops only when the top is a calibration screen whose delegate is this menu. The comparison
    // uses the delegate base, because delegate() returns that type.
    const auto top =
        std::dynamic_pointer_cast<service::CalibrationViewController>(nav->topViewController());
    if (top && top->delegate().get() == static_cast<service::CalibrationViewDelegate*>(this))
        nav->popViewControllerAnimated(ui::Animated::Yes);
}

}  // namespace app
