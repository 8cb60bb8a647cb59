// One running program per user. The first run takes a lock file and listens on a UNIX stream
// socket beside it, in a directory of its own (mode 0700) under $XDG_RUNTIME_DIR (or
// /tmp/tavrix-UID without one); a later run hands its URL to that one and ends. A socket left
// by a run that crashed is replaced, since the kernel drops the lock with the process.
//
// A request is the URL's bytes, at most kMaxRequest, then the end of the stream; the listener
// answers one byte once it has taken it. Each end checks the other's user id (SO_PEERCRED),
// so neither hands a URL to, nor takes one from, another user. The URL is data: the listener
// passes it to its handler and nothing else. An empty request asks the running program to come
// to the front.
//
//     sys::InstanceSocket instance;
//     if (instance.start(*dir, [](std::string url) { ... }) == Start::AnotherRuns)
//         return sys::InstanceSocket::send(*dir, url) == Handover::Taken ? 0 : 1;
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace sys {

class InstanceSocket {
  public:
    static constexpr std::size_t kMaxRequest = 16384;

    // The directory of this user's sockets in `runtimeDirectory` (made with mode 0700 when
    // missing). Nullopt, with a log line, when it is not a directory that belongs to this
    // user and is closed to everyone else, or cannot be made.
    static std::optional<std::filesystem::path> directoryIn(
        const std::filesystem::path& runtimeDirectory);
    // The same for $XDG_RUNTIME_DIR/tavrix, or /tmp/tavrix-UID when that is not set.
    static std::optional<std::filesystem::path> directory();

    InstanceSocket() = default;
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    enum class Start {
        Listening,    // this is the one instance: requests go to the handler
        AnotherRuns,  // another run holds the lock: hand the URL over with send()
        Failed,       // the lock or the socket could not be had (logged)
    };
    // Takes the lock in `directory` and listens there. Each request's URL goes to `onRequest`
    // on the main thread (base::MainQueue).
    Start start(const std::filesystem::path& directory,
                std::function<void(std::string url)> onRequest);
    // Stops listening and removes the socket. The destructor does it too.
    void stop();
    const std::filesystem::path& socketPath() const { return socketPath_; }

    enum class Handover {
        Taken,       // the running instance took the URL
        NoInstance,  // nothing listens in the directory
        OtherUser,   // what listens there is another user's: nothing was sent
        Failed,      // too long, or the exchange broke off
    };
    // Hands the URL to the instance listening in `directory`, waiting a few seconds at most.
    static Handover send(const std::filesystem::path& directory, std::string_view url);

    static std::filesystem::path socketIn(const std::filesystem::path& directory) {
        return directory / "instance.sock";
    }

  private:
    void serve();
    void handle(int connection);

    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::filesystem::path socketPath_;
    std::function<void(std::string)> onRequest_;
    std::thread thread_;
};

}  // namespace sys
