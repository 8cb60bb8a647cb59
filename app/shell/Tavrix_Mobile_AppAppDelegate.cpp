/*
 * Launches the shell and routes requests from other applications. Launching stores the
 * process-wide weak reference that shared() and shellDefaults() read. It also registers the
 * fallback defaults and a write-failure alert, then installs the navigation controller. The static
 * checks work without an instance: before launch they use the standard defaults, or do nothing.
 * applicationOpenURL filters a URL by form, host and path, builds the service's screen with a
 * request object filled from the query, and showRequested pushes the screen and hands the request
 * to the navigation controller.
 */
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"

#include <climits>
#include <cstdlib>

#include "app/integration/Tavrix_Mobile_Service_CalibrationDelegate.h"
#include "app/integration/Tavrix_Mobile_Service_QATestDelegate.h"
#include "app/integration/URLParser.h"
#include "app/integration/URLSyntax.h"
#include "app/settings/DeviceNamePrompt.h"
#include "app/shell/InstanceClaim.h"
#include "app/shell/TermsOfUseViewController.h"
#include "platform/base/log.h"
#include "platform/base/main_queue.h"
#include "platform/system/device_name.h"
#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/qatest/QATestViewController.h"
#include "service/store/NorvaneQAService.h"

namespace app {
namespace {

constexpr const char* kRequestHost = "com.norvane.get";
constexpr const char* kCalibrationPath = "/showCalibrationViewController";
constexpr const char* kQATestPath = "/showQATestViewController";

// Not owning: the program keeps its delegate for as long as it runs.
std::weak_ptr<Tavrix_Mobile_AppAppDelegate>& sharedDelegate() {
    // Weak, so the reference lapses once the delegate is destroyed and shared() then returns null.
    static std::weak_ptr<Tavrix_Mobile_AppAppDelegate> delegate;
    return delegate;
}

// The prompts on screen, so that a menu coming on screen again does not raise them twice.
std::weak_ptr<TermsOfUseViewController>& termsSheet() {
    static std::weak_ptr<TermsOfUseViewController> sheet;
    return sheet;
}
std::weak_ptr<ui::AlertView>& namePrompt() {
    static std::weak_ptr<ui::AlertView> alert;
    return alert;
}

// The defaults of the process's delegate, or the program's own before there is one.
base::UserDefaults& shellDefaults() {
    // The checks are static, so they reach the defaults through the stored delegate rather than
    // through this.
    const auto delegate = Tavrix_Mobile_AppAppDelegate::shared();
    return delegate ? delegate->defaults() : base::UserDefaults::standard();
}

// The integer at the start of the text (after blanks, with an optional sign), clamped to the
// 32-bit range; 0 when there is none.
std::int64_t integerValue(const std::optional<std::string>& text) {
    if (!text)
        return 0;
    // strtoll gives 0 when no digits follow the blanks and sign. For example, "  -12abc" gives
    // -12, "abc" gives 0, and "3000000000" is clamped to 2147483647.
    const long long value = std::strtoll(text->c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return value;
}

// The value as the log shows it: "(null)" when missing, control characters taken out.
std::string logged(const std::optional<std::string>& value) {
    return value ? printable(*value) : "(null)";
}

// Reads "callback" and "requester" into the request, with their log lines.
void readCaller(const URLParser& parser, URLRequest& request) {
    // A missing item leaves the target or requester empty and is logged as "(null)".
    request.setTarget(parser.valueForVariable("callback"));
    base::logf("Return target = %s", logged(request.target()).c_str());
    request.setRequester(parser.valueForVariable("requester"));
    base::logf("Requester = %s", logged(request.requester()).c_str());
}

}  // namespace

Tavrix_Mobile_AppAppDelegate::Tavrix_Mobile_AppAppDelegate(
    std::shared_ptr<Tavrix_Mobile_AppNavigationController> navigationController,
    service::NorvaneQAService* service)
    : navigationController_(std::move(navigationController)), service_(service) {}

std::shared_ptr<Tavrix_Mobile_AppAppDelegate> Tavrix_Mobile_AppAppDelegate::shared() {
    return sharedDelegate().lock();
}

std::shared_ptr<ui::Window> Tavrix_Mobile_AppAppDelegate::window() const {
    return ui::Application::shared().window();
}

base::UserDefaults& Tavrix_Mobile_AppAppDelegate::defaults() const {
    return service_ ? service_->defaults() : base::UserDefaults::standard();
}

bool Tavrix_Mobile_AppAppDelegate::applicationDidFinishLaunchingWithOptions() {
    // This must come first: shared(), shellDefaults() and the name prompt's delegate all go
    // through this reference. shared_from_this needs the delegate to be owned by a shared_ptr.
    sharedDelegate() = shared_from_this();
    auto& defaults = this->defaults();
    using namespace service::defaults;
    defaults.registerDefaults({{kUpload, base::PlistValue(std::string(kUploadFallback))}});
    defaults.registerDefaults(
        {{kQATestMethod, base::PlistValue(std::string(kQATestMethodFallback))}});
    defaults.registerDefaults({{kPartnerId, base::PlistValue(std::string(kPartnerIdFallback))}});
    // Heard on the thread that wrote (the upload worker writes too), told on the main thread.
    defaults.setWriteFailureHandler([weak = weak_from_this()](const std::string& why) {
        base::MainQueue::post([weak, why] {
            if (!weak.lock())
                return;
            ui::AlertView::showClose(
                "Settings cannot be saved.",
                "Settings you change in this run, such as the device name and the accepted "
                "terms, hold until the program ends but are not kept for the next start: " +
                    why + ".");
        });
    });
    // With no window yet, nothing is shown, yet launching still reports true.
    if (const auto w = window()) {
        w->setBackgroundColor(gfx::Color::lightGrey());
        w->setRootViewController(navigationController_);
    }
    return true;
}

bool Tavrix_Mobile_AppAppDelegate::checkTermsOfUse(
    const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller)
        return true;
    base::UserDefaults& defaults = shellDefaults();
    if (defaults.boolValue(service::defaults::kAccepted))
        return true;
    // A sheet still presented has a parent; once it is dismissed or released, the next check
    // presents a new one.
    if (const auto shown = termsSheet().lock(); shown && shown->parentViewController())
        return true;
    // The sheet writes its acceptance to the same defaults this check reads on the next
    // appearance.
    auto sheet = TermsOfUseViewController::create(&defaults);
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    // Kept only weakly; the presentation owns the sheet.
    termsSheet() = sheet;
    controller->presentModalViewController(sheet, ui::Animated::Yes);
    return true;
}

bool Tavrix_Mobile_AppAppDelegate::checkDeviceName(
    const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller)
        return true;
    // Any stored string counts as a name, the empty one too.
    if (shellDefaults().stringValue(service::defaults::kDeviceName))
        return true;
    if (const auto shown = namePrompt().lock(); shown && shown->isVisible())
        return true;
    auto alert = std::make_shared<ui::AlertView>(
        "Tavrix device name.", kDeviceNameMessage,
        std::static_pointer_cast<ui::AlertViewDelegate>(shared()), "I agree");
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->textFieldAtIndex(0)->setText(sys::deviceName());
    // Kept weakly, so a prompt that is gone no longer blocks the next ask.
    namePrompt() = alert;
    alert->show();
    return true;
}

