// What the overview's tests share: a service of their own over a fresh store, offline, with
// helpers that store QA results and calibrations as the test and calibration screens do;
// and the test clock's present moment.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/user_defaults.h"
#include "platform/system/reachability.h"
#include "service/store/NorvaneQAService.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/service/screens/scoped_time_zone.h"

namespace overview_testing {

// The headless host's clock starts at 2026-01-01 00:00 UTC: this many seconds since 2001.
inline constexpr double kNow = 788918400;
inline constexpr double kDay = 86400;

// A finished QA test at `date` (seconds since 2001) with its calibrated score, appended and
// saved as the test screen does.
inline std::shared_ptr<service::QATestEvent> storeTest(service::NorvaneQAService& qa, double date,
                                                       int calibrated) {
    auto& c = *qa.managedObjectContext();
    auto e = c.insert<service::QATestEvent>();
    e->setDate(base::Date::sinceReferenceDate(date));
    e->setCalibratedScore(calibrated);
    e->setUncalibratedScore(3);
    e->setGoodScore(0);
    e->setExcellentScore(10);
    e->setRequester("test");
    qa.qaTestEvents().push_back(e);
    EXPECT_TRUE(c.save());
    return e;
}

// An accepted calibration at `date` (seconds since 2001), saved and made current as the
// calibration screen does (the data-changed notification is the caller's). Its grey levels are
// the usual matches, those between black and white raised by `lift` (a distinct curve per
// calibration).
inline std::shared_ptr<service::CalibrationEvent> storeCalibration(service::NorvaneQAService& qa,
                                                                   double date, int lift = 0) {
    static const std::vector<std::pair<double, int>> matches = {
        {0, 0}, {100, 255}, {50, 182}, {75, 221}, {25, 134}, {12.5, 98}, {6.25, 72}, {3.125, 53}};
    auto& c = *qa.managedObjectContext();
    auto event = c.insert<service::CalibrationEvent>();
    event->setDate(base::Date::sinceReferenceDate(date));
    for (auto [first, second] : matches) {
        auto p = c.insert<service::CalibrationPoint>();
        p->setFirst(first);
        p->setSecond(first == 0 || first == 100 ? second : second + lift);
        event->addCalibrationPoint(p);
    }
    qa.calibrationEvents().push_back(event);
    EXPECT_TRUE(c.save());
    qa.apply(event);
    return event;
}

// A service over the store file with the defaults, and no network.
inline std::unique_ptr<service::NorvaneQAService> offlineService(
    const std::filesystem::path& storeFile, base::UserDefaults& defaults) {
    service::NorvaneQAService::Environment env;
    env.storeFile = storeFile;
    env.defaults = &defaults;
    auto offline = [] { return sys::NetworkStatus::NotReachable; };
    env.internetReach = std::make_shared<sys::Reachability>(offline);
    env.wifiReach = std::make_shared<sys::Reachability>(offline);
    return std::make_unique<service::NorvaneQAService>(env);
}

// A service of its own in a fresh folder, with no network.
class ServiceFixture {
  public:
    ServiceFixture()
        : defaults_(dir_ / "defaults.plist"),
          service_(offlineService(dir_ / "dataStore.sqlite", defaults_)) {}

    service::NorvaneQAService& qa() { return *service_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    std::shared_ptr<service::QATestEvent> storeTest(double date, int calibrated) {
        return overview_testing::storeTest(qa(), date, calibrated);
    }
    std::shared_ptr<service::CalibrationEvent> storeCalibration(double date) {
        return overview_testing::storeCalibration(qa(), date);
    }

  private:
    testing_support::TempDir dir_;
    base::UserDefaults defaults_;
    std::unique_ptr<service::NorvaneQAService> service_;
};

}  // namespace overview_testing
