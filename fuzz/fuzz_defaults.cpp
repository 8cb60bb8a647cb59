// fuzz-deps: platform_base
// A user-defaults file as found on disk: loading never crashes, a damaged file is set aside,
// and a value stored afterwards reads back after a reopen.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/user_defaults.h"

namespace {

// A scratch directory for the whole run, removed when the fuzzer exits.
std::filesystem::path workDirectory() {
    // Kept for the whole run: the exit handler still needs it after static destructors.
    static const std::filesystem::path* dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrix-fuzz-defaults-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(workDirectory(), ec);
        });
        return new std::filesystem::path(pattern);
    }();
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TAVRIX_LOG", "quiet", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dir = workDirectory();
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove(e.path(), ec);
    const auto file = dir / "defaults.plist";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        base::UserDefaults defaults(file);
        for (const char* key : {"upload", "terminated", "uuid", "Tavrix device name", ""}) {
            (void)defaults.boolValue(key);
            (void)defaults.integerValue(key);
            (void)defaults.stringValue(key);
        }
        defaults.setString("uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    }
    base::UserDefaults again(file);
    if (again.stringValue("uuid") != "E621E1F8-C36C-495A-93FC-0C247A3E6E5F")
        __builtin_trap();
    return 0;
}