void Tavrix_Mobile_AppAppDelegate::checkSettingsFile() {
    const auto delegate = shared();
    if (!delegate || delegate->settingsFileChecked_)
        return;
    // The flag lives on the process's delegate and is set before the alert, so the alert appears
    // at most once in a run however often the menu comes back.
    delegate->settingsFileChecked_ = true;
    const base::UserDefaults& defaults = delegate->defaults();
    // setAside holds a value only when the file was damaged and moved aside at the start.
    if (const auto& aside = defaults.setAside()) {
        ui::AlertView::showClose("The settings could not be read.",
                                 "The settings file " + defaults.file().string() +
                                     " could not be read: it is damaged (" + aside->why +
                                     "). It is kept as " + aside->keptAs.string() +
                                     ". The settings start again as at a first start.");
    }
}

void Tavrix_Mobile_AppAppDelegate::checkInstanceFolder() {
    const auto delegate = shared();
    if (!delegate || delegate->instanceFolderChecked_)
        return;
    // Set before the alert, like the settings check, so the alert is raised once in a run.
    delegate->instanceFolderChecked_ = true;
    if (const auto& refusal = instanceRefusal())
        ui::AlertView::showClose("Each start opens a new window.", instanceRefusalText(*refusal));
}

void Tavrix_Mobile_AppAppDelegate::setTavrixDeviceName(ui::AlertView* alert) {
    if (!alert)
        return;
    const auto field = alert->textFieldAtIndex(0);
    if (field && field->isEditing())
        field->resignFirstResponder();
    // A refused name leaves whatever was stored before untouched.
    if (const std::optional<std::string> name = promptedDeviceName(*alert))
        defaults().setString(service::defaults::kDeviceName, *name);
}

