// The service's run over HTTPS through nginx, which terminates TLS in front of the
// device-management server's stand-in: the chain verified against the CA file, the session of
// the first connection resumed by the second.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/agent/run/RunFixture.h"
#include "tests/support/dm_server.h"
#include "tests/support/peers.h"
#include "tests/support/xml_tree.h"

namespace {

using namespace runtest;

TEST_F(AeRunTest, OverHttpsThroughNginx) {
    support::DmServer dm;
    support::Nginx nginx({.upstreamPort = dm.port(), .tls = true});
    Start(nginx.url("/eMessage"), nginx.caFile());
    Deliver();
    ASSERT_EQ(dm.requestCount(), 2u);
    EXPECT_TRUE(support::parseXml(dm.request(0).xmlBody())->find("De/Re"));
    EXPECT_EQ(support::parseXml(dm.request(1).xmlBody())->findAll("De/Da").size(), 4u);
    EXPECT_EQ(QueueStatuses(), (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(WebErrors().empty());
    ASSERT_TRUE(nginx.waitForAccessLog("reused=r")) << nginx.accessLog();
    std::istringstream log(nginx.accessLog());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (!line.empty())
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // One request per connection (not persistent); the second connection resumed the session.
    EXPECT_NE(lines[0].find("POST /eMessage 200 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" req=1 reused=. "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("POST /eMessage 200 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" req=1 reused=r "), std::string::npos) << lines[1];
}

}  // namespace
