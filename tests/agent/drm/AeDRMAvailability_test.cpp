/*
 * Checks how the agent tracks whether a DRM server address can be reached, and what follows from
 * it. AeDRMSetServerAvailability counts failures on an address and marks it unavailable on the
 * third, with a retry time 30 seconds ahead; a success clears all of that, and the log gets a line
 * only on a change. Each change also moves a device's work between the main and backup servers.
 * AeDRMStateIsReady compares a state's retry time with g_drmSettings.lastTickTime, so the tests
 * set that tick clock by hand. AeDRMMaintenanceURL derives maintenance addresses from a server's
 * address and shares equal ones.
 */
#include "agent/drm/AeDRMAvailability.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/agent/AgentTest.h"

namespace {

class AeDRMAvailabilityTest : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        AeTimeValue rate{5, 0};
        int32_t id = -1;
        // The primary server's address carries a user and password, and the logged addresses below
        // show it without them.
        ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &id), AeEOK);
        ASSERT_EQ(AeDRMAddServer(AeDRMServerPrimary, "https://u:pw@127.0.0.1:8443/eMessage",
                                 nullptr, &rate, &id),
                  AeEOK);
        // Server 0 is this primary; AddBackup's server takes index 1.
        main = AeDRMGetServer(0);
    }
    void AddBackup() {
        AeTimeValue rate{5, 0};
        int32_t id = -1;
        ASSERT_EQ(
            AeDRMAddServer(AeDRMServerBackup, "https://127.0.0.2/eMessage", nullptr, &rate, &id),
            AeEOK);
        backup = AeDRMGetServer(1);
    }
    AeDRMServer* main = nullptr;
    AeDRMServer* backup = nullptr;
};

TEST_F(AeDRMAvailabilityTest, ReadinessWaitsForTheRetryTimeOnTheTickClock) {
    AeDRMServerDeviceState* st = AeDRMGetState(main, 0);
    g_drmSettings.lastTickTime = agenttest::Now();
    EXPECT_EQ(AeDRMStateIsReady(st), 1);
    // Puts the retry time 30 seconds after the current time.
    AeDRMSetRetryTime(&st->retryTime);
    EXPECT_EQ(st->retryTime.iSec, agenttest::Now().iSec + 30);
    // One microsecond short of the retry time is not ready; exactly 30 s is ready.
    g_drmSettings.lastTickTime = AeTimeAdd(agenttest::Now(), AeTime{29, 999999});
    EXPECT_EQ(AeDRMStateIsReady(st), 0);
    g_drmSettings.lastTickTime = AeTimeAdd(agenttest::Now(), AeTime{30, 0});
    EXPECT_EQ(AeDRMStateIsReady(st), 1);
    EXPECT_FALSE(AeTimeIsSet(st->retryTime));  // cleared once reached
    // With iActiveCount 0 the state is not ready, even with no retry time pending.
    st->iActiveCount = 0;
    EXPECT_EQ(AeDRMStateIsReady(st), 0);
}

TEST_F(AeDRMAvailabilityTest, ThreeFailuresMakeTheAddressUnavailableAndASuccessAvailable) {
    AeDRMURL* u = main->pURL;
    AeDRMSetServerAvailability(u, 0);
    AeDRMSetServerAvailability(u, 0);
    EXPECT_TRUE(agenttest::Log().empty());
    EXPECT_EQ(u->iFailures, 2);
    // The third failure marks the address unavailable, and logs a warning, even though it was
    // never marked available.
    AeDRMSetServerAvailability(u, 0);  // also when it was never available
    EXPECT_EQ(u->bAvailable, 0);
    ASSERT_EQ(agenttest::Log().size(), 1u);
    EXPECT_EQ(agenttest::Log()[0].text, "Server is unavailable: https://127.0.0.1:8443/eMessage");
    EXPECT_EQ(agenttest::Log()[0].level, AeLogWarning);
    AeDRMSetServerAvailability(u, 0);  // the fourth changes nothing more
    EXPECT_EQ(agenttest::Log().size(), 1u);
    // Once unavailable, the address may be tried again 30 s later.
    EXPECT_EQ(u->retryTime.iSec, agenttest::Now().iSec + 30);
    AeDRMSetServerAvailability(u, 1);
    EXPECT_EQ(u->bAvailable, 1);
    EXPECT_EQ(u->iFailures, 0);
    EXPECT_FALSE(AeTimeIsSet(u->retryTime));
    EXPECT_TRUE(agenttest::Logged("Server is available: https://127.0.0.1:8443/eMessage"));
    AeDRMSetServerAvailability(u, 1);
    EXPECT_EQ(agenttest::Log().size(), 2u);  // logged on the change only
}

