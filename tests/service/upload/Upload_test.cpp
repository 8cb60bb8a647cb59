// The upload's rules without the network: what a run sends, the gate, the marks, the status
// of each run, the serial number, the server's stop, and the pacing of retries on the test
// clock. The agent is replaced by a reporter that answers as the test says.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <utility>

#include "agent/Ae.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/main_queue.h"
#include "platform/base/run_loop.h"
#include "platform/base/uuid.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/store/NorvaneQAService.h"
#include "service/upload/UploadRun.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/service/service_environment.h"

namespace {

using service::composeUploadItems;
using service::NorvaneQAService;
using service::RetryPacer;
using service::UploadEventSnapshot;
using service::UploadItem;
using service::UploadRequest;
using service::UploadSnapshot;

UploadItem item(const char* name, int type, int timestamp, double analog = 0, int digital = 0,
                const char* text = "") {
    UploadItem i;
    i.name = name;
    i.type = type;
    i.timestamp = timestamp;
    i.analog = analog;
    i.digital = digital;
    i.text = text;
    return i;
}

UploadEventSnapshot event(std::optional<bool> uploaded, double date1970,
                          std::optional<std::int64_t> score = std::nullopt) {
    UploadEventSnapshot e;
    e.uploaded = uploaded;
    e.date = base::Date::since1970(date1970);
    e.calibratedScore = score;
    return e;
}

TEST(UploadItemsTest, WhatOneRunSends) {
    const double run = 1767225600.75;  // the fraction is cut
    const std::vector<UploadItem> always = {item("name", 2, 1767225600, 0, 0, "Reading room 2"),
                                            item("depId", 2, 1767225600, 0, 0, "143")};
    struct Case {
        const char* name;
        UploadSnapshot snapshot;
        std::vector<UploadItem> first;  // before "name" and "depId"
    };
    const Case cases[] = {
        {"no stored events: name and depId only", {}, {}},
        {"unreported test and calibration",
         {event(std::nullopt, 1767000000.9, 7), event(std::nullopt, 1766000000.2)},
         {item("score", 0, 1767000000, 7.0), item("calibration", 1, 1766000000, 0, 1)}},
        {"a stored false is a mark too",
         {event(false, 1767000000, 7), event(false, 1766000000)},
         {}},
        {"a reported calibration is not sent again",
         {event(std::nullopt, 1767000000, 0), event(true, 1766000000)},
         {item("score", 0, 1767000000, 0.0)}},
        {"a date before 1970 cuts toward zero",
         {std::nullopt, event(std::nullopt, -0.5)},
         {item("calibration", 1, 0, 0, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = c.first;
        expected.insert(expected.end(), always.begin(), always.end());
        EXPECT_EQ(composeUploadItems(c.snapshot, "Reading room 2", run), expected);
    }
}

TEST(UploadItemsTest, OnlyHttpAndHttpsAddressesTheAgentCanPostToAreReportingAddresses) {
    const struct {
        const char* text;
        bool valid;
    } rows[] = {
        {"https://dm.example.org:8443", true},
        {"HTTPS://dm.example.org", true},
        {"http://127.0.0.1:9/base", true},
        {"https://reporter:s3cret@dm.example.org", true},
        {"dm.example.org", false},  // no scheme: it would go out unencrypted by default
        {"not a url", false},
        {"https://", false},
        {"ftp://dm.example.org", false},
        {"https://dm.example.org:99999", false},
        {"https://dm example.org", false},
        {"https://dm.example.org/\r\nHost: evil", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(service::isReportingAddress(row.text), row.valid) << row.text;
}

// Why a server setting is not used: no http or https scheme, then a port that is not a number or
// is out of range (its own reason, not "no address"), then anything else the agent refuses.
TEST(UploadItemsTest, AServerSettingThatCannotBeUsedIsToldWhy) {
    using Fault = service::ReportingAddressFault;
    const struct {
        const char* text;
        Fault fault;
    } rows[] = {
        {"https://dm.example.org:8443", Fault::None},
        {"https://dm.example.org:1", Fault::None},
        {"https://dm.example.org:65535", Fault::None},
        {"https://dm.example.org:08443/base", Fault::None},
        {"http://reporter:s3:cret@dm.example.org:9/a:b", Fault::None},
        {"https://dm.example.org:99999", Fault::PortOutOfRange},
        {"https://dm.example.org:65536/base", Fault::PortOutOfRange},
        {"https://dm.example.org:0", Fault::PortOutOfRange},
        {"https://dm.example.org:00000", Fault::PortOutOfRange},
        {"https://dm.example.org:184467440737095516161", Fault::PortOutOfRange},
        {"https://reporter:s3cret@dm.example.org:99999", Fault::PortOutOfRange},
        {"https://[::1]:99999", Fault::PortOutOfRange},
        {"https://dm.example.org:https", Fault::PortNotANumber},
        {"https://dm.example.org:", Fault::PortNotANumber},
        {"https://dm.example.org:/base", Fault::PortNotANumber},
        {"https://dm.example.org:80abc", Fault::PortNotANumber},
        {"https://dm.example.org:80:90", Fault::PortNotANumber},
        {"https://dm.example.org:-1", Fault::PortNotANumber},
        {"https://dm.example.org:8443?x=1", Fault::PortNotANumber},
        {"dm.example.org:99999", Fault::NotAnAddress},
        {"ftp://dm.example.org:0", Fault::NotAnAddress},
        {"https://", Fault::NotAnAddress},
        {"https://dm example.org", Fault::NotAnAddress},
        {"https://:8443", Fault::NotAnAddress},
        {"https://[::1]:8443", Fault::NotAnAddress},  // the agent connects over IPv4 only
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(service::reportingAddressFault(row.text), row.fault);
        EXPECT_EQ(service::isReportingAddress(row.text), row.fault == Fault::None);
    }
}

// What an undelivered run means for the user: why, then the real next try, or why there is
// none.
TEST(UploadOutcomeTextTest, SaysWhyAndWhenItIsTriedAgain) {
    using service::UploadGate;
    using service::UploadOutcome;
    const std::string notDelivered =
        "The report was not delivered to the Tavrix server: the server refused the connection.";
    struct Case {
        const char* name;
        UploadOutcome outcome;
        std::string text;
    };
    const auto outcome = [](std::optional<double> retry, bool queued, UploadGate gate) {
        return UploadOutcome{false, "the server refused the connection", retry, queued, gate};
    };
    const Case cases[] = {
        {"the first retry", outcome(30, false, UploadGate::Open),
         notDelivered + " It will be tried again in 30 seconds."},
        {"a later one", outcome(60, false, UploadGate::Open),
         notDelivered + " It will be tried again in 1 minute."},
        {"the longest wait, offline meanwhile", outcome(1800, false, UploadGate::NoNetwork),
         notDelivered + " It will be tried again in 30 minutes."},
        {"a run queued meanwhile", outcome(std::nullopt, true, UploadGate::Open),
         notDelivered + " The next report, already waiting, tries again now."},
        {"the retries used up", outcome(std::nullopt, false, UploadGate::Open),
         notDelivered +
             " It will not be tried again until the next calibration, QA test or report."},
        {"switched off meanwhile", outcome(30, false, UploadGate::ReportingOff),
         notDelivered + " It will not be tried again: reporting is turned off in the Settings."},
        {"delivered", UploadOutcome{.delivered = true},
         "The report was delivered to the Tavrix server."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service::uploadOutcomeText(c.outcome), c.text) << c.name;
}

TEST(RetryPacerTest, DoublesFromThirtySecondsToHalfAnHourAndStopsAfterEight) {
    RetryPacer pacer;
    std::vector<double> delays;
    while (auto d = pacer.failed())
        delays.push_back(*d);
    EXPECT_EQ(delays, (std::vector<double>{30, 60, 120, 240, 480, 960, 1800, 1800}));
    EXPECT_EQ(pacer.failed(), std::nullopt);
    pacer.reset();
    EXPECT_EQ(pacer.failed(), 30.0);
}

// How the stand-in agent answers one run.
enum class Answer {
    Deliver,         // the queue fills and empties again
    KeepQueued,      // the queue fills and stays so
    NothingHappens,  // no queue status at all (every post "succeeds", nothing is sent)
    PostFails,       // the items are queued and delivered, but one post reported an error
    SetTag,          // delivered, and the server switches reporting off
    Refused,         // queued, and the connection is refused
    HttpError,       // queued, and the server answers 503
    StopAndKeep,     // queued, the server switches reporting off, and the queue stays full
};

class UploadTest : public ::testing::Test {
  protected:
    UploadTest() {
        harness_.settings().set(base::settings::kReportingServer, "https://127.0.0.1:9/");
        harness_.settings().set(base::settings::kReportingCAFile, (dir() / "ca.pem").string());
        harness_.defaults().registerDefaults(
            {{service::defaults::kUpload, service::defaults::kUploadFallback}});
        restart();
    }
    ~UploadTest() override {
        harness_.stop();
        base::RunLoop::main().discardAll();
    }

    void restart() {
        harness_.restart([this](service::UploadScheduler& s, const UploadRequest& request) {
            return report(s, request);
        });
    }
    const std::filesystem::path& dir() const { return harness_.dir(); }

    bool report(service::UploadScheduler& s, const UploadRequest& request) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (duringRun_)
            base::MainQueue::postAndWait(duringRun_);
        if (auto entered = std::exchange(runEntered_, nullptr))
            entered->set_value();
        if (holdRun_.valid())
            holdRun_.wait();  // the run is with the server until the test says
        if (answer_ != Answer::NothingHappens)
            s.onQueueStatus(1);
        if (answer_ == Answer::SetTag || answer_ == Answer::StopAndKeep)
            s.onSetTag();
        if (answer_ == Answer::Refused)
            s.onWebError(0, AeENetConnRefused);
        if (answer_ == Answer::HttpError)
            s.onHttpStatus(503);
        const bool delivered =
            answer_ == Answer::Deliver || answer_ == Answer::PostFails || answer_ == Answer::SetTag;
        if (delivered)
            s.onQueueStatus(0);
        return answer_ != Answer::PostFails;
    }

    NorvaneQAService& s() { return harness_.service(); }
    std::vector<UploadRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> itemNames(size_t run) {
        std::vector<std::string> names;
        const auto all = requests();
        for (const auto& i : all.at(run).items)
            names.push_back(i.name);
        return names;
    }

    std::shared_ptr<service::CalibrationEvent> storeCalibration(double date1970) {
        auto e = s().managedObjectContext()->insert<service::CalibrationEvent>();
        e->setDate(base::Date::since1970(date1970));
        s().calibrationEvents().push_back(e);
        EXPECT_TRUE(s().managedObjectContext()->save());
        return e;
    }
    std::shared_ptr<service::QATestEvent> storeTest(double date1970, int score) {
        auto e = s().managedObjectContext()->insert<service::QATestEvent>();
        e->setDate(base::Date::since1970(date1970));
        e->setCalibratedScore(score);
        e->setUncalibratedScore(2);
        s().qaTestEvents().push_back(e);
        EXPECT_TRUE(s().managedObjectContext()->save());
        return e;
    }
    // The marks as the store file holds them, read by a fresh service.
    std::pair<std::optional<bool>, std::optional<bool>> storedMarks() {
        restart();
        std::optional<bool> test, calibration;
        if (auto t = s().lastQATestEvent())
            test = t->uploaded();
        if (!s().calibrationEvents().empty())
            calibration = s().calibrationEvents().back()->uploaded();
        return {test, calibration};
    }
    void uploadAndWait() {
        s().upload();
        s().uploads().waitForUploads();
    }
    // A run as the user asks for one: what became of it, as it was told (nothing when it was
    // not told).
    std::vector<service::UploadOutcome> askedUploadAndWait() {
        std::vector<service::UploadOutcome> told;
        s().upload([&told](const service::UploadOutcome& outcome) {
            EXPECT_TRUE(base::MainQueue::isMainThread());
            told.push_back(outcome);
        });
        s().uploads().waitForUploads();
        return told;
    }

    testing_support::ServiceHarness harness_{sys::NetworkStatus::ReachableViaWiFi};
    Answer answer_ = Answer::Deliver;
    std::function<void()> duringRun_;
    std::shared_future<void> holdRun_;
    std::shared_ptr<std::promise<void>> runEntered_;
    std::mutex mutex_;
    std::vector<UploadRequest> requests_;
};

TEST_F(UploadTest, ADeliveredRunMarksTheNewestEventsAndTheNextSendsOnlyNameAndDepId) {
    storeTest(1766000000, 9);  // older, never reported
    storeTest(1767000000, 7);
    storeCalibration(1766500000);
    harness_.defaults().setString(service::defaults::kDeviceName, "Reading room 2");
    uploadAndWait();
    ASSERT_EQ(requests().size(), 1u);
    const UploadRequest r = requests()[0];
    EXPECT_EQ(r.serverURL, "https://127.0.0.1:9/eMessage");
    EXPECT_EQ(r.caFile, (dir() / "ca.pem").string());
    EXPECT_EQ(itemNames(0), (std::vector<std::string>{"score", "calibration", "name", "depId"}));
    EXPECT_EQ(r.items[0].analog, 7.0);
    EXPECT_EQ(r.items[2].text, "Reading room 2");
    // The serial number is made once and kept.
    EXPECT_TRUE(base::isUuid(r.serialNumber));
    EXPECT_EQ(harness_.defaults().stringValue(service::defaults::kSerialNumber), r.serialNumber);

    EXPECT_EQ(storedMarks(), std::make_pair(std::optional<bool>(true), std::optional<bool>(true)));
    EXPECT_FALSE(s().qaTestEvents()[0]->uploaded());  // older events are never sent
    uploadAndWait();
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(itemNames(1), (std::vector<std::string>{"name", "depId"}));
    EXPECT_EQ(requests()[1].serialNumber, r.serialNumber);
    EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
}

TEST_F(UploadTest, UndeliveredRunsLeaveTheEventsUnmarked) {
    // Each run starts with the status 0: a run in which nothing reached the queue, or an item
    // could not be posted, is a failure too, not the previous run's success.
    for (Answer answer : {Answer::KeepQueued, Answer::NothingHappens, Answer::PostFails}) {
        SCOPED_TRACE(static_cast<int>(answer));
        storeTest(1767000000, 7);
        storeCalibration(1766500000);
        answer_ = Answer::Deliver;
        uploadAndWait();  // a delivered run first: the status was 0 at its end
        storeTest(1767100000, 8);
        storeCalibration(1766600000);
        answer_ = answer;
        base::LogCapture log;
        uploadAndWait();
        EXPECT_EQ(s().uploads().pendingRetryDelay(), 30.0);
        EXPECT_EQ(storedMarks(), std::make_pair(std::optional<bool>(), std::optional<bool>()));
        EXPECT_TRUE(log.contains(answer == Answer::KeepQueued
                                     ? "Upload failed. DRM Queue still contained messages on "
                                       "shutdown. Retrying."
                                     : "Upload failed."));
    }
}

// A run the user asked for hears once, on the main thread, what became of it: delivered, or
// why not and what follows.
TEST_F(UploadTest, ARunTheUserAskedForIsToldHowItEnded) {
    const std::string notDelivered = "The report was not delivered to the Tavrix server: ";
    const std::string again = " It will be tried again in 30 seconds.";
    struct Case {
        const char* name;
        Answer answer;
        std::string text;
    };
    const Case cases[] = {
        {"delivered", Answer::Deliver, "The report was delivered to the Tavrix server."},
        {"refused", Answer::Refused, notDelivered + "the server refused the connection." + again},
        {"an HTTP error", Answer::HttpError,
         notDelivered + "the server answered with the HTTP error 503." + again},
        {"not confirmed", Answer::KeepQueued,
         notDelivered + "the server did not confirm that it received the items." + again},
        {"an item not queued", Answer::PostFails,
         notDelivered + "the reporting agent could not queue every item." + again},
        {"the server stops reporting", Answer::StopAndKeep,
         notDelivered +
             "the server did not confirm that it received the items. It will not be tried "
             "again: the server has stopped reporting for this device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeCalibration(1766500000);
        answer_ = c.answer;
        const auto told = askedUploadAndWait();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].delivered, c.answer == Answer::Deliver);
        EXPECT_EQ(told[0].retryDelay, s().uploads().pendingRetryDelay());
        EXPECT_EQ(service::uploadOutcomeText(told[0]), c.text);
    }
}

// Only the run the user asked for is told, when it has ended: not the run that was going when
// the user asked, nor the retries, nor a calibration's or a test's own run.
TEST_F(UploadTest, OnlyTheRunTheUserAskedForIsTold) {
    base::ManualClock clock;
    storeCalibration(1766500000);
    answer_ = Answer::Refused;
    std::vector<service::UploadOutcome> told;
    const auto tell = [&told](const service::UploadOutcome& outcome) { told.push_back(outcome); };
    // Holds the next run with the server until `release` is set; returns once it is there.
    std::promise<void> release;
    const auto holdNextRun = [&] {
        release = std::promise<void>();
        holdRun_ = release.get_future().share();
        runEntered_ = std::make_shared<std::promise<void>>();
        return runEntered_->get_future();
    };
    const auto waitUntil = [](std::future<void>& entered) {
        while (entered.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            base::RunLoop::main().runPending();
            base::RunLoop::main().waitForWork(0.005);
        }
    };

    // A calibration's run is with the server when the user asks: the user's run follows it and
    // is the one told.
    auto entered = holdNextRun();
    s().upload();
    waitUntil(entered);
    s().upload(tell);
    release.set_value();
    s().uploads().waitForUploads();
    ASSERT_EQ(requests().size(), 2u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].delivered);
    EXPECT_EQ(told[0].retryDelay, 30.0);

    // Its retry fails quietly.
    clock.advance(30);
    base::RunLoop::main().runPending();
    s().uploads().waitForUploads();
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(told.size(), 1u);

    // The user's run ends while a test's run waits behind it: that one tries again at once.
    entered = holdNextRun();
    s().upload(tell);
    waitUntil(entered);
    s().upload();
    release.set_value();
    s().uploads().waitForUploads();
    EXPECT_EQ(requests().size(), 5u);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].anotherRunQueued);
    EXPECT_EQ(told[1].retryDelay, std::nullopt);
}

TEST_F(UploadTest, EventsDeletedDuringTheRunAreNotMarked) {
    storeTest(1767000000, 7);
    storeCalibration(1766500000);
    // The settings clear the calibration history while the run is with the server.
    duringRun_ = [this] { s().clearCalibrationHistory(); };
    uploadAndWait();
    ASSERT_EQ(itemNames(0), (std::vector<std::string>{"score", "calibration", "name", "depId"}));
    EXPECT_EQ(storedMarks(), std::make_pair(std::optional<bool>(true), std::optional<bool>()));
    EXPECT_TRUE(s().calibrationEvents().empty());
}

// The gate's answer is the question's: Open exactly when a run starts, otherwise the first
// reason that holds (the server's stop first, then the user's own switch, the server setting and
// the network).
TEST_F(UploadTest, TheGateLetsNoRunThroughAndSaysWhy) {
    using service::UploadGate;
    constexpr const char* kServer = "https://127.0.0.1:9/";
    struct Case {
        const char* name;
        const char* server;
        const char* upload;
        const char* terminated;
        sys::NetworkStatus network;
        UploadGate gate;
    };
    const Case cases[] = {
        {"open", kServer, "YES", "NO", sys::NetworkStatus::ReachableViaWiFi, UploadGate::Open},
        {"cellular counts", kServer, "YES", "NO", sys::NetworkStatus::ReachableViaWWAN,
         UploadGate::Open},
        {"reporting off", kServer, "NO", "NO", sys::NetworkStatus::ReachableViaWiFi,
         UploadGate::ReportingOff},
        {"terminated", kServer, "YES", "YES", sys::NetworkStatus::ReachableViaWiFi,
         UploadGate::Terminated},
        {"terminated, as the stop leaves it", kServer, "NO", "YES",
         sys::NetworkStatus::NotReachable, UploadGate::Terminated},
        {"no network", kServer, "YES", "NO", sys::NetworkStatus::NotReachable,
         UploadGate::NoNetwork},
        {"no server", "", "YES", "NO", sys::NetworkStatus::ReachableViaWiFi, UploadGate::NoServer},
        {"no server, reporting off", "", "NO", "NO", sys::NetworkStatus::NotReachable,
         UploadGate::ReportingOff},
        {"a server that is no address, reporting off", "dm.example.org", "NO", "NO",
         sys::NetworkStatus::ReachableViaWiFi, UploadGate::ReportingOff},
        {"a server that is no address", "dm.example.org", "YES", "NO",
         sys::NetworkStatus::ReachableViaWiFi, UploadGate::UnusableServer},
        {"a server's port out of range", "https://127.0.0.1:99999", "YES", "NO",
         sys::NetworkStatus::ReachableViaWiFi, UploadGate::ServerPortOutOfRange},
        {"a server's port 0", "https://127.0.0.1:0", "YES", "NO",
         sys::NetworkStatus::ReachableViaWiFi, UploadGate::ServerPortOutOfRange},
        {"a server's port that is no number", "https://127.0.0.1:https", "YES", "NO",
         sys::NetworkStatus::ReachableViaWiFi, UploadGate::ServerPortNotANumber},
    };
    std::set<std::string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        harness_.settings().set(base::settings::kReportingServer, c.server);
        harness_.defaults().setString(service::defaults::kUpload, c.upload);
        harness_.defaults().setString(service::defaults::kTerminated, c.terminated);
        harness_.setNetwork(c.network);
        base::LogCapture log;
        EXPECT_EQ(s().uploadGate(), c.gate);
        EXPECT_EQ(s().upload(), c.gate);
        s().uploads().waitForUploads();
        EXPECT_EQ(s().uploads().uploadRunCount(), c.gate == UploadGate::Open ? 1 : 0);
        if (c.gate != UploadGate::Open) {
            EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
            // A closed gate says nothing, but for a server setting that cannot be used.
            const bool serverSetting = c.gate == UploadGate::NoServer ||
                                       c.gate == UploadGate::UnusableServer ||
                                       c.gate == UploadGate::ServerPortOutOfRange ||
                                       c.gate == UploadGate::ServerPortNotANumber;
            EXPECT_EQ(log.lines().empty(), !serverSetting);
        }
        texts.insert(service::uploadGateText(c.gate));
    }
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_EQ(texts.size(), 8u) << "one text for each answer";
    EXPECT_EQ(texts.count(""), 0u);
}

TEST_F(UploadTest, NoServerSettingNoRun) {
    base::Settings empty;
    harness_.settings().set(base::settings::kReportingServer, "");
    base::LogCapture log;
    uploadAndWait();
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(s().uploads().uploadRunCount(), 0);
    EXPECT_TRUE(log.contains("no reporting server is set"));
    EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
}

// A server setting that is not an address is said once, in one line, and no run or retry
// follows until the setting changes.
TEST_F(UploadTest, AServerSettingThatIsNotAnAddressIsSaidOnceAndNotRetried) {
    storeCalibration(1766500000);
    base::LogCapture log;
    const auto said = [&log] {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.find("is not an http:// or https:// address") != std::string::npos;
        return n;
    };
    harness_.settings().set(base::settings::kReportingServer, "reporter:s3cret@not a url");
    for (int i = 0; i < 3; ++i)
        uploadAndWait();
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(said(), 1);
    EXPECT_FALSE(log.contains("s3cret"));
    EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);

