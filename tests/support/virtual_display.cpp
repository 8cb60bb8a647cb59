#include "tests/support/virtual_display.h"

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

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

}  // namespace

bool VirtualDisplay::available() {
    return ::access(kXvfb, X_OK) == 0;
}

VirtualDisplay::VirtualDisplay(const std::string& logPath, const std::string& screen)
    : xvfb_({kXvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen}, logPath) {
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
