// The window's share of "one program per user": the first run listens on the instance socket
// and takes the URLs later runs hand it (bringing its window to the front); a later run hands
// its own URL over (none: the running window just comes to the front) and ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/system/instance_socket.h"

namespace app {

// Nullopt when this run goes on as the program (it listens on `instance`, or has no socket
// directory and runs alone); otherwise the exit status of a run that handed `url` to the
// running one (0) or could not (1, with a line on standard error). `raise` brings this run's
// window to the front when a request comes in.
std::optional<int> claimInstance(sys::InstanceSocket& instance, const std::string& url,
                                 std::function<void()> raise);

}  // namespace app
