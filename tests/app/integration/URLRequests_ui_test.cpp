// Requests of other applications, on the headless host with the real service and screens over the
// main menu: the URL entry's routing, the query splitting, the LUT text, the result URLs, Back, the
// order of answers, a request bound to its own screen, the callback check, and a seal that fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/integration/LutText.h"
#include "app/integration/Tavrix_Mobile_Service_CalibrationDelegate.h"
#include "app/integration/Tavrix_Mobile_Service_QATestDelegate.h"
#include "app/integration/TransportUtility.h"
#include "app/integration/URLParser.h"
#include "app/integration/URLSyntax.h"
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/shell/Tavrix_Mobile_AppViewController.h"
#include "platform/base/log.h"
#include "platform/base/paths.h"
#include "platform/base/user_defaults.h"
#include "platform/crypto/aes.h"
#include "platform/host/headless.h"
#include "platform/system/reachability.h"
#include "platform/system/url_opener.h"
#include "platform/ui/alert_view.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/qatest/QATestViewController.h"
#include "service/store/NorvaneQAService.h"
#include "tests/support/process.h"

namespace app {
namespace {

// A test vector, not a secret.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kCalibrate = "tavrix://com.norvane.get/showCalibrationViewController";
const std::string kTest = "tavrix://com.norvane.get/showQATestViewController";

// The program's configuration for this test program: a directory of its own holding
// tavrix.conf with the transport key, so the standard settings and defaults stay out of home.
class ConfigDirectory : public ::testing::Environment {
  public:
    // Runs once, before any fixture, so every service launched in this program reads the key from
    // this directory and not from the user's home.
    void SetUp() override {
        dir_ = std::make_unique<support::TempDir>("url-requests-config");
        // The key file is written readable by its owner alone (0600); a key file open to other
        // users is refused, as the open.key case near the end shows.
        dir_->write("tavrix.conf", "transport.key = " + kKey + "\n", 0600);
        ::setenv("TAVRIX_CONFIG_DIR", dir_->path().c_str(), 1);
    }
    // Dropping the TempDir removes the directory after the last test.
    void TearDown() override { dir_.reset(); }

  private:
    std::unique_ptr<support::TempDir> dir_;
};
// AddGlobalTestEnvironment takes ownership of the environment and runs its SetUp before the first
// test, so TAVRIX_CONFIG_DIR already points at the key directory when any fixture launches the
// service.
const auto* const kConfig = ::testing::AddGlobalTestEnvironment(new ConfigDirectory);

// Each test gets its own defaults file, data store and headless window, and starts with the main
// menu already launched over an offline service.
class URLRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        // The defaults live in this test's own temporary directory, so no value carries over from
        // one test to the next.
        defaults_ = std::make_unique<base::UserDefaults>(dir_.file("defaults.plist"));
        // The headless host is a 1024 by 768 window at scale 1; taps and drags below use its
        // window coordinates.
        host_ = std::make_unique<host::Headless>(gfx::Size{1024, 768}, 1);
        // The main menu at the root, its first-run questions answered at an earlier start:
        // requests come in over it.
        defaults_->setBool(service::defaults::kAccepted, true);
        defaults_->setString(service::defaults::kDeviceName, "Reading room");
        // The defaults are written before launch so the service finds the first-run questions
        // answered and shows the menu, not a prompt.
        launch();
    }
    // quit drops the delegate, navigation, root and service before the host goes, so nothing the
    // host drives outlives it.
    void TearDown() override {
        quit();
        host_.reset();
    }
    // The application starts over its service, which reads `settings` (the program's own,
    // with the transport key of this test program's tavrix.conf, when null).
    void launch(base::Settings* settings = nullptr) {
        // The one reachability object reports NotReachable and is passed for both network checks,
        // so no upload can start during these tests.
        auto offline =
            std::make_shared<sys::Reachability>([] { return sys::NetworkStatus::NotReachable; });
        service_ =
            std::make_unique<service::NorvaneQAService>(service::NorvaneQAService::Environment{
                dir_.file("dataStore.sqlite"), defaults_.get(), offline, offline, settings});
        // The root view controller, navigation controller and app delegate are built over the
        // service in this order, each holding what the one before made.
        root_ = Tavrix_Mobile_AppViewController::create(service_.get());
        nav_ = Tavrix_Mobile_AppNavigationController::create(root_);
        delegate_ = std::make_shared<Tavrix_Mobile_AppAppDelegate>(nav_, service_.get());
        // ASSERT in a void helper returns only from launch; the calling test goes on, but a failed
        // launch is recorded.
        ASSERT_TRUE(delegate_->applicationDidFinishLaunchingWithOptions());
        // Runs the work queued during launch so the menu is on screen before the test acts.
        host_->runPending();
    }
    // Released in reverse order of creation: the delegate first, the service last, since the
    // objects before it were built over it.
    void quit() {
        delegate_.reset();
        nav_.reset();
        root_.reset();
        service_.reset();
    }

