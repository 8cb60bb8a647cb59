// Results reach the stand-in device-management server over HTTPS with the test CA, through
// the real agent: from the calibration and QA screens, with the server down and back, slow,
// or stopping all reporting with SetTag; and the gate keeps every run away.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/Ae.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/run_loop.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/host/headless.h"
#include "service/calibration/CalibrationView.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/qatest/QATestFlow.h"
#include "service/qatest/QATestView.h"
#include "service/qatest/QATestViewController.h"
#include "service/store/NorvaneQAService.h"
#include "tests/agent/AgentTest.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/service/service_environment.h"
#include "tests/support/dm_server.h"
#include "tests/support/soap_replies.h"
#include "tests/support/test_certs.h"
#include "tests/support/xml_tree.h"

namespace service {
namespace {

constexpr const char* kSerial = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// The agent's text of a timestamp: "2026-01-01T00:00:00.000Z".
std::string agentTime(base::Date date) {
    const std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return text;
}

// The agent's clock moves on two seconds at every reading (and by what it sleeps): each exchange
// seems to take two seconds, so the agent's own timeouts come after a few calls.
void useTwoSecondsAReadingClock() {
    static AeTime now;
    now = AeTime{1767225600, 0};
    AeSetClock(
        [](AeTime* t) {
            *t = now = AeTimeAdd(now, AeTime{2, 0});
        },
        [](const AeTime* d) { now = AeTimeAdd(now, *d); });
}

// The agent's clock runs thirty times as fast as the real one: its timeout of 30 s for a server
// that does not answer comes after a second.
void useFastAgentClock() {
    constexpr int64_t kSpeed = 30;
    AeSetClock(
        [](AeTime* t) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t us = (now.tv_sec * 1000000 + now.tv_nsec / 1000) * kSpeed;
            *t = AeTime{us / 1000000, static_cast<int32_t>(us % 1000000)};
        },
        [](const AeTime* d) {
            std::this_thread::sleep_for(
                std::chrono::microseconds((d->iSec * 1000000 + d->iMicroSec) / kSpeed));
        });
}

struct SentItem {
    std::string type;  // "a", "d", "s"
    std::string time;
    std::string value;
};

class UploadDelivery : public ::testing::Test {
  protected:
    UploadDelivery() {
        caFile_ = support::TestCerts::shared().writeCaFile(harness_.dir().string());
        startServer(0);
        harness_.settings().set(base::settings::kReportingCAFile, caFile_);
        harness_.defaults().registerDefaults(
            {{service::defaults::kUpload, service::defaults::kUploadFallback}});
        harness_.defaults().setString(service::defaults::kDeviceName, "Reading room 2");
        harness_.defaults().setString(service::defaults::kSerialNumber, kSerial);
        // The agent's time is the test's: it moves only when the agent sleeps.
        agenttest::Now() = AeTime{1767225600, 0};
        AeSetClock(agenttest::ManualClock, agenttest::ManualSleep);
        restart();
    }
    ~UploadDelivery() override {
        harness_.stop();
        base::RunLoop::main().discardAll();
        AeSetClock(nullptr, nullptr);
    }

    // A server over HTTPS on that port (0: a free one), with that certificate; the service
    // reports to it.
    void startServer(uint16_t port, support::CertKind cert = support::CertKind::Good) {
        server_.reset();
        server_ = std::make_unique<support::DmServer>(
            support::DmServer::Options{.tls = true, .cert = cert, .port = port});
        harness_.settings().set(base::settings::kReportingServer, server_->url("/"));
    }

    void restart() { harness_.restart(); }
    NorvaneQAService& service() { return harness_.service(); }

    // Every data item the server received, by name, in arrival order.
    std::map<std::string, std::vector<SentItem>> sentItems() const {
        std::map<std::string, std::vector<SentItem>> out;
        for (const auto& request : server_->requests()) {
            const auto doc = support::parseXml(request.xmlBody());
            EXPECT_TRUE(doc) << request.body;
            if (!doc)
                continue;
            for (const auto* di : doc->findAll("De/Da/Di")) {
                out[di->attr("n").value_or("")].push_back(
                    {di->attr("y").value_or(""), di->attr("t").value_or(""), di->text});
            }
        }
        return out;
    }

