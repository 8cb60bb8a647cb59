// One running program per user. The first run takes a lock file and, once it can take
// requests, listens on a UNIX stream socket beside it, in a directory of its own (mode 0700)
// under $XDG_RUNTIME_DIR (or /tmp/tavrix-UID without one); a later run hands its URL to that
// one and ends. A socket left by a run that crashed is replaced, since the kernel drops the
// lock with the process.
//
// The exchange, in which the sender alone decides whether the request was handed over:
//   1. the sender sends the URL's bytes (at most kMaxRequest) and a NUL byte;
//   2. the listener answers kTaken, or kRefused (and closes) when it cannot read the request
//      as a URL;
//   3. the sender confirms with kTaken and counts the request as handed over once that byte
//      is in the listener's socket; the listener carries the request out only on that byte.
// A sender that gave up (closed, or let its time run out) has said nothing after step 2, and
// a listener that closes a client it has answered (its time ran out, too many clients came,
// or the listener stops) first shuts its end for reading and carries out a confirmation that
// is already there, so that a later one fails at the sender: a request whose sender reports
// a failure is never carried out, and one the sender counts as handed over always goes to the
// handler. Each end checks the other's user id (SO_PEERCRED), so neither hands a URL to, nor
// takes one from, another user. The URL is data: the listener passes it to its handler and
// nothing else. An empty request asks the running program to come to the front.
//
// The listener serves every open connection at once (one poll over the listening socket and
// each connection, each with its own deadline), so clients that connect and say nothing delay
// no one else. When the process has no descriptor free for a new connection, the listener
// closes that connection unanswered (its sender reports the failure) with a descriptor it
// keeps in reserve, and waits a little when it has none, so it never spins on a connection it
// cannot take.
//
//     sys::InstanceSocket instance;
//     if (instance.lock(*dir) == Start::AnotherRuns)
//         return sys::InstanceSocket::send(*dir, url) == Handover::Taken ? 0 : 1;
//     ...                                   // the window opens
//     instance.listen([](std::string url) { ... }, isURL);
#pragma once

#include <sys/types.h>

#include <chrono>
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
    // How long the sender waits for the listener's answer by default.
    static constexpr std::chrono::milliseconds kAnswerTime{5000};

    // Why the directory of the sockets is not used.
    struct Refusal {
        enum class Kind {
            CannotMake,     // it cannot be made or looked at (`reason` says why)
            NotADirectory,  // something else stands there (a file, a symbolic link)
            OtherOwner,     // it belongs to another user (`owner`)
            OpenToOthers,   // other users may enter it (its mode allows more than 0700)
        };
        Kind kind = Kind::CannotMake;
        std::filesystem::path path;
        std::string reason{};  // the system's words, for CannotMake
        uid_t owner = 0;       // for OtherOwner
    };
    // The directory of this user's sockets in `runtimeDirectory` (made with mode 0700 when
    // missing). Nullopt, with a log line, when it is not a directory that belongs to this
    // user and is closed to everyone else, or cannot be made; `refusal`, when given, then
    // says why.
    static std::optional<std::filesystem::path> directoryIn(
        const std::filesystem::path& runtimeDirectory, Refusal* refusal = nullptr);
    // The same for $XDG_RUNTIME_DIR/tavrix, or /tmp/tavrix-UID when that is not set.
    static std::optional<std::filesystem::path> directory(Refusal* refusal = nullptr);

    InstanceSocket() = default;
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    enum class Start {
        Locked,       // this run holds the lock: it is the one instance, not listening yet
        Listening,    // this is the one instance and requests go to the handler
        AnotherRuns,  // another run holds the lock: hand the URL over with send()
        Failed,       // the lock or the socket could not be had (logged)
    };
    // Takes the lock in `directory`: Locked, AnotherRuns or Failed. Until listen(), a later
    // run finds no socket to hand its URL to (send() says NoInstance), and a socket left there
    // by a run that ended is removed.
    Start lock(const std::filesystem::path& directory);
    // Whether a request's text can be read as a URL; called on the listener's thread before
    // the answer. An empty request is always taken.
    using Readable = std::function<bool(std::string_view url)>;
    // Once locked: listens, and hands each request's URL to `onRequest` on the main thread
    // (base::MainQueue). A request `readable` refuses is answered kRefused, with a log line
    // (without `readable`, every request is taken). Listening or Failed.
    Start listen(std::function<void(std::string url)> onRequest, Readable readable = {});
    // lock() and listen() at once.
    Start start(const std::filesystem::path& directory,
                std::function<void(std::string url)> onRequest, Readable readable = {});
    // Stops listening, removes the socket and lets the lock go. The destructor does it too.
    // A request whose sender has confirmed it is still carried out (posted to the main
    // queue).
    void stop();

    enum class Handover {
        Taken,       // the running instance took the URL
        NoInstance,  // nothing listens in the directory
        OtherUser,   // what listens there is another user's: nothing was sent
        TooLong,     // longer than kMaxRequest: nothing was sent
        Refused,     // the running instance cannot read it as a URL
        Failed,      // no answer within `wait`, or the exchange broke off: the running
                     // instance does not carry the request out
    };
    // Hands the URL to the instance listening in `directory`, waiting at most `wait` for it
    // to take the request.
    static Handover send(const std::filesystem::path& directory, std::string_view url,
                         std::chrono::milliseconds wait = kAnswerTime);

    static std::filesystem::path socketIn(const std::filesystem::path& directory) {
        return directory / "instance.sock";
    }

  private:
    void serve();

    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int spareFd_ = -1;  // kept in reserve for the moment no other descriptor is free
    std::filesystem::path directory_;
    std::filesystem::path socketPath_;
    std::function<void(std::string)> onRequest_;
    Readable readable_;
    std::thread thread_;
};

}  // namespace sys