void Tavrix_Mobile_AppAppDelegate::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int) {
    setTavrixDeviceName(&alertView);
}

void Tavrix_Mobile_AppAppDelegate::alertViewWillDismissWithButtonIndex(ui::AlertView& alertView,
                                                                       int) {
    setTavrixDeviceName(&alertView);
}

void Tavrix_Mobile_AppAppDelegate::alertViewDidDismissWithButtonIndex(ui::AlertView& alertView,
                                                                      int) {
    // Stored before asking again, so askAgainUnlessNamed sees a name that was just accepted.
    setTavrixDeviceName(&alertView);
    askAgainUnlessNamed(alertView);
}

void Tavrix_Mobile_AppAppDelegate::alertViewCancel(ui::AlertView& alertView) {
    setTavrixDeviceName(&alertView);
}

bool Tavrix_Mobile_AppAppDelegate::alertViewShouldEnableFirstOtherButton(ui::AlertView&) {
    return false;
}

bool Tavrix_Mobile_AppAppDelegate::applicationOpenURL(const std::optional<std::string>& url,
                                                      std::string_view, const void*) {
    if (!url)
        return true;
    // The form is checked before the host and path are read, so text that is not a URL is never
    // parsed.
    if (!isWellFormedURL(*url)) {
        // Refused as the instance socket refuses one from a later run: by its length, since the
        // text is whatever the sender gave.
        base::logf("refused a request of %zu bytes that is not a well-formed URL", url->size());
        return true;
    }
    // Another host is ignored silently, yet the URL still counts as handled.
    if (urlHost(*url) != kRequestHost)
        return true;
    // A URL with no path yields "", which matches neither request path.
    const std::string path = urlPath(*url).value_or("");
    // Without a service given at construction, the shared service serves the request.
    auto& service = service_ ? *service_ : service::NorvaneQAService::sharedInstance();
    const URLParser parser = URLParser::initWithURLString(*url);
    if (path == kCalibrationPath) {
        auto screen = service.calibrationViewController(0);
        auto request = std::make_shared<Tavrix_Mobile_Service_CalibrationDelegate>(service_);
        readCaller(parser, *request);
        request->setNavigationController(navigationController_);
        request->setRequestedViewController(screen);
        // The screen holds the request, so the request lives as long as the screen does.
        screen->setRetainedDelegate(request);
        showRequested(screen, request);
    } else if (path == kQATestPath) {
        auto screen = service.qaTestViewController(0);
        auto request = std::make_shared<Tavrix_Mobile_Service_QATestDelegate>(service_);
        readCaller(parser, *request);
        // Missing or non-numeric scores become 0; for example, good=95 gives 95 and good=high
        // gives 0.
        request->setGoodScore(integerValue(parser.valueForVariable("good")));
        base::logf("Good score = %lld", static_cast<long long>(request->goodScore()));
        request->setExcellentScore(integerValue(parser.valueForVariable("excellent")));
        base::logf("Excellent score = %lld", static_cast<long long>(request->excellentScore()));
        // The screen's navigation controller is the one it is pushed on.
        request->setNavigationController(navigationController_);
        request->setRequestedViewController(screen);
        screen->setQaTestViewDelegate(request);
        showRequested(screen, request);
    }
    return true;
}

void Tavrix_Mobile_AppAppDelegate::showRequested(
    const std::shared_ptr<ui::ViewController>& screen,
    const std::shared_ptr<Tavrix_Mobile_AppNavigationControllerDelegate>& request) {
    // The back item set on the screen below gives the pushed screen a button reading "Back",
    // whatever that screen's title is.
    if (const auto below = navigationController_->topViewController()) {
        below->navigationItem().setBackBarButtonItem(
            std::make_shared<ui::BarButtonItem>("Back", ui::BarButtonItemStyle::Bordered));
    }
    navigationController_->pushViewController(screen, ui::Animated::No);
    // The request becomes the controller's pending one only after its screen is on top of the
    // stack.
    navigationController_->setTavrixDelegate(request);
}

}  // namespace app