    std::shared_ptr<CalibrationEvent> storeCalibration(double date1970) {
        auto e = service().managedObjectContext()->insert<CalibrationEvent>();
        e->setDate(base::Date::since1970(date1970));
        service().calibrationEvents().push_back(e);
        EXPECT_TRUE(service().managedObjectContext()->save());
        return e;
    }
    // The newest calibration's mark as the store file holds it.
    std::optional<bool> storedCalibrationMark() {
        restart();
        return service().calibrationEvents().back()->uploaded();
    }

    testing_support::ServiceHarness harness_{sys::NetworkStatus::ReachableViaWiFi};
    std::string caFile_;
    std::unique_ptr<support::DmServer> server_;
};

TEST_F(UploadDelivery, AConfirmedCalibrationIsReportedOnceAndMarked) {
    host::Headless host({768, 1024});
    auto controller = service().calibrationViewController(0);
    host.setRootViewController(controller);
    host.runPending();
    for (int i = 0; i < 8; ++i) {
        const ui::View& b = *controller->calibrationView()->setPointButton();
        host.tap(b.convertPointToView({b.bounds().midX(), b.bounds().midY()}, nullptr));
    }
    ASSERT_TRUE(host.answerAlert("Yes"));
    service().uploads().waitForUploads();

    EXPECT_EQ(service().uploads().uploadRunCount(), 1);
    ASSERT_EQ(service().calibrationEvents().size(), 1u);
    const auto event = service().calibrationEvents().back();
    const auto items = sentItems();
    EXPECT_EQ(items.size(), 3u);  // no test result is stored: no "score"
    ASSERT_EQ(items.count("calibration"), 1u);
    ASSERT_EQ(items.at("calibration").size(), 1u);
    EXPECT_EQ(items.at("calibration")[0].type, "d");
    EXPECT_EQ(items.at("calibration")[0].value, "1");
    EXPECT_EQ(items.at("calibration")[0].time, agentTime(*event->date()));
    ASSERT_EQ(items.count("name"), 1u);
    EXPECT_EQ(items.at("name")[0].value, "Reading room 2");
    EXPECT_EQ(items.at("name")[0].type, "s");
    ASSERT_EQ(items.count("depId"), 1u);
    EXPECT_EQ(items.at("depId")[0].value, "143");
    // The device is this installation.
    const auto first = support::parseXml(server_->request(0).xmlBody());
    ASSERT_TRUE(first && first->child("De"));
    EXPECT_EQ(first->child("De")->attr("sn"), kSerial);
    EXPECT_EQ(first->child("De")->attr("mn"), "com.norvane.apple.ipad.brevio");

    controller.reset();
    EXPECT_EQ(storedCalibrationMark(), true);
}

TEST_F(UploadDelivery, AFinishedQATestReportsItsCalibratedScore) {
    harness_.defaults().setString(service::defaults::kQATestMethod, "METHOD2");
    host::Headless host({1024, 768});
    auto controller = service().qaTestViewController(0);
    host.setRootViewController(controller);
    host.runPending();
    QATestView& view = *controller->qaTestView();
    const auto tapCentre = [&host](const ui::View& v) {
        host.tap(v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr));
    };
    tapCentre(*view.method2StartButton());
    for (int step = 0; step < 20; ++step) {
        const int32_t shape = view.flow().patchShape(0);
        tapCentre(shape == kShapeDisk           ? *view.diskButton()
                  : shape == kShapeVerticalOval ? *view.ovalVertButton()
                                                : *view.ovalHoriButton());
    }
    service().uploads().waitForUploads();

