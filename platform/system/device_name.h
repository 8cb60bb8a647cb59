// The machine's own name, as the tablet's device name would be: the host name.
#pragma once

#include <string>

namespace sys {

// The host name; "localhost" when the system gives none.
std::string deviceName();

}  // namespace sys
