/*
 * Answers two reachability questions from the kernel's own tables. The internet question needs a
 * default IPv4 or IPv6 route on an active interface other than loopback; the local-link question
 * needs only such an interface. hasDefaultRoute parses the route table texts and asks a predicate
 * about each candidate interface, so fixed tables can drive it. systemInternetStatus joins it to
 * the /proc files and to the getifaddrs interface list. The factory methods wrap these functions
 * as probes, so each status query reads the system again.
 */
#include "platform/system/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>

namespace sys {
namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT: an unreachable route

// A file that cannot be opened gives empty text, so its table contributes no route.
std::string readFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Interfaces that are up and running, not loopback, with an IPv4 or IPv6 address.
template <class F>
void forEachActiveInterface(F f) {
    ifaddrs* list = nullptr;
    // When the list cannot be had, f is never called, so both questions answer no.
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name)
            continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_RUNNING) == 0)
            continue;
        if (a->ifa_flags & IFF_LOOPBACK)
            continue;
        // An interface with several addresses is reported once per address, so f can see a name
        // more than once; the callers only set a flag, so repeats change nothing.
        f(std::string_view(a->ifa_name));
    }
    freeifaddrs(list);
}

bool interfaceIsUp(std::string_view name) {
    bool up = false;
    // The whole list is walked even after a match; once set, up stays true.
    forEachActiveInterface([&](std::string_view n) { up = up || n == name; });
    return up;
}

}  // namespace

bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes,
                     const std::function<bool(std::string_view)>& isUp) {
    // /proc/net/route: a header line, then "Iface Destination Gateway Flags …" in hex.
    {
        std::istringstream in{std::string(ipv4Routes)};
        std::string line;
        // Skips the header line.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string iface, destination, gateway, flags;
            // Lines with fewer than four fields are skipped.
            if (!(fields >> iface >> destination >> gateway >> flags))
                continue;
            unsigned long f = 0;
            try {
                // The flags are hex: "0003" gives 3, up set and reject clear. A field that is not
                // hex throws, and the line is skipped.
                f = std::stoul(flags, nullptr, 16);
            } catch (...) {
                continue;
            }
            // A destination of all zeros is the default route. Loopback is refused by name before
            // isUp is asked, so isUp sees only other interfaces.
            if (destination == "00000000" && (f & kRouteUp) && !(f & kRouteReject) &&
                iface != "lo" && isUp(iface)) {
                return true;
            }
        }
    }
    // /proc/net/ipv6_route: "dest prefixlen src srcprefixlen nexthop metric refcnt use flags
    // iface", no header.
    {
        std::istringstream in{std::string(ipv6Routes)};
        std::string line;
        // This table has no header, so every line is parsed.
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string dest, prefix, src, srcPrefix, nextHop, metric, refs, use, flags, iface;
            if (!(fields >> dest >> prefix >> src >> srcPrefix >> nextHop >> metric >> refs >>
                  use >> flags >> iface)) {
                continue;
            }
            unsigned long f = 0;
            try {
                f = std::stoul(flags, nullptr, 16);
            } catch (...) {
                continue;
            }
            // A destination of 32 zero hex digits with prefix length "00" is the IPv6 default
            // route.
            if (dest == std::string(32, '0') && prefix == "00" && (f & kRouteUp) &&
                !(f & kRouteReject) && iface != "lo" && isUp(iface)) {
                return true;
            }
        }
    }
    // Also the answer when both texts are empty.
    return false;
}

NetworkStatus systemInternetStatus() {
    // Both tables are read again at each call, so every status query sees the current routes.
    return hasDefaultRoute(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"),
                           interfaceIsUp)
               ? NetworkStatus::ReachableViaWiFi
               : NetworkStatus::NotReachable;
}

NetworkStatus systemLocalLinkStatus() {
    bool any = false;
    // Any active interface counts, whether or not it has a route out.
    forEachActiveInterface([&](std::string_view) { any = true; });
    return any ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
}

std::shared_ptr<Reachability> Reachability::forInternetConnection() {
    return std::make_shared<Reachability>(systemInternetStatus);
}

std::shared_ptr<Reachability> Reachability::forLocalWiFi() {
    return std::make_shared<Reachability>(systemLocalLinkStatus);
}

}  // namespace sys
