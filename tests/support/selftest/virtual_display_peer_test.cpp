// Two virtual displays at once get displays of their own, each takes X clients on its socket,
// and each goes away with its object; a window manager on one is ready once it manages it, and
// goes away with its object too.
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

TEST(WindowManager, EachManagesItsDisplayUntilItGoes) {
    for (const auto kind : {WindowManager::Kind::Openbox, WindowManager::Kind::Metacity}) {
        SCOPED_TRACE(WindowManager::name(kind));
        if (!VirtualDisplay::available() || !WindowManager::available(kind))
            GTEST_SKIP() << "Xvfb or the window manager is not installed (tools/setup installs "
                            "them)";
        TempDir dir("window-manager");
        const VirtualDisplay display(dir.file("xvfb.log"));
        int pid = -1;
        {
            const WindowManager manager(display, kind, dir.path());
            pid = manager.pid();
            EXPECT_EQ(::kill(pid, 0), 0);
        }
        EXPECT_NE(::kill(pid, 0), 0) << "the window manager still runs";
    }
}

}  // namespace
}  // namespace support
