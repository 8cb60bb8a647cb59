#include "tests/support/virtual_display.h"

#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace support {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// The display number Xvfb wrote on its own line once it took connections, or "".
std::string displayNumberIn(const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return line;
    }
    return "";
}

// An authority file with one MIT-MAGIC-COOKIE-1 entry of random bytes, for any display
// (family FamilyWild); the server given it with -auth refuses every client without that cookie.
void writeCookieFile(const std::string& path) {
    std::string entry;
    const auto field = [&entry](const std::string& bytes) {
        entry += static_cast<char>(bytes.size() >> 8);
        entry += static_cast<char>(bytes.size() & 0xff);
        entry += bytes;
    };
    entry += "\xff\xff";  // FamilyWild
    field("");            // any address
    field("");            // any display number
    field("MIT-MAGIC-COOKIE-1");
    std::random_device random;
    std::string cookie;
    for (int i = 0; i < 16; ++i)
        cookie += static_cast<char>(random() & 0xff);
    field(cookie);
    writeFile(path, entry, 0600);
}

std::vector<std::string> xvfbArguments(const std::string& logPath, const std::string& screen,
                                       VirtualDisplay::Clients clients) {
    std::vector<std::string> argv = {kXvfb, "-displayfd", "1", "-nolisten",
                                     "tcp", "-screen",    "0", screen};
    if (clients == VirtualDisplay::Clients::Refused) {
        writeCookieFile(logPath + ".auth");
        argv.insert(argv.end(), {"-auth", logPath + ".auth"});
    }
    return argv;
}

}  // namespace

bool VirtualDisplay::available() {
    return ::access(kXvfb, X_OK) == 0;
}

VirtualDisplay::VirtualDisplay(const std::string& logPath, const std::string& screen,
                               Clients clients)
    : xvfb_(xvfbArguments(logPath, screen, clients), logPath) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const std::string number = displayNumberIn(readFile(logPath)); !number.empty()) {
            name_ = ":" + number;
            return;
        }
        if (!xvfb_.running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw PeerError("Xvfb did not start:\n" + tailOfFile(logPath));
}

}  // namespace support