    harness_.settings().set(base::settings::kReportingServer, "dm.example.org");
    uploadAndWait();
    EXPECT_EQ(said(), 2);  // another value: said again
    harness_.settings().set(base::settings::kReportingServer, "https://127.0.0.1:9/");
    uploadAndWait();
    EXPECT_EQ(requests().size(), 1u);
}

// The log says why the server setting is not used, once for each value: a port out of range or
// not a number is told as such, never as an address that is not http:// or https://.
TEST_F(UploadTest, TheLogSaysWhyAServerSettingIsNotUsed) {
    const struct {
        const char* server;
        const char* says;
    } cases[] = {
        {"dm.example.org",
         "(\"dm.example.org\") is not an http:// or https:// address; nothing is "
         "reported until it is one."},
        {"https://reporter:s3cret@127.0.0.1:99999",
         "(\"https://127.0.0.1:99999\") has a port out of range (1 to 65535); nothing is "
         "reported until it is changed."},
        {"https://127.0.0.1:0",
         "(\"https://127.0.0.1:0\") has a port out of range (1 to 65535); nothing is reported "
         "until it is changed."},
        {"https://127.0.0.1:84x3",
         "(\"https://127.0.0.1:84x3\") has a port that is not a number; nothing is reported until "
         "it is changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        harness_.settings().set(base::settings::kReportingServer, c.server);
        base::LogCapture log;
        uploadAndWait();
        uploadAndWait();
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0],
                  std::string("Upload not started: the setting \"reporting.server\" ") + c.says);
        EXPECT_FALSE(log.contains("s3cret"));
        EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(UploadTest, SetTagSwitchesReportingOffForGood) {
    answer_ = Answer::SetTag;
    uploadAndWait();
    EXPECT_TRUE(harness_.defaults().boolValue(service::defaults::kTerminated));
    EXPECT_FALSE(harness_.defaults().boolValue(service::defaults::kUpload));
    // Stored in the file: the next start of the program reads it so.
    base::UserDefaults reread(dir() / "defaults.plist");
    EXPECT_TRUE(reread.boolValue("terminated"));
    EXPECT_FALSE(reread.boolValue("upload"));

    // The switch turned on again, a restart, a trigger: no run.
    answer_ = Answer::Deliver;
    harness_.defaults().setBool(service::defaults::kUpload, true);
    restart();
    uploadAndWait();
    EXPECT_EQ(s().uploads().uploadRunCount(), 0);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(UploadTest, RetriesArePacedOnTheClockAndANewTriggerStartsAfresh) {
    base::ManualClock clock;
    storeCalibration(1766500000);
    answer_ = Answer::KeepQueued;
    uploadAndWait();
    std::vector<double> delays;
    while (auto delay = s().uploads().pendingRetryDelay()) {
        delays.push_back(*delay);
        const size_t runs = requests().size();
        clock.advance(*delay - 0.5);
        base::RunLoop::main().runPending();
        s().uploads().waitForUploads();
        EXPECT_EQ(requests().size(), runs) << "a retry before its time";
        clock.advance(0.5);
        base::RunLoop::main().runPending();
        s().uploads().waitForUploads();
        EXPECT_EQ(requests().size(), runs + 1);
    }
    EXPECT_EQ(delays, (std::vector<double>{30, 60, 120, 240, 480, 960, 1800, 1800}));
    EXPECT_EQ(requests().size(), 9u);  // the triggered run and eight retries

    // A new trigger starts afresh; a retry that finds no network counts as failed.
    uploadAndWait();
    EXPECT_EQ(s().uploads().pendingRetryDelay(), 30.0);
    harness_.setNetwork(sys::NetworkStatus::NotReachable);
    clock.advance(30);
    base::RunLoop::main().runPending();
    EXPECT_EQ(requests().size(), 10u);
    EXPECT_EQ(s().uploads().pendingRetryDelay(), 60.0);

    // The network is back and the server takes the data: delivered once, no more retries.
    harness_.setNetwork(sys::NetworkStatus::ReachableViaWiFi);
    answer_ = Answer::Deliver;
    clock.advance(60);
    base::RunLoop::main().runPending();
    s().uploads().waitForUploads();
    EXPECT_EQ(requests().size(), 11u);
    EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
    EXPECT_EQ(storedMarks().second, true);

    // Reporting switched off while a retry waits: the retry starts no run.
    answer_ = Answer::KeepQueued;
    storeCalibration(1766600000);
    uploadAndWait();
    ASSERT_EQ(s().uploads().pendingRetryDelay(), 30.0);
    harness_.defaults().setBool(service::defaults::kUpload, false);
    clock.advance(30);
    base::RunLoop::main().runPending();
    s().uploads().waitForUploads();
    EXPECT_EQ(requests().size(), 12u);
    EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
}

TEST_F(UploadTest, StoppingAtTheEndOfTheProgramFinishesTheRunInProgressAndStartsNoOther) {
    storeCalibration(1766500000);
    std::promise<void> release;
    holdRun_ = release.get_future().share();
    runEntered_ = std::make_shared<std::promise<void>>();
    std::future<void> entered = runEntered_->get_future();
    s().upload();
    // The run reads the store on the main thread before it reaches the server.
    while (entered.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        base::RunLoop::main().runPending();
        base::RunLoop::main().waitForWork(0.005);
    }
    s().upload();  // a trigger while the run is with the server: queued behind it
    // The run cannot end while the server holds it: no wait at all says so at once.
    EXPECT_FALSE(s().uploads().stopUploads(0));
    release.set_value();
    // The run in progress ends and saves its marks; the queued one never starts.
    EXPECT_TRUE(s().uploads().stopUploads(600));
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(s().uploads().uploadRunCount(), 1);
    EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
    // Neither a trigger nor a failed run starts anything afterwards.
    EXPECT_EQ(s().upload(), service::UploadGate::Stopped);
    s().uploads().waitForUploads();
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(storedMarks().second, true);
}

// The program ends while the run the user asked for is with the server: it is not told (the
// window may be gone), and nothing is retried.
TEST_F(UploadTest, NothingIsToldOnceTheProgramIsEnding) {
    answer_ = Answer::Refused;
    std::promise<void> release;
    holdRun_ = release.get_future().share();
    runEntered_ = std::make_shared<std::promise<void>>();
    std::future<void> entered = runEntered_->get_future();
    int told = 0;
    s().upload([&told](const service::UploadOutcome&) { ++told; });
    while (entered.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        base::RunLoop::main().runPending();
        base::RunLoop::main().waitForWork(0.005);
    }
    EXPECT_FALSE(s().uploads().stopUploads(0));
    release.set_value();
    EXPECT_TRUE(s().uploads().stopUploads(600));
    base::RunLoop::main().runPending();
    EXPECT_EQ(told, 0);
    EXPECT_EQ(s().uploads().pendingRetryDelay(), std::nullopt);
}

}  // namespace