    // Hands the URL to the delegate as another application would, then pumps the main loop so any
    // screen push has happened before the test looks at the top.
    void open(const std::optional<std::string>& url) {
        EXPECT_TRUE(delegate_->applicationOpenURL(url));
        host_->runPending();
    }
    // The casting helpers below return null when the top screen is of another type, which the
    // tests use to check where a URL was routed.
    std::shared_ptr<ui::ViewController> top() const { return nav_->topViewController(); }
    std::shared_ptr<service::CalibrationViewController> calibrationOnTop() const {
        return std::dynamic_pointer_cast<service::CalibrationViewController>(top());
    }
    std::shared_ptr<service::QATestViewController> testOnTop() const {
        return std::dynamic_pointer_cast<service::QATestViewController>(top());
    }
    // The view's own centre is converted out of its coordinates before the host taps there.
    void tapCentre(const ui::View& v) {
        host_->tap(v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr));
    }
    // The user leaves the top screen with the bar's Back button.
    void back() {
        // The Back button exists only while a screen stands above the root, so a null here means
        // nothing was pushed.
        auto button = nav_->navigationBar()->backButton();
        ASSERT_NE(button, nullptr);
        tapCentre(*button);
        // Half a second of host time lets the pop animation finish before the test inspects the
        // stack.
        host_->advance(0.5);
    }
    // Presses "Next" through the eight steps of the calibration on top: its question is open.
    void runCalibrationSteps() {
        auto screen = calibrationOnTop();
        ASSERT_NE(screen, nullptr);
        // Each tap on the set-point button moves the calibration one step; after the eighth the
        // screen asks its Yes/No question, which the next line checks.
        for (int i = 0; i < 8; ++i)
            tapCentre(*screen->calibrationView()->setPointButton());
        ASSERT_NE(alert(), nullptr);
    }
    std::shared_ptr<ui::AlertView> alert() const { return host_->window().topAlert(); }
    std::vector<std::string> opened() const { return recorder_.urls(); }
    // The LUT text a result URL carries, decrypted.
    static std::optional<std::string> lutIn(const std::string& url, const std::string& callback) {
        // The result URL is the callback followed by "?lut=" and the sealed text; a URL of any
        // other shape gives nullopt rather than a decryption attempt.
        const std::string prefix = callback + "?lut=";
        if (url.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        // Decrypted with the same key written to tavrix.conf, so a match shows the program sealed
        // with that key.
        return TransportUtility::decryptString(url.substr(prefix.size()), kKey);
    }

    // Declared first, so it is destroyed last, after every member that writes files into it.
    support::TempDir dir_{"url-requests"};
    sys::UrlOpenRecorder recorder_;
    base::LogCapture log_;
    std::unique_ptr<base::UserDefaults> defaults_;
    std::unique_ptr<service::NorvaneQAService> service_;
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<Tavrix_Mobile_AppViewController> root_;
    std::shared_ptr<Tavrix_Mobile_AppNavigationController> nav_;
    std::shared_ptr<Tavrix_Mobile_AppAppDelegate> delegate_;
};

// After launch the shell has registered fallback values in the service's defaults: reporting on
// ("YES"), test method METHOD1 and an empty partner ID.
TEST_F(URLRequests, LaunchRegistersTheFallbacksAndShowsTheNavigationController) {
    // The shell's defaults are the service's (the program's own in the program).
    auto& defaults = *defaults_;
    // Comparing addresses shows the shell and the service share one defaults object, not two
    // copies.
    EXPECT_EQ(&delegate_->defaults(), defaults_.get());
    EXPECT_TRUE(defaults.boolValue(service::defaults::kUpload));
    EXPECT_EQ(defaults.stringValue(service::defaults::kUpload), "YES");
    EXPECT_EQ(defaults.stringValue(service::defaults::kQATestMethod), "METHOD1");
    EXPECT_EQ(defaults.stringValue(service::defaults::kPartnerId), "");
    EXPECT_EQ(host_->window().rootViewController(), nav_);
    EXPECT_EQ(host_->window().backgroundColor(), gfx::Color::lightGrey());
    EXPECT_EQ(Tavrix_Mobile_AppAppDelegate::shared(), delegate_);
}

