// The SOCKS connection kind through dante: SOCKS 5 without and with the user name and password
// step (a system user made by the test), dante's refusals surfacing as the agent's codes, and
// a request to the device-management stand-in carried through the tunnel, in plain HTTP and
// with TLS inside the tunnel.
#include <gtest/gtest.h>

#include <string>

#include "agent/net/AeWeb.h"
#include "agent/net/AeWebSOCKS.h"
#include "tests/agent/socks/SOCKSConnectionDriver.h"
#include "tests/support/dm_server.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"

namespace {

using sockstest::Exchange;
using sockstest::Handler;
using sockstest::PostRequest;

class SOCKSConnectionDante : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(AeInitialize(), AeEOK); }
    void TearDown() override { AeCleanup(); }
};

// Every case runs against the one pair of dante instances made below, and each case sets the
// agent's SOCKS settings afresh, so no case depends on the settings left by the one before it.
TEST_F(SOCKSConnectionDante, CarriesTheRequestWithAndWithoutLogin) {
    support::TempDir dir("tavrix-socks-dante");
    ASSERT_EQ(AeWebSetSSL(1, 1, support::TestCerts::shared().writeCaFile(dir.path()).c_str()),
              AeEOK);
    support::Dante open;
    support::Dante login({.withUser = true});
    struct {
        const char* name;
        const support::Dante* dante;
        bool tls;
    } cases[] = {
        {"no login", &open, false},
        {"no login, TLS inside", &open, true},
        {"user and password", &login, false},
        {"user and password, TLS inside", &login, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::DmServer dm({.tls = c.tls});
        std::string user = c.dante->user();
        std::string password = c.dante->password();
        // The open dante has an empty user and password, and these go in as null pointers, so the
        // agent offers no login step to it.
        ASSERT_EQ(
            AeWebSetSOCKSProxy("127.0.0.1", c.dante->port(), user.empty() ? nullptr : user.c_str(),
                               password.empty() ? nullptr : password.c_str()),
            AeEOK);
        Handler h;
        h.tls = c.tls;
        EXPECT_EQ(Exchange(h, dm.port(), PostRequest("127.0.0.1", dm.port())), AeEOK)
            << c.dante->log();
        // The handler hears of the connection exactly once and of nothing before it, that is, only
        // after the tunnel stands.
        EXPECT_EQ(h.connected, 1);
        EXPECT_EQ(h.earlyEvents, 0);
        // Calling rfind with position 0 tests that the response begins with the status line.
        EXPECT_EQ(h.response.rfind("HTTP/1.1 200", 0), 0u) << h.response;
        ASSERT_TRUE(dm.waitForRequests(1));
        EXPECT_EQ(dm.request(0).rawBody, "<?xml ?>");
        EXPECT_EQ(dm.request(0).tls, c.tls);
    }
}

TEST_F(SOCKSConnectionDante, RefusalsAreTheAgentsCodes) {
    support::DmServer dm;
    // Nothing listens on this port, so dante's attempt to reach it fails and comes back as a
    // connection refusal.
    uint16_t closedPort = support::freeLoopbackPort();
    support::Dante blocking({.blockedPorts = {dm.port()}});
    support::Dante login({.withUser = true});
    const std::string user = login.user();
    struct {
        const char* name;
        const support::Dante* dante;
        const char* user;
        const char* password;
        uint16_t port;
        AeError result;
    } cases[] = {
        {"port blocked by a rule", &blocking, nullptr, nullptr, dm.port(), AeESocksPerm},
        {"nothing listens on the port", &blocking, nullptr, nullptr, closedPort,
         AeESocksConnRefused},
        {"wrong password", &login, user.c_str(), "wrong", dm.port(), AeESocksAuthFailed},
        {"no login offered", &login, nullptr, nullptr, dm.port(), AeESocksGeneral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are set for each case; the last case sends null credentials to the login
        // dante, so the agent offers no method dante accepts.
        ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", c.dante->port(), c.user, c.password), AeEOK);
        Handler h;
        EXPECT_EQ(Exchange(h, c.port, PostRequest("127.0.0.1", c.port)), c.result)
            << c.dante->log();
        // No refusal ever reaches the handler's connected callback.
        EXPECT_EQ(h.connected, 0);
    }
    EXPECT_EQ(dm.requestCount(), 0u);
}

}  // namespace