    const auto test = service().lastQATestEvent();
    ASSERT_TRUE(test);
    const auto items = sentItems();
    ASSERT_EQ(items.count("score"), 1u);
    ASSERT_EQ(items.at("score").size(), 1u);
    EXPECT_EQ(items.at("score")[0].type, "a");
    EXPECT_EQ(std::stod(items.at("score")[0].value), static_cast<double>(*test->calibratedScore()));
    EXPECT_EQ(items.at("score")[0].time, agentTime(*test->date()));
    EXPECT_EQ(items.count("calibration"), 0u);
    EXPECT_EQ(test->uploaded(), true);
}

TEST_F(UploadDelivery, ServerDownThenBackDeliversOnceAfterPacedRetries) {
    base::ManualClock clock;
    const uint16_t port = server_->port();
    server_->stop();
    storeCalibration(1766500000);
    service().upload();
    service().uploads().waitForUploads();
    EXPECT_EQ(service().calibrationEvents().back()->uploaded(), std::nullopt);
    EXPECT_EQ(service().uploads().pendingRetryDelay(), 30.0);

    // Still down at the first retry: the next waits twice as long.
    clock.advance(29);
    base::RunLoop::main().runPending();
    service().uploads().waitForUploads();
    EXPECT_EQ(service().uploads().uploadRunCount(), 1);
    clock.advance(1);
    base::RunLoop::main().runPending();
    service().uploads().waitForUploads();
    EXPECT_EQ(service().uploads().uploadRunCount(), 2);
    EXPECT_EQ(service().uploads().pendingRetryDelay(), 60.0);
    EXPECT_EQ(service().calibrationEvents().back()->uploaded(), std::nullopt);

    // Back on its port: the next retry delivers, once.
    startServer(port);
    clock.advance(60);
    base::RunLoop::main().runPending();
    service().uploads().waitForUploads();
    EXPECT_EQ(service().uploads().uploadRunCount(), 3);
    EXPECT_EQ(service().uploads().pendingRetryDelay(), std::nullopt);
    EXPECT_EQ(sentItems()["calibration"].size(), 1u);
    EXPECT_EQ(storedCalibrationMark(), true);
}

TEST_F(UploadDelivery, ASlowServerGetsTheItemsOnce) {
    // Real time for the agent: the server answers the data after 1.5 s, longer than one
    // second of the agent's calls.
    AeSetClock(nullptr, nullptr);
    server_->push(support::Reply::ok(support::soap::statusBundle(0)));
    server_->push(
        support::Reply::ok(support::soap::statusBundle(0)).delay(std::chrono::milliseconds(1500)));
    storeCalibration(1766500000);
    service().upload();
    service().uploads().waitForUploads();
    EXPECT_EQ(service().uploads().pendingRetryDelay(), std::nullopt);
    EXPECT_EQ(sentItems()["calibration"].size(), 1u);
    EXPECT_EQ(storedCalibrationMark(), true);
    // Nothing left to send again later.
    service().upload();
    service().uploads().waitForUploads();
    EXPECT_EQ(sentItems()["calibration"].size(), 1u);
}

// A server that keeps the device unregistered with a status code the agent gives no effect,
// while each exchange seems to take two seconds: every tick registers again, so an agent call
// without a time limit would never find itself idle. The run still ends, within its bound.
TEST_F(UploadDelivery, AServerThatNeverRegistersTheDeviceCannotHoldTheRun) {
    useTwoSecondsAReadingClock();
    server_->setDefaultReply(support::Reply::ok(support::soap::statusBundle(7)));
    storeCalibration(1766500000);
    service().upload();
    service().uploads().waitForUploads();
    EXPECT_EQ(service().uploads().uploadRunCount(), 1);
    EXPECT_TRUE(sentItems()["calibration"].empty());
    EXPECT_EQ(service().uploads().pendingRetryDelay(), 30.0);
    EXPECT_EQ(storedCalibrationMark(), std::nullopt);
}

