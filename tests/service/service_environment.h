// A service of the test's own: its store file, user defaults and settings in a fresh folder,
// and a network whose state the test switches (offline unless the test says otherwise).
//
//     testing_support::ServiceHarness harness;
//     auto controller = harness.service().calibrationViewController(0);
//     harness.restart();      // the service again on the same files, as the next launch
#pragma once

#include <filesystem>
#include <memory>

#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/system/reachability.h"
#include "service/store/NorvaneQAService.h"
#include "tests/platform/base/temp_dir.h"

namespace testing_support {

// Both reachabilities read `network` at each probe, so the test can take the network away.
inline service::NorvaneQAService::Environment serviceEnvironment(
    const std::filesystem::path& dir, base::UserDefaults& defaults, base::Settings& settings,
    const sys::NetworkStatus& network) {
    service::NorvaneQAService::Environment env;
    env.storeFile = dir / "dataStore.sqlite";
    env.defaults = &defaults;
    env.settings = &settings;
    const auto reach = [&network] { return network; };
    env.internetReach = std::make_shared<sys::Reachability>(reach);
    env.wifiReach = std::make_shared<sys::Reachability>(reach);
    return env;
}

class ServiceHarness {
  public:
    explicit ServiceHarness(sys::NetworkStatus network = sys::NetworkStatus::NotReachable)
        : defaults_(dir_ / "defaults.plist"), network_(network) {
        restart();
    }
    ~ServiceHarness() { service_.reset(); }
    ServiceHarness(const ServiceHarness&) = delete;
    ServiceHarness& operator=(const ServiceHarness&) = delete;

    // A new service on the same files (the old one goes first). A reporter, when given,
    // stands in for the reporting agent.
    void restart(service::UploadReporter reporter = {}) {
        service_.reset();
        auto env = serviceEnvironment(dir_.path(), defaults_, settings_, network_);
        env.reporter = std::move(reporter);
        service_ = std::make_unique<service::NorvaneQAService>(env);
    }
    // Ends the service, leaving its files.
    void stop() { service_.reset(); }

    service::NorvaneQAService& service() { return *service_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path storeFile() const { return dir_ / "dataStore.sqlite"; }
    base::UserDefaults& defaults() { return defaults_; }
    base::Settings& settings() { return settings_; }
    // What both reachability monitors report from now on.
    void setNetwork(sys::NetworkStatus network) { network_ = network; }

  private:
    TempDir dir_;
    base::UserDefaults defaults_;
    base::Settings settings_;
    sys::NetworkStatus network_;
    std::unique_ptr<service::NorvaneQAService> service_;
};

}  // namespace testing_support