TEST_F(AeDRMAvailabilityTest, TheBackupStandsInWhileTheMainAddressIsDown) {
    AddBackup();
    AeDRMServerDeviceState* standIn = AeDRMGetState(backup, 0);
    // Marked registered so the switch below can be seen to clear it.
    standIn->bRegistered = 1;
    EXPECT_EQ(standIn->iActiveCount, 0);
    for (int i = 0; i < 3; ++i)
        AeDRMSetServerAvailability(main->pURL, 0);
    // Three failures at the main address put device 0's backup state into use.
    EXPECT_EQ(standIn->iActiveCount, 1);
    EXPECT_EQ(standIn->bRegistered, 0);  // it registers anew
    EXPECT_TRUE(
        agenttest::Logged("Switching to backup server (https://127.0.0.2/eMessage) for "
                          "device: model: m, serial number: s"));
    AeDRMSetServerAvailability(main->pURL, 1);
    EXPECT_EQ(standIn->iActiveCount, 0);
    EXPECT_TRUE(
        agenttest::Logged("Switching to main server (https://127.0.0.1:8443/eMessage) "
                          "for device: model: m, serial number: s"));
    AeDRMGetState(main, 0)->bMaintenance = 1;  // a device in maintenance does not switch
    for (int i = 0; i < 3; ++i)
        AeDRMSetServerAvailability(main->pURL, 0);
    EXPECT_EQ(standIn->iActiveCount, 0);
}

TEST_F(AeDRMAvailabilityTest, MaintenanceAddressesKeepTheSchemeAndFillWhatIsMissing) {
    struct {
        const char* url;
        const char* defaultPath;
        const char* result;
    } cases[] = {
        {nullptr, "/MtMessage", "https://u:pw@127.0.0.1:8443/MtMessage"},
        {"https://other/maint", "/MtMessage", "https://other:8443/maint"},  // the current port
        {"https://other:9443", "/MtMessage", "https://other:9443/MtMessage"},
        {"other/maint", "/MtMessage", "https://other:8443/maint"},         // no scheme: inherited
        {"http://other/maint", "/MtMessage", "https://other:8443/maint"},  // never down to http
        {"http://other:8080/maint", "/eMessage", "https://other:8080/maint"},
        {"/maint", "/eMessage", "https://u:pw@127.0.0.1:8443/eMessage"},  // does not parse
        {"not a url", "/eMessage", "https://u:pw@127.0.0.1:8443/eMessage"},
    };
    // Parts missing from the given address come from the server's address, and https is never
    // lowered to http. No address, or one that does not parse, gives the server's own address with
    // its credentials and the default path.
    for (const auto& c : cases) {
        AeDRMURL* u = AeDRMMaintenanceURL(main->pURL, c.url, c.defaultPath);
        ASSERT_NE(u, nullptr) << (c.url ? c.url : "(none)");
        EXPECT_STREQ(u->pURL, c.result) << (c.url ? c.url : "(none)");
    }
    int before = g_drmSettings.pURLs->iCount;
    AeDRMURL* a = AeDRMMaintenanceURL(main->pURL, "https://other/maint", "/MtMessage");
    // An upper-case scheme and the port written out resolve to the same address, so the same entry
    // comes back and the list does not grow.
    EXPECT_EQ(AeDRMMaintenanceURL(main->pURL, "HTTPS://other:8443/maint", "/x"), a);  // shared
    EXPECT_EQ(g_drmSettings.pURLs->iCount, before);

    AeTimeValue rate{5, 0};
    int32_t id = -1;
    ASSERT_EQ(AeDRMAddServer(AeDRMServerAdditional, "http://127.0.0.1:8080/eMessage", nullptr,
                             &rate, &id),
              AeEOK);
    AeDRMURL* plain = AeDRMGetServer(id)->pURL;
    // From an http server, a scheme-less address stays http with the server's port 8080. An
    // explicit 443 on https is dropped from the text.
    EXPECT_STREQ(AeDRMMaintenanceURL(plain, "other/m", "/MtMessage")->pURL, "http://other:8080/m");
    EXPECT_STREQ(AeDRMMaintenanceURL(plain, "https://other:443/m", "/MtMessage")->pURL,
                 "https://other/m");
}

}  // namespace