TEST_F(UploadDelivery, SetTagStopsReportingForGoodAlsoAfterARestart) {
    using namespace support::soap;
    server_->push(support::Reply::ok(statusBundle(0)));
    server_->push(support::Reply::ok(bundle(
        {response({Status{}}),
         setTag({.target = {.mn = "com.norvane.apple.ipad.brevio", .sn = kSerial, .cmdId = "7"},
                 .name = "x",
                 .type = "DIGITAL",
                 .value = "1"})})));
    storeCalibration(1766500000);
    service().upload();
    service().uploads().waitForUploads();
    EXPECT_TRUE(harness_.defaults().boolValue(service::defaults::kTerminated));
    EXPECT_FALSE(harness_.defaults().boolValue(service::defaults::kUpload));
    const size_t requests = server_->requestCount();

    // The switch turned on again, a new trigger, a restart of the program: no run.
    harness_.defaults().setBool(service::defaults::kUpload, true);
    service().upload();
    service().uploads().waitForUploads();
    base::UserDefaults reread(harness_.dir() / "defaults.plist");
    EXPECT_TRUE(reread.boolValue("terminated"));
    restart();
    storeCalibration(1766600000);
    service().upload();
    service().uploads().waitForUploads();
    EXPECT_EQ(service().uploads().uploadRunCount(), 0);
    EXPECT_EQ(server_->requestCount(), requests);
}

TEST_F(UploadDelivery, NoLogLineCarriesThePasswordOfTheServerAddress) {
    std::string url = server_->url("/");
    url.insert(url.find("://") + 3, "reporter:s3cret-word@");
    harness_.settings().set(base::settings::kReportingServer, url);
    storeCalibration(1766500000);
    base::LogCapture log;
    service().upload();
    service().uploads().waitForUploads();
    EXPECT_EQ(sentItems()["calibration"].size(), 1u);
    EXPECT_FALSE(log.lines().empty());
    EXPECT_FALSE(log.contains("s3cret-word"));
}

// A run the user asked for that the server does not take is told with the reason the agent
// met: a refused connection, a certificate it cannot trust, an HTTP error, no answer at all.
TEST_F(UploadDelivery, EachWayTheServerFailsARunIsToldWithItsReason) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"refused", [this] { server_->stop(); }, "the server refused the connection"},
        {"an untrusted certificate", [this] { startServer(0, support::CertKind::UnknownIssuer); },
         "the server's certificate could not be verified"},
        {"an HTTP error", [this] { server_->setDefaultReply(support::Reply::status(500)); },
         "the server answered with the HTTP error 500"},
        {"no answer (last: the agent's clock runs on)",
         [this] {
             server_->setDefaultReply(support::Reply::silence());
             useFastAgentClock();
         },
         "the server did not answer in time"},
    };
    storeCalibration(1766500000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(0);
        c.arrange();
        std::vector<UploadOutcome> told;
        service().upload([&told](const UploadOutcome& outcome) { told.push_back(outcome); });
        service().uploads().waitForUploads();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_FALSE(told[0].delivered);
        EXPECT_EQ(told[0].reason, c.reason);
        EXPECT_EQ(told[0].retryDelay, 30.0);
    }
    EXPECT_EQ(storedCalibrationMark(), std::nullopt);
}

TEST_F(UploadDelivery, TheGateKeepsEveryRunAway) {
    struct Case {
        const char* name;
        bool upload;
        bool terminated;
        sys::NetworkStatus network;
    };
    const Case cases[] = {
        {"reporting off", false, false, sys::NetworkStatus::ReachableViaWiFi},
        {"terminated", true, true, sys::NetworkStatus::ReachableViaWiFi},
        {"no network", true, false, sys::NetworkStatus::NotReachable},
    };
    storeCalibration(1766500000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_.defaults().setBool(service::defaults::kUpload, c.upload);
        harness_.defaults().setBool(service::defaults::kTerminated, c.terminated);
        harness_.setNetwork(c.network);
        service().upload();
        service().uploads().waitForUploads();
        EXPECT_EQ(service().uploads().uploadRunCount(), 0);
    }
    EXPECT_EQ(server_->requestCount(), 0u);
}

}  // namespace
}  // namespace service
