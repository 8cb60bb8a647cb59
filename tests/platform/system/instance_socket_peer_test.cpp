// One program per user over a UNIX socket: the first run listens, a later one hands its URL
// over; a socket left by a crashed run is replaced; requests from, and a listener of, another
// user id are refused; an over-long request is dropped, and one that is not a URL refused; the
// URL arrives as the bytes it was; clients that say nothing delay no hand-over; a request whose
// sender gave up is never carried out, and one it confirmed always is; a listener with no
// descriptor free turns new clients away rather than spin.
#include "platform/system/instance_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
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

// A client of the socket at `path` that speaks no protocol of its own: -1 when it cannot
// connect.
int connectRaw(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the peer closed the connection within `limit` (what it sent before is read away).
bool closedByPeer(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[64];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return true;
    }
    return false;
}

// Reads what a child reports on `fd` into `reported` until a line holding `text` came (or half a
// minute passed); whether it came.
bool readReportUntil(int fd, std::string& reported, const std::string& text) {
    char buffer[256];
    for (int i = 0; i < 300 && reported.find(text + '\n') == std::string::npos; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reported.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return reported.find(text + '\n') != std::string::npos;
}

// A check of the requests that the test can hold: while it holds one ("hold:" requests), the
// listener's thread waits in it, so that what the test does meanwhile reaches the listener at
// once, when the test lets it go on.
class Gate {
  public:
    InstanceSocket::Readable check() {
        return [this](std::string_view url) {
            if (url.starts_with("hold:")) {
                std::unique_lock lock(mutex_);
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return go_ > 0 || forGood_; });
                go_ = std::max(0, go_ - 1);
            }
            return true;
        };
    }
    // Whether the listener's thread is held for the `n`th time (within ten seconds).
    bool held(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return held_ >= n; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++go_;
        changed_.notify_all();
    }
    void openForGood() {
        std::lock_guard lock(mutex_);
        forGood_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    int go_ = 0;
    bool forGood_ = false;
};

// The requests the listener handed to the main thread, collected by running its loop.
class Listener : public ::testing::Test {
  protected:
    void SetUp() override {
        base::RunLoop::main();  // this thread is the main thread
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
    }
    void TearDown() override {
        gate_.openForGood();
        instance_.stop();
        base::RunLoop::main().discardAll();
    }

