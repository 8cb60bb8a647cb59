// fuzz-deps: platform_base
// A property list from outside (a resource list, a settings file): read, and what reads is
// written and read back to the same value.
// fuzz-max-len: 1048576
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto value = base::readPropertyList(xml, &error);
    if (!value) {
        if (error.empty())
            __builtin_trap();  // every rejection says why
        return 0;
    }
    auto again = base::readPropertyList(base::writePropertyList(*value), &error);
    if (!again)
        __builtin_trap();
    // Text XML cannot carry is replaced on writing, so a second round trip is exact.
    auto third = base::readPropertyList(base::writePropertyList(*again));
    if (!third || !(*third == *again))
        __builtin_trap();
    return 0;
}
