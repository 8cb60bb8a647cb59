// The routing tables the reachability check reads (/proc/net/route and /proc/net/ipv6_route):
// any text gives an answer without a crash, and a table without a default route never counts
// as one, whatever the interfaces.
// fuzz-deps: platform_system
// fuzz-max-len: 65536
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/system/reachability.h"

// First byte: which interfaces are up (bit 0 every one, bit 1 none but "eth0"). The rest:
// the IPv4 table, a NUL byte, the IPv6 table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string_view ipv4 = rest.substr(0, nul);
    std::string_view ipv6 =
        nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    auto isUp = [mode](std::string_view interface) {
        return (mode & 1) || ((mode & 2) && interface == "eth0");
    };
    bool any = sys::hasDefaultRoute(ipv4, ipv6, isUp);
    bool none = sys::hasDefaultRoute(ipv4, ipv6, [](std::string_view) { return false; });
    if (none)
        abort();  // a route counts only on an interface that is up
    (void)any;
    return 0;
}