    InstanceSocket::Start listen(InstanceSocket::Readable readable = {}) {
        return instance_.start(
            dir_.path(), [this](std::string url) { got_.push_back(url); }, std::move(readable));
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
    Gate gate_;  // outlives the listener, whose thread may wait in it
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
    EXPECT_EQ(InstanceSocket::send(dir_.path(), tooLong), InstanceSocket::Handover::TooLong);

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

// Clients that connect and say nothing, held open, and one that keeps coming back as soon as
// it is dropped: the listener serves them all at once, so a hand-over goes through at once.
TEST_F(Listener, ClientsThatSayNothingDelayNoHandover) {
    ASSERT_EQ(listen(), InstanceSocket::Start::Listening);
    const fs::path socket = InstanceSocket::socketIn(dir_.path());
    std::vector<int> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(connectRaw(socket));
        ASSERT_GE(idle.back(), 0);
    }
    std::atomic<bool> done{false};
    std::thread reconnecting([&] {
        while (!done) {
            const int fd = connectRaw(socket);
            if (fd < 0)
                return;
            while (!done && !closedByPeer(fd, 100ms)) {
            }
            ::close(fd);
        }
    });
    std::vector<std::string> sent;
    for (int i = 0; i < 3; ++i) {
        sent.push_back("x:handed-over-" + std::to_string(i));
        EXPECT_EQ(InstanceSocket::send(dir_.path(), sent.back()), InstanceSocket::Handover::Taken)
            << sent.back();
    }
    waitFor(sent.size());
    EXPECT_EQ(got_, sent);
    done = true;
    reconnecting.join();
    for (const int fd : idle) {
        EXPECT_TRUE(closedByPeer(fd, 10s)) << "an idle client is dropped in the end";
        ::close(fd);
    }
    EXPECT_TRUE(log_.contains("a request did not arrive in time"));
}

// Senders that stop at each point of the exchange before its end: the listener carries none
// of their requests out, and the next sender's all the same.
TEST_F(Listener, ARequestWhoseSenderGaveUpIsNeverCarriedOut) {
    ASSERT_EQ(listen(), InstanceSocket::Start::Listening);
    const std::string request = std::string("x:gave-up") + '\0';
    const struct {
        const char* name;
        std::string bytes;
        bool readsAnswer;  // waits for the listener's answer before it leaves
        const char* logged;
    } cases[] = {
        {"left after the request", request, false, "request dropped"},
        {"left after the answer, not confirming", request, true,
         "the sender gave up before its request was taken"},
        {"left in the middle of the request", "x:gave-up", false,
         "a request broke off before its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const int fd = connectRaw(InstanceSocket::socketIn(dir_.path()));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        if (c.readsAnswer) {
            char answer = 0;
            EXPECT_EQ(::recv(fd, &answer, 1, 0), 1);
        }
        ::close(fd);
        EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:next"), InstanceSocket::Handover::Taken);
        waitFor(1);
        EXPECT_EQ(settle(), std::vector<std::string>{"x:next"});
        got_.clear();
        EXPECT_TRUE(log_.contains(c.logged)) << c.logged;
    }
}

// A listener that is stopped (a frozen program) while a sender waits: the sender gives up and
// says so, and once the listener goes on it does not carry that request out.
TEST_F(Listener, AFrozenListenerNeverCarriesOutWhatItsSenderGaveUpOn) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The listener, reporting each request it carries out, one a line.
        ::close(report[0]);
        InstanceSocket listener;
        if (listener.start(dir_.path(), [&](std::string url) {
                url += '\n';
                if (::write(report[1], url.data(), url.size()) < 0)
                    _exit(0);
            }) != InstanceSocket::Start::Listening)
            _exit(3);
        if (::write(report[1], "listening\n", 10) != 10)
            _exit(4);
        for (int i = 0; i < 6000; ++i) {
            base::RunLoop::main().runPending();
            std::this_thread::sleep_for(10ms);
        }
        _exit(0);
    }
    ::close(report[1]);
    std::string reported;
    const auto readUntil = [&](const std::string& text) {
        return readReportUntil(report[0], reported, text);
    };
    ASSERT_TRUE(readUntil("listening"));
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:given-up", 200ms),
              InstanceSocket::Handover::Failed);
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:after"), InstanceSocket::Handover::Taken);
    EXPECT_TRUE(readUntil("x:after")) << reported;
    EXPECT_EQ(reported.find("x:given-up"), std::string::npos) << reported;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
}

TEST_F(Listener, ARequestThatIsNotAURLIsRefusedAndItsSenderToldSo) {
    ASSERT_EQ(listen([](std::string_view url) { return url.starts_with("x:"); }),
              InstanceSocket::Start::Listening);
    // Random bytes with a NUL at their end, from a sender of its own.
    std::string noise;
    for (std::uint32_t state = 12345; noise.size() < 300;) {
        state = state * 1103515245u + 12345u;
        if (const char c = static_cast<char>(state >> 24); c != '\0')
            noise.push_back(c);
    }
    const int fd = connectRaw(InstanceSocket::socketIn(dir_.path()));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, noise.c_str(), noise.size() + 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(noise.size() + 1));
    EXPECT_TRUE(closedByPeer(fd, 10s));
    ::close(fd);
    EXPECT_TRUE(log_.contains("refused a request of 300 bytes that is not a URL"));

    EXPECT_EQ(InstanceSocket::send(dir_.path(), "not a URL"), InstanceSocket::Handover::Refused);
    // An empty request only brings the program to the front: always taken.
    EXPECT_EQ(InstanceSocket::send(dir_.path(), ""), InstanceSocket::Handover::Taken);
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:fine"), InstanceSocket::Handover::Taken);
    waitFor(2);
    EXPECT_EQ(settle(), (std::vector<std::string>{"", "x:fine"}));
}

