#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"

#include <climits>
#include <cstdlib>

#include "app/integration/Tavrix_Mobile_Service_CalibrationDelegate.h"
#include "app/integration/Tavrix_Mobile_Service_QATestDelegate.h"
#include "app/integration/URLParser.h"
#include "app/integration/URLSyntax.h"
#include "platform/base/log.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/qatest/QATestViewController.h"
#include "service/store/NorvaneQAService.h"

namespace app {
namespace {

constexpr const char* kRequestHost = "com.norvane.get";
constexpr const char* kCalibrationPath = "/showCalibrationViewController";
constexpr const char* kQATestPath = "/showQATestViewController";

// Not owning: the program keeps its delegate for as long as it runs.
std::weak_ptr<Tavrix_Mobile_AppAppDelegate>& sharedDelegate() {
    static std::weak_ptr<Tavrix_Mobile_AppAppDelegate> delegate;
    return delegate;
}

// The integer at the start of the text (after blanks, with an optional sign), clamped to the
// 32-bit range; 0 when there is none.
std::int64_t integerValue(const std::optional<std::string>& text) {
    if (!text)
        return 0;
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

bool Tavrix_Mobile_AppAppDelegate::applicationDidFinishLaunchingWithOptions() {
    sharedDelegate() = shared_from_this();
    auto& defaults = base::UserDefaults::standard();
    defaults.registerDefaults({{"upload", base::PlistValue(std::string("YES"))}});
    defaults.registerDefaults({{"qaTestMethod", base::PlistValue(std::string("METHOD1"))}});
    defaults.registerDefaults({{"NorvanePartnerIdKey", base::PlistValue(std::string())}});
    if (const auto w = window()) {
        w->setBackgroundColor(gfx::Color::lightGrey());
        w->setRootViewController(navigationController_);
    }
    return true;
}

bool Tavrix_Mobile_AppAppDelegate::applicationOpenURL(const std::optional<std::string>& url,
                                                      std::string_view, const void*) {
    if (!url || !isWellFormedURL(*url) || urlHost(*url) != kRequestHost)
        return true;
    const std::string path = urlPath(*url).value_or("");
    auto& service = service_ ? *service_ : service::NorvaneQAService::sharedInstance();
    const URLParser parser = URLParser::initWithURLString(*url);
    if (path == kCalibrationPath) {
        auto screen = service.calibrationViewController(0);
        auto request = std::make_shared<Tavrix_Mobile_Service_CalibrationDelegate>(service_);
        readCaller(parser, *request);
        request->setNavigationController(navigationController_);
        request->setRequestedViewController(screen);
        screen->setRetainedDelegate(request);
        showRequested(screen, request);
    } else if (path == kQATestPath) {
        auto screen = service.qaTestViewController(0);
        auto request = std::make_shared<Tavrix_Mobile_Service_QATestDelegate>(service_);
        readCaller(parser, *request);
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
    if (const auto below = navigationController_->topViewController()) {
        below->navigationItem().setBackBarButtonItem(
            std::make_shared<ui::BarButtonItem>("Back", ui::BarButtonItemStyle::Bordered));
    }
    navigationController_->pushViewController(screen, ui::Animated::No);
    navigationController_->setTavrixDelegate(request);
}

}  // namespace app
