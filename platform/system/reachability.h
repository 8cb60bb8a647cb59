// Network reachability: whether the network can be reached, and over which kind of link.
// Two monitors serve the upload: the internet connection (an interface that is up and carries
// a default route) and the local link (an interface other than loopback that is up and has an
// address). This machine has no cellular link, so a reachable network is reported as Wi-Fi.
// Tests inject the answer with a probe.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace sys {

enum class NetworkStatus { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

class Reachability {
  public:
    using Probe = std::function<NetworkStatus()>;

    // Monitors of the system's own interfaces and routes.
    static std::shared_ptr<Reachability> forInternetConnection();
    static std::shared_ptr<Reachability> forLocalWiFi();
    // A monitor whose answer the probe gives (tests).
    explicit Reachability(Probe probe) : probe_(std::move(probe)) {}

    // Asks again at each call. Safe from any thread.
    NetworkStatus currentReachabilityStatus() const { return probe_(); }

  private:
    Probe probe_;
};

// The system's answers, from the kernel's routing tables and interface list. The parsing is
// separate so that it can be checked against fixed tables.
// True when /proc/net/route (IPv4) or /proc/net/ipv6_route (IPv6) text holds a default route
// that is up, on an interface for which `isUp` is true.
bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes,
                     const std::function<bool(std::string_view interface)>& isUp);
NetworkStatus systemInternetStatus();
NetworkStatus systemLocalLinkStatus();

}  // namespace sys