// A sender of its own that has sent its request and read the answer, not confirmed yet.
int answeredClient(const fs::path& socket, const std::string& url) {
    const int fd = connectRaw(socket);
    if (fd < 0 || ::send(fd, url.c_str(), url.size() + 1, MSG_NOSIGNAL) <= 0)
        return -1;
    pollfd p{fd, POLLIN, 0};
    char answer = 0;
    return ::poll(&p, 1, 10000) == 1 && ::recv(fd, &answer, 1, 0) == 1 ? fd : -1;
}

// A sender's confirmation that is already in the listener's socket counts: its request is
// carried out however the listener comes to close that client, here because more clients
// came than it keeps (the oldest goes) before it read the byte.
TEST_F(Listener, AConfirmedRequestIsCarriedOutWhenTooManyClientsPushItsSenderOut) {
    ASSERT_EQ(listen(gate_.check()), InstanceSocket::Start::Listening);
    const fs::path socket = InstanceSocket::socketIn(dir_.path());
    std::vector<int> fds;
    const int confirmed = answeredClient(socket, "x:confirmed");
    ASSERT_GE(confirmed, 0);
    // Held in one client's check while another client's request and a new connection come,
    // the listener then meets both in one round: it is held in that request's check, and
    // lets in the new clients only after it.
    const int second = connectRaw(socket);
    const int first = connectRaw(socket);
    ASSERT_TRUE(second >= 0 && first >= 0);
    fds.insert(fds.end(), {second, first});
    ASSERT_GT(::send(first, "hold:first", 11, MSG_NOSIGNAL), 0);
    ASSERT_TRUE(gate_.held(1));
    ASSERT_GT(::send(second, "hold:second", 12, MSG_NOSIGNAL), 0);
    fds.push_back(connectRaw(socket));
    gate_.release();
    ASSERT_TRUE(gate_.held(2));
    // The confirmation arrives while the listener is held; then more clients than it keeps.
    ASSERT_EQ(::send(confirmed, "y", 1, MSG_NOSIGNAL), 1);
    for (int i = 0; i < 63; ++i)
        fds.push_back(connectRaw(socket));
    gate_.release();
    waitFor(1);
    EXPECT_EQ(got_, std::vector<std::string>{"x:confirmed"});
    EXPECT_TRUE(log_.contains("too many clients at once"));
    ::close(confirmed);
    for (const int fd : fds)
        ::close(fd);
}

// The same when the listener stops before it has read the confirmation.
TEST_F(Listener, AConfirmedRequestIsCarriedOutWhenTheListenerStops) {
    ASSERT_EQ(listen(gate_.check()), InstanceSocket::Start::Listening);
    const fs::path socket = InstanceSocket::socketIn(dir_.path());
    const int confirmed = answeredClient(socket, "x:confirmed");
    ASSERT_GE(confirmed, 0);
    const int holding = connectRaw(socket);
    ASSERT_GT(::send(holding, "hold:", 6, MSG_NOSIGNAL), 0);
    ASSERT_TRUE(gate_.held(1));
    ASSERT_EQ(::send(confirmed, "y", 1, MSG_NOSIGNAL), 1);
    std::thread stopping([this] { instance_.stop(); });
    std::this_thread::sleep_for(200ms);  // the stop is asked for before the listener goes on
    gate_.release();
    stopping.join();
    EXPECT_EQ(settle(), std::vector<std::string>{"x:confirmed"});
    ::close(confirmed);
    ::close(holding);
}