// Each case opens a URL and checks either the screen pushed with its request's target and
// requester, or that the menu stayed on top with the expected log.
TEST_F(URLRequests, TheEntryRoutesByExactHostAndPath) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        enum { None, Calibration, Test } screen;
        const char* target;
        const char* requester;
        // Refused cases are the ones the parser cannot read as URLs: a space in the query, or no
        // scheme.
        bool refused = false;  // not a URL: refused with a line in the log
    } cases[] = {
        {"a calibration request", kCalibrate + "?callback=x-caller://done&requester=Viewer",
         Case::Calibration, "x-caller://done", "Viewer"},
        {"a test request of any scheme",
         "other://com.norvane.get/showQATestViewController"
         "?requester=QA&callback=x-caller:r",
         Case::Test, "x-caller:r", "QA"},
        {"no query", kCalibrate, Case::Calibration, nullptr, nullptr},
        {"a host differing in case", "tavrix://com.Norvane.get/showCalibrationViewController",
         Case::None, nullptr, nullptr},
        {"another host", "tavrix://com.norvane.got/showCalibrationViewController", Case::None,
         nullptr, nullptr},
        {"another path", "tavrix://com.norvane.get/showOverview?callback=x:y", Case::None, nullptr,
         nullptr},
        {"a path differing in case", "tavrix://com.norvane.get/showcalibrationviewcontroller",
         Case::None, nullptr, nullptr},
        {"no path", "tavrix://com.norvane.get?callback=x:y", Case::None, nullptr, nullptr},
        {"no authority", "tavrix:com.norvane.get/showCalibrationViewController", Case::None,
         nullptr, nullptr},
        {"not a URL", "tavrix://com.norvane.get/showCalibrationViewController?a=b c", Case::None,
         nullptr, nullptr, true},
        {"no scheme", "com.norvane.get/showCalibrationViewController", Case::None, nullptr, nullptr,
         true},
        {"no URL", std::nullopt, Case::None, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so the refusal or the absence of lines belongs to this URL
        // alone.
        log_.clear();
        open(c.url);
        std::shared_ptr<URLRequest> request;
        if (c.screen == Case::Calibration) {
            ASSERT_NE(calibrationOnTop(), nullptr);
            request = std::dynamic_pointer_cast<URLRequest>(calibrationOnTop()->delegate());
        } else if (c.screen == Case::Test) {
            ASSERT_NE(testOnTop(), nullptr);
            request = std::dynamic_pointer_cast<URLRequest>(testOnTop()->qaTestViewDelegate());
        } else {
            EXPECT_EQ(top(), root_);
            // What is not a URL is refused by its length, as the instance socket refuses it;
            // anything else is ignored without a trace.
            if (c.refused) {
                // The refusal gives only the length: for "no scheme" the string
                // "com.norvane.get/showCalibrationViewController" is 45 bytes, so the line reads
                // "refused a request of 45 bytes that is not a well-formed URL".
                ASSERT_EQ(log_.lines().size(), 1u);
                EXPECT_EQ(log_.lines()[0], "refused a request of " + std::to_string(c.url->size()) +
                                               " bytes that is not a well-formed URL");
            } else {
                EXPECT_TRUE(log_.lines().empty());
            }
            continue;
        }
        ASSERT_NE(request, nullptr);
        // A missing callback or requester is nullopt, and the log prints it as "(null)".
        EXPECT_EQ(request->target(),
                  c.target ? std::optional<std::string>(c.target) : std::nullopt);
        EXPECT_EQ(request->requester(),
                  c.requester ? std::optional<std::string>(c.requester) : std::nullopt);
        // The navigation controller holds the request as its delegate while its screen is pushed;
        // this is what lets Back answer the caller.
        EXPECT_EQ(nav_->tavrixDelegate(), request);
        EXPECT_EQ(request->requestedViewController(), top());
        EXPECT_TRUE(
            log_.contains(std::string("Return target = ") + (c.target ? c.target : "(null)")));
        EXPECT_TRUE(
            log_.contains(std::string("Requester = ") + (c.requester ? c.requester : "(null)")));
        EXPECT_EQ(nav_->navigationBar()->backButton()->titleForState(ui::ControlStateNormal),
                  "Back");
        // Popping without animation returns to the menu at once, so the next case starts from the
        // root.
        nav_->popToRootViewControllerAnimated(ui::Animated::No);
    }
}

