// What the shell's screen tests share: the application as the program launches it (the app
// delegate, its navigation controller with the main menu at the root) on the headless host,
// over a service of its own in a fresh folder (its own store, user defaults and settings, a
// network that is reachable until a test says otherwise, and a reporter that counts and answers
// as the test says, delivering unless told otherwise, or the reporting agent itself),
// with the first-run prompts answered unless a test wants them; and helpers that tap, read
// the bar, find alerts and store calibrations.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/Ae.h"
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/shell/Tavrix_Mobile_AppNavigationController.h"
#include "app/shell/Tavrix_Mobile_AppViewController.h"
#include "platform/base/date.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/host/headless.h"
#include "platform/system/reachability.h"
#include "platform/system/url_opener.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_bar.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/store/NorvaneQAService.h"
#include "tests/service/screens/overview_fixture.h"
#include "tests/support/process.h"

namespace shell_testing {

// The headless host's clock starts at 2026-01-01 00:00 UTC: this many seconds since 2001.
inline constexpr double kNow = 788918400;

using overview_testing::storeCalibration;

class ShellFixture : public ::testing::Test {
  protected:
    // The access code the tests configure (a test value, not a secret).
    static constexpr const char* kAccessCode = "Ab12Cd";

    // How the stand-in server answers a run: with the agent's callbacks, as the agent would.
    using ServerAnswer = void (*)(service::UploadScheduler&);
    static void deliver(service::UploadScheduler& uploads) {
        uploads.onQueueStatus(1);
        uploads.onQueueStatus(0);
    }
    static void refuse(service::UploadScheduler& uploads) {
        uploads.onQueueStatus(1);
        uploads.onWebError(0, AeENetConnRefused);
    }

    void SetUp() override {
        defaults_ = std::make_unique<base::UserDefaults>(
            defaultsFile_.empty() ? std::filesystem::path(dir_.file("defaults.plist"))
                                  : defaultsFile_);
        settings_.set(base::settings::kReportingServer, "https://dm.invalid");
        env_.storeFile = dir_.file("dataStore.sqlite");
        env_.defaults = defaults_.get();
        env_.settings = &settings_;
        auto reachable = [this] {
            return online_ ? sys::NetworkStatus::ReachableViaWiFi
                           : sys::NetworkStatus::NotReachable;
        };
        env_.internetReach = std::make_shared<sys::Reachability>(reachable);
        env_.wifiReach = std::make_shared<sys::Reachability>(reachable);
        env_.reporter = [this](service::UploadScheduler& uploads, const service::UploadRequest&) {
            ++reports_;
            answer_.load()(uploads);
            return true;
        };
        service_ = std::make_unique<service::NorvaneQAService>(env_);
    }
    // Before launch(): the service again, reporting through the reporting agent to the server
    // the settings name.
    void reportThroughTheAgent() {
        service_.reset();
        env_.reporter = {};
        service_ = std::make_unique<service::NorvaneQAService>(env_);
    }
    void TearDown() override {
        if (service_)
            service_->uploads().waitForUploads();
        delegate_.reset();
        nav_.reset();
        menu_.reset();
        host_.reset();
        service_.reset();
    }

    // Starts the application as the program does. With `answered`, the first-run prompts
    // are already done (the terms accepted, a name stored).
    void launch(bool answered = true, gfx::Size size = {1024, 768}, float scale = 1) {
        if (answered) {
            defaults_->setBool(service::defaults::kAccepted, true);
            defaults_->setString(service::defaults::kDeviceName, "Reading room");
        }
        host_ = std::make_unique<host::Headless>(size, scale);
        menu_ = app::Tavrix_Mobile_AppViewController::create(service_.get());
        nav_ = app::Tavrix_Mobile_AppNavigationController::create(menu_);
        delegate_ = std::make_shared<app::Tavrix_Mobile_AppAppDelegate>(nav_, service_.get());
        ASSERT_TRUE(delegate_->applicationDidFinishLaunchingWithOptions());
        host_->advance(1);
    }

    std::shared_ptr<ui::ViewController> top() const { return nav_->topViewController(); }
    std::shared_ptr<ui::AlertView> alert() const { return host_->window().topAlert(); }
    void tapCentre(const ui::View& v) {
        host_->tap(v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr));
    }
    // Taps a menu button and lets the push slide in.
    void tapMenu(app::MenuButtonId id) {
        tapCentre(*menu_->button(id));
        host_->advance(1);
    }
    std::string backTitle() {
        const auto button = nav_->navigationBar()->backButton();
        return button ? button->titleForState(ui::ControlStateNormal) : std::string();
    }
    // The user leaves the top screen with the bar's Back button.
    void back() {
        const auto button = nav_->navigationBar()->backButton();
        ASSERT_NE(button, nullptr);
        tapCentre(*button);
        host_->advance(1);
    }
    // Presses "Next" through the eight steps of the calibration on top: its question is open.
    void runCalibrationSteps() {
        auto screen = std::dynamic_pointer_cast<service::CalibrationViewController>(top());
        ASSERT_NE(screen, nullptr);
        for (int i = 0; i < 8; ++i)
            tapCentre(*screen->calibrationView()->setPointButton());
        ASSERT_NE(alert(), nullptr);
    }
    // Uploads started so far, once every run queued has finished.
    int uploadRuns() {
        service_->uploads().waitForUploads();
        return service_->uploads().uploadRunCount();
    }

    support::TempDir dir_{"shell"};
    // Where SetUp keeps the user defaults, when not in dir_.
    std::filesystem::path defaultsFile_;
    sys::UrlOpenRecorder opened_;
    base::Settings settings_;
    std::unique_ptr<base::UserDefaults> defaults_;
    service::NorvaneQAService::Environment env_;
    std::atomic<int> reports_{0};
    std::atomic<ServerAnswer> answer_{deliver};
    std::atomic<bool> online_{true};  // what both reachability monitors report
    std::unique_ptr<service::NorvaneQAService> service_;
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<app::Tavrix_Mobile_AppViewController> menu_;
    std::shared_ptr<app::Tavrix_Mobile_AppNavigationController> nav_;
    std::shared_ptr<app::Tavrix_Mobile_AppAppDelegate> delegate_;
};

}  // namespace shell_testing