// With every descriptor of the process taken (a low RLIMIT_NOFILE in a child), a new client
// cannot be accepted: the listener closes it unanswered, so that its sender hears at once and
// the listener does not spin on it, and takes requests again once descriptors are free.
TEST_F(Listener, WithNoDescriptorFreeANewClientIsTurnedAway) {
    int report[2];
    int command[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(command), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(command[1]);
        const auto say = [&](std::string line) {
            line += '\n';
            if (::write(report[1], line.data(), line.size()) < 0)
                _exit(0);
        };
        // One request (an empty one) served and run before the descriptors run out, so both threads
        // have met the types they use (a sanitizer's first check of a type needs a descriptor of
        // its own), and its connection closed again on the listener's side.
        bool warm = false;
        InstanceSocket listener;
        const auto heard = [&](std::string line) {
            if (line.empty()) {
                warm = true;
                return;
            }
            say(std::move(line));
        };
        if (listener.start(dir_.path(), heard) != InstanceSocket::Start::Listening)
            _exit(3);
        const auto openDescriptors = [] {
            return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
        };
        const auto listening = openDescriptors();
        if (InstanceSocket::send(dir_.path(), "") != InstanceSocket::Handover::Taken)
            _exit(5);
        for (int i = 0; i < 500 && !(warm && openDescriptors() == listening); ++i) {
            base::RunLoop::main().runPending();
            std::this_thread::sleep_for(10ms);
        }
        const rlimit low{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            _exit(4);
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        say("full");
        for (int i = 0; i < 6000; ++i) {
            pollfd p{command[0], POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char byte = 0;
                if (::read(command[0], &byte, 1) != 1)
                    _exit(0);
                for (const int fd : taken)
                    ::close(fd);
                taken.clear();
                say("freed");
            }
            base::RunLoop::main().runPending();
        }
        _exit(0);
    }
    ::close(report[1]);
    ::close(command[0]);
    std::string reported;
    const auto readUntil = [&](const std::string& text) {
        return readReportUntil(report[0], reported, text);
    };
    ASSERT_TRUE(readUntil("full")) << reported;
    const int waiting = connectRaw(InstanceSocket::socketIn(dir_.path()));
    ASSERT_GE(waiting, 0);
    EXPECT_TRUE(closedByPeer(waiting, 10s)) << "a client it cannot take is left waiting";
    ::close(waiting);
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:turned-away"), InstanceSocket::Handover::Failed);

    ASSERT_EQ(::write(command[1], "f", 1), 1);
    ASSERT_TRUE(readUntil("freed")) << reported;
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:after"), InstanceSocket::Handover::Taken);
    EXPECT_TRUE(readUntil("x:after")) << reported;
    EXPECT_EQ(reported.find("x:turned-away"), std::string::npos) << reported;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    ::close(command[1]);
}

// With no descriptor free at all, not even the one kept in reserve (the listener started when
// none was left for it), a new client can be neither taken nor turned away: the listener leaves
// it waiting and pauses before it looks again, rather than spin on it, and takes its request once
// descriptors are free. The CPU time the child spends in a second of that (some ten looks, well
// under a millisecond, also with the sanitizers) stays far below what a thread spinning on the
// waiting client spends (most of the second; a fifth of it on two busy cores), and below what
// pauses that end a fraction of a millisecond early spend polling for the rest (5 to 8 ms).
TEST_F(Listener, WithNoDescriptorAtAllTheListenerPausesRatherThanSpin) {
    constexpr long kMostMicroseconds = 3'000;  // of CPU time, in one second of waiting
    int report[2];
    int command[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(command), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(command[1]);
        const auto say = [&](std::string line) {
            line += '\n';
            if (::write(report[1], line.data(), line.size()) < 0)
                _exit(0);
        };
        const auto heard = [&](std::string line) {
            if (!line.empty())
                say(std::move(line));
        };
        const auto awaitCommand = [&] {
            char byte = 0;
            if (::read(command[0], &byte, 1) != 1)
                _exit(0);
        };
        {
            // A listener served once and stopped, so that the listener's thread has met the types
            // it uses (a sanitizer's first check of a type needs a descriptor of its own).
            InstanceSocket warm;
            if (warm.start(dir_.path(), heard) != InstanceSocket::Start::Listening)
                _exit(3);
            if (InstanceSocket::send(dir_.path(), "") != InstanceSocket::Handover::Taken)
                _exit(5);
        }
        base::RunLoop::main().runPending();
        const rlimit low{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            _exit(4);
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        // Four left: the lock, the listening socket and the wake pipe, and none for the reserve.
        if (taken.size() < 4)
            _exit(6);
        for (int i = 0; i < 4; ++i) {
            ::close(taken.back());
            taken.pop_back();
        }
        InstanceSocket listener;
        if (listener.start(dir_.path(), heard) != InstanceSocket::Start::Listening)
            _exit(7);
        if (const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0)
            _exit(8);  // a descriptor was left, for the reserve too
        say("full");
        awaitCommand();  // a client waits now
        const auto cpuMicroseconds = [] {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000L +
                   usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        };
        const long before = cpuMicroseconds();
        std::this_thread::sleep_for(1s);
        say("cpu " + std::to_string(cpuMicroseconds() - before));
        say("measured");
        awaitCommand();
        for (const int fd : taken)
            ::close(fd);
        taken.clear();
        say("freed");
        for (int i = 0; i < 3000; ++i) {
            base::RunLoop::main().runPending();
            std::this_thread::sleep_for(10ms);
        }
        _exit(0);
    }
    ::close(report[1]);
    ::close(command[0]);
    std::string reported;
    const auto readUntil = [&](const std::string& text) {
        return readReportUntil(report[0], reported, text);
    };
    if (!readUntil("full")) {
        int status = 0;
        ::waitpid(child, &status, 0);
        FAIL() << "the child ended before its descriptors were taken, with status "
               << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ": " << reported;
    }
    const int waiting = connectRaw(InstanceSocket::socketIn(dir_.path()));
    ASSERT_GE(waiting, 0);
    ASSERT_EQ(::write(command[1], "m", 1), 1);
    ASSERT_TRUE(readUntil("measured")) << reported;
    long spent = -1;
    ASSERT_EQ(std::sscanf(reported.c_str() + reported.find("cpu "), "cpu %ld", &spent), 1);
    EXPECT_LT(spent, kMostMicroseconds) << "the listener spun on a client it could not take";

    ASSERT_EQ(::write(command[1], "f", 1), 1);
    ASSERT_TRUE(readUntil("freed")) << reported;
    EXPECT_EQ(InstanceSocket::send(dir_.path(), "x:after"), InstanceSocket::Handover::Taken);
    EXPECT_TRUE(readUntil("x:after")) << reported;
    ::close(waiting);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    ::close(command[1]);
}

TEST(InstanceDirectory, MadeClosedAndRefusedWhenOpenOrNotOurs) {
    support::TempDir runtime("instance-runtime");
    const auto made = InstanceSocket::directoryIn(runtime.path());
    ASSERT_TRUE(made);
    struct stat info {};
    ASSERT_EQ(::lstat(made->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(InstanceSocket::directoryIn(runtime.path()), made);  // as it is the next time

    // Each refusal says why, for the one who tells the user.
    using Kind = InstanceSocket::Refusal::Kind;
    base::LogCapture log;
    ASSERT_EQ(::chmod(made->c_str(), 0755), 0);
    InstanceSocket::Refusal refusal;
    EXPECT_EQ(InstanceSocket::directoryIn(runtime.path(), &refusal), std::nullopt);
    EXPECT_TRUE(log.contains("chmod 700"));
    EXPECT_EQ(refusal.kind, Kind::OpenToOthers);
    EXPECT_EQ(refusal.path, *made);

    support::TempDir elsewhere("instance-elsewhere");
    support::TempDir linked("instance-linked");
    ::chmod(elsewhere.path().c_str(), 0700);
    fs::create_directory_symlink(elsewhere.path(), fs::path(linked.path()) / "tavrix");
    EXPECT_EQ(InstanceSocket::directoryIn(linked.path(), &refusal), std::nullopt);
    EXPECT_EQ(refusal.kind, Kind::NotADirectory);

    support::TempDir missing("instance-missing");
    EXPECT_EQ(InstanceSocket::directoryIn(fs::path(missing.path()) / "none", &refusal),
              std::nullopt);
    EXPECT_EQ(refusal.kind, Kind::CannotMake);
    EXPECT_EQ(refusal.reason, std::strerror(ENOENT));

    if (::geteuid() == 0) {
        support::TempDir foreign("instance-foreign");
        const fs::path theirs = fs::path(foreign.path()) / "tavrix";
        fs::create_directory(theirs);
        ::chmod(theirs.c_str(), 0700);
        ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(InstanceSocket::directoryIn(foreign.path(), &refusal), std::nullopt);
        EXPECT_EQ(refusal.kind, Kind::OtherOwner);
        EXPECT_EQ(refusal.owner, kNobody);
    }
}

}  // namespace
}  // namespace sys
