// The agent's log lines as the service writes them: one line of at most 2047 bytes, the
// agent's text taken as text, never a password.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/base/log.h"
#include "service/upload/ServiceCallbacks.h"

namespace {

std::string logged(const char* format, ...) {
    base::LogCapture capture;
    va_list args;
    va_start(args, format);
    service::ServiceLogCallback(3, 1, format, args);
    va_end(args);
    const auto lines = capture.lines();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines[0];
}

TEST(ServiceLogTest, OneLineCutToTheBufferAsText) {
    const std::string long3000(3000, 'x');
    EXPECT_EQ(logged("%s", long3000.c_str()), std::string(2047, 'x'));
    EXPECT_EQ(logged("AeDRMExecute terminated with %s \n", "Success"),
              "AeDRMExecute terminated with Success ");
    // What the agent formats in stays as it is: "%n" or "%s" in a value is not read again.
    EXPECT_EQ(logged("Server is available: %s", "https://127.0.0.1/%s%n%x"),
              "Server is available: https://127.0.0.1/%s%n%x");
}

TEST(ServiceLogTest, PasswordsInAddressesAreMasked) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"to https://user:s3cret@127.0.0.1:8443/eMessage ok",
         "to https://user:***@127.0.0.1:8443/eMessage ok"},
        {"http://a:b:c@h/ and socks://u:p@h", "http://a:***@h/ and socks://u:***@h"},
        {"https://user@127.0.0.1/ has no password", "https://user@127.0.0.1/ has no password"},
        {"https://127.0.0.1/path@x:y", "https://127.0.0.1/path@x:y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logged("%s", c.text), c.line);
}

}  // namespace
