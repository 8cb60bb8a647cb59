// Two virtual displays at once get displays of their own, each takes X clients on its socket,
// and each goes away with its object.
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/process.h"

namespace support {
namespace {

// Whether an X client can connect to the display's socket.
bool takesClients(const std::string& name) {
    const std::string path = "/tmp/.X11-unix/X" + name.substr(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(VirtualDisplay, EachHasADisplayOfItsOwnUntilItGoes) {
    if (!VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    TempDir dir("virtual-display");
    int pid = -1;
    {
        VirtualDisplay one(dir.file("one.log"));
        VirtualDisplay two(dir.file("two.log"));
        ASSERT_EQ(one.name().rfind(':', 0), 0u);
        EXPECT_NE(one.name(), two.name());
        EXPECT_TRUE(takesClients(one.name()));
        EXPECT_TRUE(takesClients(two.name()));
        pid = one.pid();
    }
    EXPECT_NE(::kill(pid, 0), 0) << "Xvfb still runs";
}

}  // namespace
}  // namespace support
