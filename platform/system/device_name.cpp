/*
 * Returns gethostname's result, or "localhost" when that call fails or yields nothing.
 */
#include "platform/system/device_name.h"

#include <unistd.h>

#include <climits>

namespace sys {

std::string deviceName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

}  // namespace sys
