// The headless event script, as read from a file the user names: any text is read into
// commands or refused with the line that could not be read; every number read is finite and
// every command has as many as its syntax allows.
// fuzz-deps: platform_host
// fuzz-max-len: 65536
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::ScriptCommand> commands;
    std::string error;
    bool ok = host::parseScript(text, commands, error);
    if (!ok && error.rfind("line ", 0) != 0)
        abort();  // a refusal names its line
    for (const auto& c : commands) {
        if (c.line < 1 || c.numbers.size() > 5)
            abort();
        for (double n : c.numbers) {
            if (!std::isfinite(n))
                abort();
        }
    }
    return 0;
}
