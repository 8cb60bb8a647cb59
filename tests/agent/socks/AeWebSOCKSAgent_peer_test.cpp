// A whole reporting run through dante: with the agent's SOCKS proxy settings filled, the
// connection manager makes SOCKS connections, and the registration and then the data item
// reach the device-management stand-in through the tunnel, over HTTP and over HTTPS; a refusal
// by dante reaches the web-error callback with the agent's code.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/net/AeWebSOCKS.h"
#include "tests/agent/AgentTest.h"
#include "tests/support/dm_server.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"
#include "tests/support/xml_tree.h"

namespace {

using agenttest::QueueStatuses;
using agenttest::WebErrors;

// The web errors and the log, for a failure's message.
std::string Trace() {
    std::string s;
    for (const auto& e : WebErrors())
        s += "web error " + std::to_string(e.second) + "\n";
    for (const auto& l : agenttest::Log())
        s += l.text + "\n";
    return s;
}

class SOCKSAgentRun : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        agenttest::RecordCallbacks();
    }

    // Device, server, one item; the first call registers, later ones (each limited to one
    // second of the agent's clock) deliver. True once the queue is empty.
    bool Run(const std::string& url, int maxCalls = 10) {
        int32_t id = -1;
        AeTimeValue rate{3600, 0};
        if (AeDRMAddServer(AeDRMServerPrimary, url.c_str(), "drm-data_source", &rate, &id) !=
                AeEOK ||
            AeDRMAddDevice(AeDRMDevicePrimary, "com.norvane.apple.ipad.brevio", "serial-1", &id) !=
                AeEOK)
            return false;
        AeDataItemRecord item{};
        item.pName = "score";
        item.iType = DIGITAL;
        item.value.iDigital = 7;
        item.timeStamp = AeTimeValue{1700000000, 0};
        if (AeDRMPostDataItem(0, 0, 1, &item) != AeEOK || AeDRMExecute(nullptr) != AeEOK)
            return false;
        AeTimeValue second{1, 0};
        for (int i = 0; i < maxCalls && QueueStatuses().back() != 0; ++i)
            if (AeDRMExecute(&second) != AeEOK)
                return false;
        return QueueStatuses().back() == 0;
    }
};

class SOCKSAgentDelivery : public SOCKSAgentRun, public ::testing::WithParamInterface<bool> {};

TEST_P(SOCKSAgentDelivery, RegistrationAndItemThroughDante) {
    const bool tls = GetParam();
    support::TempDir dir("tavrix-socks-agent");
    ASSERT_EQ(AeWebSetSSL(1, 1, support::TestCerts::shared().writeCaFile(dir.path()).c_str()),
              AeEOK);
    support::DmServer dm({.tls = tls});
    support::Dante dante({.withUser = true});
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", dante.port(), dante.user().c_str(),
                                 dante.password().c_str()),
              AeEOK);
    EXPECT_TRUE(Run(dm.url("/eMessage"))) << Trace() << dante.log();
    ASSERT_EQ(dm.requestCount(), 2u);
    for (const auto& r : dm.requests()) {
        EXPECT_EQ(r.tls, tls);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/eMessage");
        EXPECT_TRUE(r.xmlPrefixed);
    }
    auto second = support::parseXml(dm.request(1).xmlBody());
    ASSERT_TRUE(second);
    EXPECT_NE(second->find("De/Da/Di"), nullptr) << dm.request(1).body;
}

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, SOCKSAgentDelivery, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

TEST_F(SOCKSAgentRun, DantesRefusalReachesTheWebErrorCallback) {
    support::DmServer dm;
    support::Dante dante({.blockedPorts = {dm.port()}});
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", dante.port(), nullptr, nullptr), AeEOK);
    EXPECT_FALSE(Run(dm.url("/eMessage"), 1));
    ASSERT_FALSE(WebErrors().empty());
    EXPECT_EQ(WebErrors().front(), (std::pair<int32_t, AeError>{0, AeESocksPerm}));
    EXPECT_EQ(dm.requestCount(), 0u);
}

}  // namespace
