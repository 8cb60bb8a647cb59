/*
 * Tests two things. The first is hasDefaultRoute, which reads text in the layout of Linux's
 * /proc/net/route and /proc/net/ipv6_route and asks a callback whether an interface is up. It
 * answers true only for a default route that is up on an interface that is up. The second is
 * Reachability, whose status comes from an injected probe.
 */
#include "platform/system/reachability.h"

#include <gtest/gtest.h>

namespace {

// The IPv4 table's header row. Cases that give only this line have no IPv4 routes at all.
const std::string kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(Reachability, DefaultRouteOnAnInterfaceThatIsUp) {
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        bool reachable;
    };
    // Destination and mask 00000000 make this a default route. Flags 0003 carry the up bit (1) and
    // the gateway bit (2).
    const std::string v4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    // A route to a subnet with mask 00FFFFFF and only the up flag. It is not a default route, so
    // on its own it gives false.
    const std::string v4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string zeros(32, '0');
    // An IPv6 row whose destination and source are all zeros with prefix length 00, routed through
    // a next hop on eth0 with flags 00000003.
    const std::string v6Default = zeros + " 00 " + zeros + " 00 fd000000000000000000000000000001 " +
                                  "00000400 00000002 00000000 00000003     eth0\n";
    // An all-zero default on lo, which the isUp lambda reports as down, so this row must not
    // count.
    const std::string v6Unreachable =
        zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200       lo\n";
    const Case cases[] = {
        {"IPv4 default route", kHeader + v4Subnet + v4Default, "", true},
        {"only a local subnet", kHeader + v4Subnet, "", false},
        {"IPv6 default route", kHeader, v6Default, true},
        {"IPv6 unreachable default on loopback", kHeader, v6Unreachable, false},
        {"default route on an interface that is down",
         kHeader + "wlan0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"route not up", kHeader + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
         "", false},
        {"garbage", "x\ny z\n", "not a table", false},
        {"empty", "", "", false},
    };
    // Only eth0 is up, so the wlan0 default route fails on interface state alone.
    auto isUp = [](std::string_view iface) { return iface == "eth0"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Garbage and empty input must both give false.
        EXPECT_EQ(sys::hasDefaultRoute(c.ipv4, c.ipv6, isUp), c.reachable);
    }
}

// The probe is called on every query, so changing `answer` between calls changes the result at
// once.
TEST(Reachability, AnInjectedProbeAnswersEachCall) {
    sys::NetworkStatus answer = sys::NetworkStatus::NotReachable;
    sys::Reachability monitor([&] { return answer; });
    EXPECT_EQ(monitor.currentReachabilityStatus(), sys::NetworkStatus::NotReachable);
    answer = sys::NetworkStatus::ReachableViaWiFi;
    EXPECT_EQ(monitor.currentReachabilityStatus(), sys::NetworkStatus::ReachableViaWiFi);
}

}  // namespace
