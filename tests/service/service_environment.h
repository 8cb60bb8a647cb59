// The service's surroundings in the upload tests: a store file in the test's folder, the
// test's defaults and settings, and a network whose state the test switches.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/system/reachability.h"
#include "service/store/NorvaneQAService.h"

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

}  // namespace testing_support
