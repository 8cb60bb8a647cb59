// One program per user over a UNIX socket: the first run listens, a later one hands its URL
// over; a socket left by a crashed run is replaced; requests from, and a listener of, another
// user id are refused; an over-long request is dropped; the URL arrives as the bytes it was.
#include "platform/system/instance_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/run_loop.h"
#include "tests/support/other_user.h"
#include "tests/support/process.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// The requests the listener handed to the main thread, collected by running its loop.
class Listener : public ::testing::Test {
  protected:
    void SetUp() override {
        base::RunLoop::main();  // this thread is the main thread
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
    }
    void TearDown() override { base::RunLoop::main().discardAll(); }

    InstanceSocket::Start listen() {
        return instance_.start(dir_.path(), [this](std::string url) { got_.push_back(url); });
    }
    // Runs the main loop until `count` requests arrived or two seconds passed.
    void waitFor(std::size_t count) {
        for (int i = 0; i < 200 && got_.size() < count; ++i) {
            base::RunLoop::main().runPending();
            std::this_thread::sleep_for(10ms);
        }
    }
    // Runs the main loop a little and returns what arrived.
    const std::vector<std::string>& settle() {
        for (int i = 0; i < 30; ++i) {
            base::RunLoop::main().runPending();
            std::this_thread::sleep_for(10ms);
        }
        return got_;
    }
    static bool runningAsRoot() { return ::geteuid() == 0; }

    support::TempDir dir_{"instance-socket"};
    InstanceSocket instance_;
    std::vector<std::string> got_;
    base::LogCapture log_;
};

TEST_F(Listener, ALaterRunHandsItsUrlOverAsData) {
    ASSERT_EQ(listen(), InstanceSocket::Start::Listening);
    InstanceSocket second;
    EXPECT_EQ(second.start(dir_.path(), [](std::string) {}), InstanceSocket::Start::AnotherRuns);

    const std::string url =
        "tavrix://com.norvane.get/showQATestViewController?callback=x-caller://r;$(touch "
        "pwned)`id`";
    EXPECT_EQ(InstanceSocket::send(dir_.path(), url), InstanceSocket::Handover::Taken);
    EXPECT_EQ(InstanceSocket::send(dir_.path(), ""), InstanceSocket::Handover::Taken);
    waitFor(2);
    EXPECT_EQ(got_, (std::vector<std::string>{url, ""}));
    EXPECT_FALSE(fs::exists("pwned"));

    struct stat info {};
    ASSERT_EQ(::stat(dir_.file("instance.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    instance_.stop();
    EXPECT_FALSE(fs::exists(InstanceSocket::socketIn(dir_.path())));
    EXPECT_EQ(InstanceSocket::send(dir_.path(), url), InstanceSocket::Handover::NoInstance);
}

TEST_F(Listener, ASocketLeftByACrashedRunIsReplaced) {
    // A child binds the socket and dies without cleaning up; its lock dies with it.
    const pid_t child = fork();
    if (child == 0) {
        InstanceSocket crashed;
        crashed.start(dir_.path(), [](std::string) {});
        _exit(0);  // no destructor: the socket file stays behind
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(InstanceSocket::socketIn(dir_.path())));
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:y"), InstanceSocket::Handover::NoInstance);

    ASSERT_EQ(listen(), InstanceSocket::Start::Listening);
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:y"), InstanceSocket::Handover::Taken);
    waitFor(1);
    EXPECT_EQ(got_, std::vector<std::string>{"x:y"});
}

TEST_F(Listener, AnOverLongRequestIsDropped) {
    ASSERT_EQ(listen(), InstanceSocket::Start::Listening);
    const std::string tooLong(InstanceSocket::kMaxRequest + 1, 'a');
    EXPECT_EQ(InstanceSocket::send(dir_.path(), tooLong), InstanceSocket::Handover::Failed);

    // A sender that does not keep to the limit itself.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, InstanceSocket::socketIn(dir_.path()).c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::send(fd, tooLong.data(), tooLong.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    EXPECT_LE(::recv(fd, &answer, 1, 0), 0);  // closed without the answer
    ::close(fd);
    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(log_.contains("longer than 16384 bytes"));

    const std::string longest(InstanceSocket::kMaxRequest, 'b');
    EXPECT_EQ(InstanceSocket::send(dir_.path(), longest), InstanceSocket::Handover::Taken);
    waitFor(1);
    EXPECT_EQ(got_, std::vector<std::string>{longest});
}

TEST_F(Listener, ARequestFromAnotherUserIsRefused) {
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    // The other user must be able to reach the socket for its user id to be what stops it.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
    ASSERT_EQ(listen(), InstanceSocket::Start::Listening);
    ASSERT_EQ(::chmod(InstanceSocket::socketIn(dir_.path()).c_str(), 0777), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            _exit(3);
        // Sent raw: the sender's own check would stop at the listener's user id first.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, InstanceSocket::socketIn(dir_.path()).c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(4);
        const char url[] = "tavrix://com.norvane.get/showCalibrationViewController";
        ::send(fd, url, sizeof url - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer = 0;
        _exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's request was answered";
    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(log_.contains("refused a request from user id 65534"));
}

TEST_F(Listener, AListenerOfAnotherUserGetsNothing) {
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    support::OtherUserListener impostor(InstanceSocket::socketIn(dir_.path()));
    ASSERT_TRUE(impostor.started());
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "tavrix://com.norvane.get/x?callback=secret"),
              InstanceSocket::Handover::OtherUser);
    EXPECT_EQ(impostor.bytesReceived(), 0);
    EXPECT_TRUE(log_.contains("user id 65534"));
}

TEST(InstanceDirectory, MadeClosedAndRefusedWhenOpenOrNotOurs) {
    support::TempDir runtime("instance-runtime");
    const auto made = InstanceSocket::directoryIn(runtime.path());
    ASSERT_TRUE(made);
    struct stat info {};
    ASSERT_EQ(::lstat(made->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(InstanceSocket::directoryIn(runtime.path()), made);  // as it is the next time

    base::LogCapture log;
    ASSERT_EQ(::chmod(made->c_str(), 0755), 0);
    EXPECT_EQ(InstanceSocket::directoryIn(runtime.path()), std::nullopt);
    EXPECT_TRUE(log.contains("chmod 700"));

    support::TempDir elsewhere("instance-elsewhere");
    support::TempDir linked("instance-linked");
    ::chmod(elsewhere.path().c_str(), 0700);
    fs::create_directory_symlink(elsewhere.path(), fs::path(linked.path()) / "tavrix");
    EXPECT_EQ(InstanceSocket::directoryIn(linked.path()), std::nullopt);

    if (::geteuid() == 0) {
        support::TempDir foreign("instance-foreign");
        const fs::path theirs = fs::path(foreign.path()) / "tavrix";
        fs::create_directory(theirs);
        ::chmod(theirs.c_str(), 0700);
        ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(InstanceSocket::directoryIn(foreign.path()), std::nullopt);
    }
}

}  // namespace
}  // namespace sys
