#include "agent/drm/AeDRM.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "agent/net/AeWeb.h"
#include "agent/xml/AeDRMMessage.h"
#include "tests/agent/AgentTest.h"

namespace {

using AeDRMInterface = agenttest::AgentTest;

TEST(AeErrorText, NamesEveryCodeAndNothingBeyond) {
    EXPECT_STREQ(AeErrorText(0), "Success");
    EXPECT_STREQ(AeErrorText(3), "Insufficient memory");
    EXPECT_STREQ(AeErrorText(14), "Bad HTTP response");
    EXPECT_STREQ(AeErrorText(22), "SSL handshake failed");
    EXPECT_STREQ(AeErrorText(32), "SOCKS: address type not supported");
    EXPECT_STREQ(AeErrorText(35), "Bad URL");
    EXPECT_EQ(AeErrorText(36), nullptr);
    EXPECT_EQ(AeErrorText(static_cast<uint32_t>(-1)), nullptr);
    for (uint32_t code = 0; code < 36; ++code)
        EXPECT_NE(AeErrorText(code), nullptr) << code;
}

TEST_F(AeDRMInterface, DevicesTakeTheirSlotsByType) {
    int32_t id = -1;
    EXPECT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "m", "1", &id), AeEOK);
    EXPECT_EQ(id, 1);  // a managed device before any primary one
    EXPECT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "0", &id), AeEOK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "m", "2", &id), AeEOK);
    EXPECT_EQ(id, 2);
    id = -1;
    EXPECT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "9", &id), AeEExist);
    EXPECT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "m", "0", &id), AeEExist);  // same model+serial
    EXPECT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "M", "0", &id), AeEOK);     // compared exactly
    EXPECT_EQ(id, 3);
    AeDRMDevice* d = AeDRMGetDevice(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bEnabled, 1);
    EXPECT_EQ(d->bOnline, 1);
}

TEST_F(AeDRMInterface, ServersTakeTheirSlotsAndEachPairGetsAState) {
    AeTime rate{5, 0};
    AeTimeValue rateValue{5, 0};
    int32_t device = -1, server = -1;
    ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &device), AeEOK);
    EXPECT_EQ(AeDRMAddServer(AeDRMServerAdditional, "http://a/", nullptr, &rateValue, &server),
              AeEOK);
    EXPECT_EQ(server, 2);
    EXPECT_EQ(AeDRMAddServer(AeDRMServerPrimary, "http://p/", "o", &rateValue, &server), AeEOK);
    EXPECT_EQ(server, 0);
    EXPECT_EQ(AeDRMAddServer(AeDRMServerBackup, "http://b/", nullptr, &rateValue, &server), AeEOK);
    EXPECT_EQ(server, 1);
    EXPECT_EQ(AeDRMAddServer(AeDRMServerAdditional, "http://c/", nullptr, &rateValue, &server),
              AeEOK);
    EXPECT_EQ(server, 3);
    EXPECT_EQ(AeDRMAddServer(AeDRMServerPrimary, "http://p2/", nullptr, &rateValue, &server),
              AeEExist);
    EXPECT_EQ(AeDRMAddServer(AeDRMServerBackup, "http://b2/", nullptr, &rateValue, &server),
              AeEExist);
    int32_t managed = -1;
    ASSERT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "m", "t", &managed), AeEOK);

    for (int32_t s = 0; s < 4; ++s) {
        AeDRMServer* srv = AeDRMGetServer(s);
        ASSERT_NE(srv, nullptr);
        EXPECT_EQ(srv->iId, s);
        EXPECT_EQ(AeTimeCompare(srv->pingRate, rate), 0);
        EXPECT_EQ(srv->iHttpVersion, 1);
        EXPECT_EQ(srv->timeOut.iSec, 30);
        for (int32_t dev : {device, managed}) {
            AeDRMServerDeviceState* st = AeDRMGetState(srv, dev);
            ASSERT_NE(st, nullptr) << s << "/" << dev;
            EXPECT_EQ(st->iActiveCount, s == 1 ? 0 : 1);  // backup states start inactive
            EXPECT_EQ(st->maintenanceInterval.iSec, 120);
            EXPECT_EQ(st->bRegistered, 0);
            EXPECT_EQ(AeDRMStateURL(st), srv->pURL);
        }
    }
    EXPECT_STREQ(AeDRMStateOwner(AeDRMGetState(AeDRMGetServer(0), 0)), "o");
    EXPECT_EQ(g_drmSettings.pURLs->iCount, 4);
}

TEST_F(AeDRMInterface, ServerAddressesAreKeptInNormalForm) {
    struct {
        const char* url;
        AeError rc;
        const char* normal;
        const char* log;
    } cases[] = {
        {"HTTPS://host/eMessage", AeEOK, "https://host/eMessage", "https://host/eMessage"},
        {"http://host:80/eMessage", AeEOK, "http://host/eMessage", "http://host/eMessage"},
        {"https://host:8443", AeEOK, "https://host:8443", "https://host:8443"},
        {"host/eMessage", AeEOK, "http://host/eMessage", "http://host/eMessage"},
        {"https://u:secret@host/e", AeEOK, "https://u:secret@host/e", "https://host/e"},
        {"/eMessage", AeEBadURL, nullptr, nullptr},
        {"https://host:port/eMessage", AeEBadURL, nullptr, nullptr},
    };
    AeTimeValue rate{5, 0};
    for (const auto& c : cases) {
        AeCleanup();
        ASSERT_EQ(AeInitialize(), AeEOK);
        int32_t id = -1;
        EXPECT_EQ(AeDRMAddServer(AeDRMServerPrimary, c.url, nullptr, &rate, &id), c.rc) << c.url;
        AeDRMServer* s = AeDRMGetServer(0);
        if (c.rc != AeEOK) {
            EXPECT_EQ(s, nullptr) << c.url;
            EXPECT_EQ(g_drmSettings.pURLs->iCount, 0) << c.url;
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->pURL->pURL, c.normal) << c.url;
        EXPECT_STREQ(s->pURL->pLogURL, c.log) << c.url;
        EXPECT_EQ(s->pURL->bAvailable, 0);
    }
}

