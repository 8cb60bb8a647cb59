// fuzz-deps: platform_base
// A user-defaults file as found on disk: loading never crashes, a damaged file is set aside,
// and a value stored afterwards reads back after a reopen.
// fuzz-max-len: 1048576
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/input_file.h"
#include "platform/base/user_defaults.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TAVRIX_LOG", "quiet", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzzing::writeInputFile("defaults.plist", data, size);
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