// Scores take the leading integer of the raw value: "-2x" gives -2, "+12abc" gives 12, anything
// starting with another character gives 0, and 99999999999 saturates at 2147483647.
TEST_F(URLRequests, TestScoresAreTheLeadingIntegerOrZero) {
    struct Case {
        std::string query;
        std::int64_t good, excellent;
    } cases[] = {
        {"?callback=x:y", 0, 0},
        {"?good=3&excellent=9", 3, 9},
        {"?good=%207&excellent=-2x", 0, -2},
        {"?good=x-1&excellent=+12abc", 0, 12},
        {"?good=99999999999&excellent=high", 2147483647, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        log_.clear();
        open(kTest + c.query);
        ASSERT_NE(testOnTop(), nullptr);
        auto request = std::dynamic_pointer_cast<Tavrix_Mobile_Service_QATestDelegate>(
            testOnTop()->qaTestViewDelegate());
        ASSERT_NE(request, nullptr);
        // "%207" gives 0 because percent-escapes are not decoded, so the value starts with '%'
        // rather than a digit.
        EXPECT_EQ(request->goodScore(), c.good);
        EXPECT_EQ(request->excellentScore(), c.excellent);
        EXPECT_TRUE(log_.contains("Good score = " + std::to_string(c.good)));
        EXPECT_TRUE(log_.contains("Excellent score = " + std::to_string(c.excellent)));
        nav_->popToRootViewControllerAnimated(ui::Animated::No);
    }
}

// The parser splits the query as written, without decoding: items end at '&', inside an item '?'
// and '=' stay, and the first item with the exact name and a non-empty value counts.
TEST(URLParserQuery, ItemsAndValuesAsWritten) {
    struct Case {
        const char* name;
        std::string url, variable;
        std::optional<std::string> value;
    } cases[] = {
        {"a callback with '&' is cut", "x://h/p?callback=a://b&c=d", "callback", "a://b"},
        {"'?' and '=' stay", "x://h/p?callback=a://b?x=1=2", "callback", "a://b?x=1=2"},
        {"percent-escapes stay", "x://h/p?callback=a://b%26c+d", "callback", "a://b%26c+d"},
        {"an empty value lets a later one count", "x://h/p?callback=&callback=a://b", "callback",
         "a://b"},
        {"a name alone is no value", "x://h/p?callback&callback=", "callback", std::nullopt},
        {"names are case-sensitive", "x://h/p?Callback=a://b", "callback", std::nullopt},
        {"a longer name is another name", "x://h/p?callbacks=a://b", "callback", std::nullopt},
        {"skipped separators", "x://h/p??&&callback=v&&", "callback", "v"},
        {"no query", "x://h/p", "callback", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(URLParser::initWithURLString(c.url).valueForVariable(c.variable), c.value)
            << c.name;
    // The query starts at the first '?'; empty items are dropped and a leading '?' of an item is
    // skipped, so "?d" becomes "d" while "b=2?c" keeps its '?'.
    EXPECT_EQ(URLParser::initWithURLString("x://h?&a=1&&b=2?c&?d&").variables(),
              (std::vector<std::string>{"a=1", "b=2?c", "d"}));
    // With no '?' there is no query, even when the path holds '&' and '='.
    EXPECT_TRUE(URLParser::initWithURLString("x://h/p&a=1").variables().empty());
}

// Compares the uncalibrated LUT text with its form after a calibration and with the sealed text
// sent to the caller.
TEST_F(URLRequests, TheLutTextOfTheIdentityAndOfACalibration) {
    const auto identity = lutText(*service_);
    ASSERT_TRUE(identity);
    // The length follows from 256 items of "name=d.dddddd" joined by '&': 658 name digits (10
    // one-digit, 90 two-digit, 156 three-digit) plus 256 '=' plus 256×8 value characters plus 255
    // '&' is 3217.
    EXPECT_EQ(identity->size(), 3217u);
    EXPECT_EQ(identity->substr(0, 20), "0=0.000000&1=0.00392");
    EXPECT_NE(identity->find("&80=0.313726&"), std::string::npos);
    EXPECT_NE(identity->find("&131=0.513726&"), std::string::npos);
    EXPECT_NE(identity->find("&182=0.713726&"), std::string::npos);
    // The last item is "&255=1.000000", 13 characters, so the text ends at level 255 without a
    // trailing '&'.
    EXPECT_EQ(identity->substr(identity->size() - 13), "&255=1.000000");

    // After a calibration, every item is its input level and the service's lookup of i/255.
    open(kCalibrate + "?callback=x-caller://done");
    // The calibration then asks its question; "Yes" on the next line puts the new calibration in
    // force.
    runCalibrationSteps();
    ASSERT_TRUE(host_->answerAlert("Yes"));
    ASSERT_TRUE(service_->isCalibrated());
    const auto calibrated = lutText(*service_);
    ASSERT_TRUE(calibrated);
    EXPECT_NE(*calibrated, *identity);
    // Parsing back into a map keyed by level checks that every level 0 to 255 appears exactly
    // once.
    const auto items = TransportUtility::parameters(*calibrated);
    ASSERT_EQ(items.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const std::string value = items.at(std::to_string(i));
        ASSERT_EQ(value.size(), 8u) << i;  // d.dddddd
        // Six decimals round by at most 5e-7, so the text matches the service's lookup within that
        // bound.
        EXPECT_NEAR(std::stod(value), service_->lookup(static_cast<float>(i) / 255.0f), 5e-7) << i;
    }
    ASSERT_EQ(opened().size(), 1u);
    // Exactly one URL was opened, the sealed calibrated text, so "Yes" answers the caller with the
    // new LUT.
    EXPECT_EQ(lutIn(opened()[0], "x-caller://done"), *calibrated);
}

TEST_F(URLRequests, ResultUrlsCarryTheSealedLutOrTheScore) {
    // "No" keeps the LUT in force (the identity here); the callback's own query gets a second '?'.
    open(kCalibrate + "?callback=x-caller://r?id=7&requester=App");
    runCalibrationSteps();
    ASSERT_TRUE(host_->answerAlert("No"));
    EXPECT_EQ(top(), root_);
    ASSERT_EQ(opened().size(), 1u);
    const std::string url = opened()[0];
    EXPECT_EQ(url.find("x-caller://r?id=7?lut="), 0u);
    // The sealed part has a fixed length because the identity text always has 3217 characters.
    EXPECT_EQ(url.size(), std::string("x-caller://r?id=7?lut=").size() + 4312);
    EXPECT_EQ(lutIn(url, "x-caller://r?id=7"), lutText(*service_));
    // "=0.0039" begins item 1's value in the identity text, so no log line may carry the plain
    // LUT.
    for (const auto& line : log_.lines())  // the LUT text is never logged
        EXPECT_EQ(line.find("=0.0039"), std::string::npos) << line;

    // A test with no stored result gives 0, then the newest result's calibrated score.
    open(kTest + "?callback=x-caller:score");
    // No test event is stored yet, so the score is 0.
    testOnTop()->testEnded();
    // Inserts an event with calibrated score 7 into the service's list, making it the newest
    // result for the next test.
    auto event = service_->managedObjectContext()->insert<service::QATestEvent>();
    event->setCalibratedScore(7);
    service_->qaTestEvents().push_back(event);
    open(kTest + "?callback=x-caller:score&good=5");
    testOnTop()->testEnded();
    EXPECT_EQ(top(), root_);
    const auto all = opened();
    // The first opened URL is the LUT from the calibration above; only the two score answers are
    // compared here.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()),
              (std::vector<std::string>{"x-caller:score?score=0", "x-caller:score?score=7"}));
}

TEST_F(URLRequests, BackOpensTheBareCallbackThenPopsAndTheScreenNeverAnswersAgain) {
    open(kCalibrate + "?callback=x-caller://cancelled");
    auto screen = calibrationOnTop();
    ASSERT_NE(screen, nullptr);
    std::size_t stackWhenOpened = 0;
    std::vector<std::string> backOpened;
    const auto previous = sys::UrlOpener::setLauncher(
        [&](const std::vector<std::string>& argv, const sys::UrlOpener::Ended& ended) {
            stackWhenOpened = nav_->viewControllers().size();
            backOpened.push_back(argv[1]);
            ended(sys::LaunchOutcome::succeeded());
            return true;
        });
    back();
    // Restored right after Back so the recorder sees every later open.
    sys::UrlOpener::setLauncher(previous);
    EXPECT_EQ(backOpened, std::vector<std::string>{"x-caller://cancelled"});
    // Two screens on the stack means the URL was opened while the calibration was still pushed,
    // before the pop.
    EXPECT_EQ(stackWhenOpened, 2u);  // opened before the pop
    EXPECT_EQ(top(), root_);
    EXPECT_EQ(nav_->tavrixDelegate(), nullptr);
    // The request was detached by Back, so the screen's own end afterwards opens nothing.
    screen->calibrationEnded();  // the screen's own end, afterwards
    screen.reset();
    EXPECT_TRUE(opened().empty());

    // A calibration opened from the menu answers no one.
    auto menu = service_->calibrationViewController(0);
    nav_->pushViewController(menu, ui::Animated::No);
    back();
    EXPECT_EQ(top(), root_);
    EXPECT_TRUE(opened().empty());
}

// A screen's end answers only its own request: a second request that arrived while the first's
// question was open stays on top and pending, and each caller hears once, from its own screen.
TEST_F(URLRequests, ASecondRequestDuringTheQuestionKeepsEachAnswerWithItsScreen) {
    // The first request's calibration is run up to its open question before the second request
    // arrives.
    open(kCalibrate + "?callback=x-first://lut");
    auto first = calibrationOnTop();
    runCalibrationSteps();
    open(kTest + "?callback=x-second://score");
    auto second = testOnTop();
    ASSERT_NE(second, nullptr);
    // The question still belongs to the calibration under the test, and answering it opens only
    // the first caller's LUT.
    ASSERT_TRUE(host_->answerAlert("Yes"));  // the first screen's question, under the test
    EXPECT_EQ(top(), second);                // not popped in its place
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(lutIn(opened()[0], "x-first://lut"), lutText(*service_));
    // After the first request has answered, the navigation controller's delegate is the second
    // request, the one whose screen is on top.
    EXPECT_EQ(std::dynamic_pointer_cast<URLRequest>(nav_->tavrixDelegate()),
              std::dynamic_pointer_cast<URLRequest>(second->qaTestViewDelegate()));

    // Back on the test opens the second callback bare, which is the cancel answer, and shows the
    // first screen again.
    back();  // leaves the test: its own caller hears "cancelled"
    EXPECT_EQ(opened().back(), "x-second://score");
    EXPECT_EQ(top(), first);
    // No new URL on this Back, since the first request has already answered.
    back();  // the first request has answered already
    EXPECT_EQ(top(), root_);
    EXPECT_EQ(opened().size(), 2u);
}

// A calibration pushed by hand above a pending request must not answer or detach that request when
// it ends.
TEST_F(URLRequests, AScreenPushedAboveAPendingOneIsNotItsBack) {
    open(kTest + "?callback=x-caller:test");
    auto requested = testOnTop();
    // A calibration the user opens above it, ended by a delegate that pops it (as the menu does).
    struct PopOnEnd : service::CalibrationViewDelegate {
        // Held weakly, so this delegate does not keep the navigation controller alive.
        std::weak_ptr<Tavrix_Mobile_AppNavigationController> nav;
        void calibrationEnded() override {
            nav.lock()->popViewControllerAnimated(ui::Animated::Yes);
        }
    };
    auto popper = std::make_shared<PopOnEnd>();
    popper->nav = nav_;
    auto menuCalibration = service_->calibrationViewController(0);
    // This delegate ends the calibration by popping itself, as the menu's delegate does, without
    // touching the request below.
    menuCalibration->setDelegate(popper);
    nav_->pushViewController(menuCalibration, ui::Animated::No);
    host_->runPending();
    runCalibrationSteps();
    ASSERT_TRUE(host_->answerAlert("No"));
    host_->advance(0.5);
    // The pending test is on top again, nothing was opened, and its request is still the
    // navigation delegate.
    EXPECT_EQ(top(), requested);
    EXPECT_TRUE(opened().empty());
    EXPECT_NE(nav_->tavrixDelegate(), nullptr);
    back();
    EXPECT_EQ(opened(), std::vector<std::string>{"x-caller:test"});
}

// A newer request that finishes first answers only its own caller and leaves the older request
// pending for Back.
TEST_F(URLRequests, AReplacedRequestStillAnswersItsOwnCaller) {
    open(kCalibrate + "?callback=x-first://lut");
    auto first = calibrationOnTop();
    open(kTest + "?callback=x-second://score");
    // Ending the test answers "?score=0" and pops back to the calibration of the first request.
    testOnTop()->testEnded();  // the newer request finishes first
    EXPECT_EQ(top(), first);
    EXPECT_EQ(opened(), std::vector<std::string>{"x-second://score?score=0"});
    back();  // the replaced request is still pending for its own screen
    EXPECT_EQ(opened().back(), "x-first://lut");
    EXPECT_EQ(top(), root_);
}

// An answer that no program takes is told on screen, not lost: after Back, a finished
// calibration and a finished test alike, "Communication failed." says why, without the
// answer's query.
TEST_F(URLRequests, AnAnswerThatCannotBeOpenedIsToldWithTheReason) {
    // Each case makes the recorded open end with a given outcome, and the reason in the alert is
    // built from that outcome.
    const std::string unable = "Unable to return to the calling application: ";
    struct Case {
        const char* name;
        std::string request;
        std::function<void()> finish;
        sys::LaunchOutcome outcome;
        std::string reason;
    } cases[] = {
        {"Back, no program for the scheme", kTest + "?callback=x-viewer://r&requester=PACS",
         [this] { back(); }, sys::LaunchOutcome::exited(3),
         "no program for x-viewer addresses is set up on this computer (xdg-open ended with "
         "status 3)"},
        {"a finished calibration, the program failing", kCalibrate + "?callback=x-viewer://r",
         [this] {
             runCalibrationSteps();
             ASSERT_TRUE(host_->answerAlert("Yes"));
         },
         sys::LaunchOutcome::exited(4),
         "the program for x-viewer addresses reported a failure (xdg-open ended with status 4)"},
        {"a finished test, xdg-open missing", kTest + "?callback=x-viewer://r",
         [this] { testOnTop()->testEnded(); }, sys::LaunchOutcome::notStarted(ENOENT),
         "xdg-open could not be started (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outcome is set before the request, so the answer's open fails in the way the case
        // names.
        recorder_.setOutcome(c.outcome);
        open(c.request);
        c.finish();
        host_->runPending();
        // The screen is popped even though the answer failed; the alert tells the user instead.
        EXPECT_EQ(top(), root_);
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), "Communication failed.");
        EXPECT_EQ(alert()->message(), unable + c.reason + ".");
        ASSERT_TRUE(host_->answerAlert("Close"));
        EXPECT_EQ(alert(), nullptr);
    }
    // Every case made one open attempt, failed or not, so three URLs were recorded.
    EXPECT_EQ(opened().size(), 3u);
}

// The real opener: a stand-in xdg-open on PATH that finds no program for the scheme, as
// xdg-open does (status 3). Its status comes back to the main thread as the alert.
TEST_F(URLRequests, AnXdgOpenThatFindsNoProgramIsToldAfterBack) {
    // Writes a shell script named xdg-open that prints an error and exits with status 3, and puts
    // its directory first on PATH.
    const std::string bin = dir_.file("bin");
    std::filesystem::create_directories(bin);
    support::writeFile(bin + "/xdg-open",
                       "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                       "exit 3\n",
                       0755);
    const char* path = std::getenv("PATH");
    // PATH may be unset; the empty fallback keeps the restore below well-defined.
    const std::string oldPath = path ? path : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    // An empty launcher selects the real one, which starts xdg-open as a process; the recorder
    // puts back its own launcher afterwards.
    sys::UrlOpener::setLauncher({});  // the real launcher; the recorder restores its own after
    open(kTest + "?callback=x-viewer://r&requester=PACS");
    back();
    // The exit status arrives from the launch asynchronously, so the main loop is pumped up to
    // 1000 times 10 ms (10 s) until the alert shows; PATH is restored before any assertion can
    // return early.
    for (int i = 0; i < 1000 && !alert(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        host_->runPending();
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Communication failed.");
    EXPECT_EQ(alert()->message(),
              "Unable to return to the calling application: no program for x-viewer addresses "
              "is set up on this computer (xdg-open ended with status 3).");
    // The same reason is also logged, not only shown.
    EXPECT_TRUE(log_.contains("launch failed: no program for x-viewer addresses"));
}

// Accepts only well-formed URLs whose scheme is neither the program's own nor a web, file, mail,
// script or data scheme; it also refuses controls, spaces, bad escapes, non-ASCII bytes and
// overlong text.
TEST(CallbackCheck, OnlyWellFormedUrlsOfOtherSchemes) {
    struct Case {
        std::string url;
        bool accepted;
    } cases[] = {
        {"x-caller://done", true},
        {"viewer+app.v2:result", true},
        {"x-caller://user@[::1]:8080/a/b?c=d/e?f#g", true},
        {"x-caller://h/%41%2f", true},
        {"x-caller:", true},
        {"tavrix://com.norvane.get/showCalibrationViewController", false},
        {"TAVRIX://x", false},
        {"file:///etc/passwd", false},
        {"http://example.com/", false},
        {"HTTPS://example.com/", false},
        {"ftp://h/", false},
        {"smb://h/s", false},
        {"sftp://h/", false},
        {"data:text/html,x", false},
        {"JavaScript:alert(1)", false},
        {"mailto:a@b", false},
        {"", false},
        {"-x:y", false},
        {"1x:y", false},
        {"x-caller", false},
        {"x-caller://do ne", false},
        {"x-caller://done\n", false},
        {"x-caller://done\x7f", false},
        {"x-caller://h/%4", false},
        {"x-caller://h/%zz", false},
        {"x-caller://h/a\"b", false},
        {"x-caller://h/<b>", false},
        {"x-caller://h/a|b", false},
        {"x-caller://[::1/", false},
        {"x-caller://h:80x/", false},
        {"x-caller://h/\xc3\xa9", false},
        {"x-caller://h/" + std::string(4096, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptableCallback(c.url), c.accepted) << c.url;
    // printable drops control bytes (ESC, newline, DEL) and keeps the printable rest, so "[31m"
    // survives without its ESC.
    EXPECT_EQ(printable("x-caller://a\x1b[31m\nb\x7f"), "x-caller://a[31mb");
    // Past the limit the text is cut and "..." appended: "abcdef" at 3 becomes "abc...".
    EXPECT_EQ(printable("abcdef", 3), "abc...");
}

// A refused callback is never opened and raises an alert; an empty or missing callback is not a
// failure and shows nothing.
TEST_F(URLRequests, ARefusedCallbackIsNotOpenedAndAMissingOneShowsNothing) {
    struct Case {
        const char* name;
        std::string query;
        bool alert;
    } cases[] = {
        {"a web callback", "?callback=https://example.com/steal", true},
        {"our own scheme", "?callback=tavrix://com.norvane.get/showQATestViewController", true},
        {"a malformed callback", "?callback=x-caller://h:80x/", true},
        {"an empty callback", "?callback=", false},
        {"no callback", "?requester=App", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        EXPECT_TRUE(delegate_->applicationOpenURL(kTest + c.query));
        host_->runPending();
        ASSERT_NE(testOnTop(), nullptr);
        testOnTop()->testEnded();
        EXPECT_TRUE(opened().empty());
        // The alert is expected only for refused callbacks; for empty or missing ones the test
        // ends silently.
        EXPECT_EQ(alert() != nullptr, c.alert);
        if (c.alert) {
            EXPECT_EQ(alert()->title(), "Communication failed.");
            EXPECT_EQ(alert()->message(), "Unable to return to the calling application.");
            EXPECT_TRUE(log_.contains("callback not opened"));
            ASSERT_TRUE(host_->answerAlert("Close"));
        }
    }
    // Back with a refused callback opens nothing either.
    open(kTest + "?callback=file:///etc/passwd");
    // On Back a refused callback is not opened bare either, and no alert is shown.
    back();
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(alert(), nullptr);
}

// When sealing the LUT fails, the caller still gets its bare callback and the user gets the
// encryption alert.
TEST_F(URLRequests, ASealThatFailsSendsTheBareCallbackWithTheAlert) {
    for (auto operation : {crypto::Operation::Encrypt, crypto::Operation::Decrypt}) {
        SCOPED_TRACE(operation == crypto::Operation::Encrypt ? "encrypt" : "decrypt");
        log_.clear();
        // The fault lives for one iteration, so each pass runs the calibration with one cipher
        // operation failing.
        crypto::CipherFault fault(operation, crypto::Status::Failure);
        open(kCalibrate + "?callback=x-caller://done");
        runCalibrationSteps();
        // "No" keeps the identity LUT, whose text is what the seal tries to carry.
        ASSERT_TRUE(host_->answerAlert("No"));
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), "Encryption failed.");
        EXPECT_EQ(alert()->message(), "The encryption of the requested data failed.");
        EXPECT_EQ(opened().back(), "x-caller://done");
        // The log gives only the plain text's length, 3217 for the identity LUT, never its
        // content.
        EXPECT_TRUE(log_.contains("original: 3217 characters"));
        for (const auto& line : log_.lines())
            EXPECT_EQ(line.find("0.0039"), std::string::npos) << line;
        ASSERT_TRUE(host_->answerAlert("Close"));
    }
    // One bare callback per pass, two in all.
    EXPECT_EQ(opened().size(), 2u);
}

// A transport key the program refuses sends the caller its bare callback, and the alert says
// why and what to do, after the title and message every failed seal shows, never the key.
TEST_F(URLRequests, ARefusedTransportKeyIsToldWithItsReasonInTheAlert) {
    // Written with mode 0644, so other users can read it, which the second case expects the
    // program to refuse.
    const std::string openFile = dir_.write("open.key", kKey + "\n", 0644);
    struct Case {
        const char* name;
        const char* setting;
        std::string value;
        std::string why;
    } cases[] = {
        {"a key that is not 64 lower-case hexadecimal digits", "transport.key",
         kKey.substr(0, 32) + "ABCDEF",
         "The setting transport.key is not 64 lower-case hexadecimal digits: set it in "
         "tavrix.conf to the key text the calling applications share."},
        {"a key file others may read", "transport.keyFile", openFile,
         "The transport key file (transport.keyFile) is open to other users: make it readable by "
         "you alone with "
         "chmod 600 " +
             openFile + "."},
    };
    // Each case relaunches the service over its own settings, so the refused key comes from those
    // settings and not from tavrix.conf.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first call ends the fixture's launch; the one at the end of each pass ends this
        // case's launch.
        quit();
        base::Settings settings;
        // set reports success here even for a bad key; the refusal is tested only when the seal is
        // attempted.
        ASSERT_TRUE(settings.set(c.setting, c.value));
        launch(&settings);
        open(kCalibrate + "?callback=x-caller://done");
        runCalibrationSteps();
        ASSERT_TRUE(host_->answerAlert("No"));
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), "Encryption failed.");
        // The reason is appended after the message every failed seal shows.
        EXPECT_EQ(alert()->message(), "The encryption of the requested data failed. " + c.why);
        // The first 16 characters of the key must not appear in the message.
        EXPECT_EQ(alert()->message().find(kKey.substr(0, 16)), std::string::npos);
        EXPECT_EQ(opened().back(), "x-caller://done");
        ASSERT_TRUE(host_->answerAlert("Close"));
        quit();  // before `settings` goes
    }
    // Each case sent one bare callback, so two URLs in all.
    EXPECT_EQ(opened().size(), 2u);
}

}  // namespace
}  // namespace app
