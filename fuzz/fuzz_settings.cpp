// fuzz-deps: platform_base
// A settings file as found on disk: reading never crashes, every key read is one the format
// allows, and no value holds a line break.
// fuzz-max-len: 1048576
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> values;
    const auto bad =
        base::Settings::parse(std::string_view(reinterpret_cast<const char*>(data), size), values);
    for (const auto& [key, value] : values) {
        if (!base::Settings::isValidKey(key) || value.find('\n') != std::string::npos)
            std::abort();
    }
    for (size_t i = 1; i < bad.size(); ++i) {
        if (bad[i] <= bad[i - 1])
            std::abort();
    }
    return 0;
}