TEST_F(AeDRMInterface, MessageIdsContinueAcrossRuns) {
    int32_t id = -1;
    AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &id);
    AeTime t{0, 0};
    AeDRMMessage* m = AeDRMMessageNew(AeDRMMessageE, 6, 1, 51200, &t);
    int32_t first = m->iId;
    AeDRMMessageDestroy(m);
    AeCleanup();
    ASSERT_EQ(AeInitialize(), AeEOK);
    m = AeDRMMessageNew(AeDRMMessageE, 6, 1, 51200, &t);
    EXPECT_EQ(m->iId, first + 1);
    AeDRMMessageDestroy(m);
}

TEST_F(AeDRMInterface, InitializeResetsSettingsAndCallbacks) {
    AeDRMUseServerTime(1);
    AeDRMSetReturnWhenIdle(1);
    AeDRMSetQueueStatusHandler([](int32_t) {});
    AeDRMSetWebErrorHandler([](int32_t, AeError) {});
    AeDRMSetTagCommandHandler([](int32_t, AeDataItemRecord*, AeSoapStatus*) {});
    EXPECT_EQ(g_drmSettings.bServerTime, 1);
    AeCleanup();
    ASSERT_EQ(AeInitialize(), AeEOK);
    EXPECT_EQ(g_drmSettings.bServerTime, 0);
    EXPECT_EQ(g_drmSettings.bReturnWhenIdle, 0);
    EXPECT_EQ(g_drmSettings.pOnQueueStatus, nullptr);
    EXPECT_EQ(g_drmSettings.pOnWebError, nullptr);
    EXPECT_EQ(g_drmSettings.pOnSetTag, nullptr);
    EXPECT_EQ(g_drmSettings.iQueueSize, 1048576);
    EXPECT_EQ(g_drmSettings.retryPeriod.iSec, 30);
    EXPECT_FALSE(AeTimeIsSet(g_drmSettings.lastTickTime));
}

TEST_F(AeDRMInterface, TLSContextIsMadeOnlyForANonZeroLevel) {
    EXPECT_EQ(AeWebSetSSL(0, 1, nullptr), AeEOK);
    EXPECT_EQ(g_webSettings.pSSLContext, nullptr);
    EXPECT_EQ(AeWebSetSSL(2, 1, nullptr), AeEOK);
    ASSERT_NE(g_webSettings.pSSLContext, nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(g_webSettings.pSSLContext), TLS1_2_VERSION);
    EXPECT_NE(SSL_CTX_get_mode(g_webSettings.pSSLContext) & SSL_MODE_ENABLE_PARTIAL_WRITE, 0u);
    SSL_CTX* first = g_webSettings.pSSLContext;
    EXPECT_EQ(AeWebSetSSL(3, 1, nullptr), AeEOK);
    EXPECT_EQ(g_webSettings.pSSLContext, first);  // one context for the run
    EXPECT_EQ(AeWebSetSSL(1, 1, "/nonexistent/ca.pem"), AeESSLGeneral);
    EXPECT_EQ(g_webSettings.iSSLLevel, 1);                       // the level stays stored
    EXPECT_EQ(AeWebSetSSL(1, 0, "/nonexistent/ca.pem"), AeEOK);  // the file only with verification
}

TEST_F(AeDRMInterface, OutOfMemoryIsReportedAndLeavesWhatWasAdded) {
    int32_t id = -1;
    AeSetAllocFailure(1, 1);
    EXPECT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &id), AeEMemory);
    AeTimeValue rate{5, 0};
    EXPECT_EQ(AeDRMAddServer(AeDRMServerPrimary, "http://h/", nullptr, &rate, &id), AeEMemory);
    AeDataItemRecord item{};
    item.pName = "n";
    item.iType = DIGITAL;
    EXPECT_NE(AeDRMPostDataItem(0, 0, 1, &item), AeEOK);
    AeSetAllocFailure(0, 0);
    EXPECT_EQ(AeDRMGetDevice(0), nullptr);
    EXPECT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &id), AeEOK);
}

// A value that is not a finite number is refused when it is posted, before anything is queued.
TEST_F(AeDRMInterface, ANonFiniteAnalogValueIsAnInvalidArgument) {
    int statusCalls = 0;
    static int* s_calls = nullptr;
    s_calls = &statusCalls;
    AeDRMSetQueueStatusHandler([](int32_t) { ++*s_calls; });
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        AeDataItemRecord item{};
        item.pName = "score";
        item.iType = ANALOG;
        item.value.dAnalog = bad;
        EXPECT_EQ(AeDRMPostDataItem(0, 0, 1, &item), AeEInvalidArg) << bad;
    }
    EXPECT_EQ(statusCalls, 0) << "nothing was queued";
    AeDataItemRecord fine{};
    fine.pName = "score";
    fine.iType = ANALOG;
    fine.value.dAnalog = 7.5;
    EXPECT_EQ(AeDRMPostDataItem(0, 0, 1, &fine), AeEOK);
    EXPECT_EQ(statusCalls, 1);
}

}  // namespace
