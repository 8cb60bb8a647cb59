#include "platform/system/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/main_queue.h"

namespace sys {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequest = InstanceSocket::kMaxRequest;
// How long a client may take to send its whole request once connected.
constexpr auto kRequestTime = std::chrono::seconds(2);
// How long the listener waits for the sender's confirmation after its answer: the sender
// confirms as soon as the answer arrives, within its own wait, so this is as long as the
// longest wait a sender keeps by default.
constexpr auto kConfirmTime = InstanceSocket::kAnswerTime;
// The answer, and the sender's confirmation of it.
constexpr char kTaken = 'y';
// The answer to a request that cannot be read as a URL.
constexpr char kRefused = 'n';
// At most this many clients at once; a new one beyond it pushes the oldest out.
constexpr std::size_t kMaxClients = 64;
// How long the listener leaves new connections waiting when it can take none (no descriptor
// free, and none in reserve to close one with).
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// A directory of this user that no one else may enter, made when missing. Nullopt, with a log
// line and `refusal` (when given) filled in, when it is anything else.
std::optional<std::filesystem::path> privateDirectory(const std::filesystem::path& path,
                                                      InstanceSocket::Refusal* refusal) {
    using Kind = InstanceSocket::Refusal::Kind;
    const auto refuse = [&](Kind kind, std::string reason = {}, uid_t owner = 0) {
        if (refusal)
            *refusal = {kind, path, std::move(reason), owner};
        return std::nullopt;
    };
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        base::logf("instance socket: cannot make %s: %s", path.c_str(), std::strerror(error));
        return refuse(Kind::CannotMake, std::strerror(error));
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int error = errno;
        base::logf("instance socket: cannot read %s: %s", path.c_str(), std::strerror(error));
        return refuse(Kind::CannotMake, std::strerror(error));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        base::logf(
            "instance socket: %s must be a directory of this user closed to others "
            "(chmod 700); not used",
            path.c_str());
        if (!S_ISDIR(info.st_mode))
            return refuse(Kind::NotADirectory);
        if (info.st_uid != ::geteuid())
            return refuse(Kind::OtherOwner, {}, info.st_uid);
        return refuse(Kind::OpenToOthers);
    }
    return path;
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        base::logf("instance socket: the path %s is too long for a socket", text.c_str());
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// The user id of the process at the other end of a connected UNIX socket.
std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

// Milliseconds left until `deadline`, at least 0, rounded up: a wait of that long ends at the
// deadline or after it, never a fraction of a millisecond before, which would leave a loop
// waiting on it polling without a pause until the deadline came.
int remaining(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, remaining(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

// Bounds the time a blocking connect() or send() on `fd` may take (at least a millisecond:
// zero would mean for ever).
void limitSendTime(int fd, Clock::time_point deadline) {
    const int ms = std::max(1, remaining(deadline));
    const timeval limit{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// One client of the listener, from its connection to the end of its exchange.
struct Client {
    enum State {
        Reading,   // the request is arriving
        Answered,  // taken; the sender's confirmation is awaited
        Done,      // closed, carried out or dropped
    };
    static constexpr const char* kStateNames[] = {"Reading", "Answered", "Done"};

    int fd = -1;
    State state = Reading;
    Clock::time_point deadline;
    std::string request;

    void setState(State next) {
        if (state != next)
            base::tracef("instance socket: client %d [%s] -> [%s]", fd, kStateNames[state],
                         kStateNames[next]);
        state = next;
    }
};

// The listener's side of the exchange for each client; the URL of a confirmed request goes to
// `carryOut`, and a request `readable` refuses is answered kRefused.
class Clients {
  public:
    Clients(std::function<void(std::string)> carryOut, InstanceSocket::Readable readable)
        : carryOut_(std::move(carryOut)), readable_(std::move(readable)) {}
    ~Clients() {
        for (Client& c : clients_)
            end(c, "the listener stopped");
    }
    Clients(const Clients&) = delete;
    Clients& operator=(const Clients&) = delete;

    std::vector<Client>& all() { return clients_; }

    // A new connection: served when it is this user's.
    void add(int fd) {
        const auto user = peerUser(fd);
        if (!user || *user != ::geteuid()) {
            base::logf("instance socket: refused a request from user id %ld",
                       user ? static_cast<long>(*user) : -1L);
            ::close(fd);
            return;
        }
        if (clients_.size() >= kMaxClients) {
            end(clients_.front(), "too many clients at once, so the oldest is closed");
            clients_.erase(clients_.begin());
        }
        Client client;
        client.fd = fd;
        client.deadline = Clock::now() + kRequestTime;
        clients_.push_back(std::move(client));
    }

    // The client's socket has something to read (or has closed).
    void readable(Client& c) {
        if (c.state == Client::Reading)
            readRequest(c);
        else if (c.state == Client::Answered)
            readConfirmation(c);
    }

    // The client's deadline has come.
    void expire(Client& c) {
        end(c, c.state == Client::Reading ? "a request did not arrive in time"
                                          : "the sender did not confirm its request in time");
    }

    // Forgets the clients that are done.
    void sweep() {
        std::erase_if(clients_, [](const Client& c) { return c.state == Client::Done; });
    }

  private:
    void readRequest(Client& c) {
        char buffer[4096];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0)
            return drop(c, std::strerror(errno));
        if (n == 0)
            return drop(c, "a request broke off before its end");
        c.request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = c.request.find('\0');
        if (end == std::string::npos) {
            if (c.request.size() > kMaxRequest)
                tooLong(c);
            return;
        }
        if (end > kMaxRequest)
            return tooLong(c);
        if (end + 1 != c.request.size())
            return drop(c, "bytes after the end of a request");
        c.request.resize(end);
        if (!c.request.empty() && readable_ && !readable_(c.request)) {
            // The text stays out of the log: it is whatever the sender sent.
            base::logf("instance socket: refused a request of %zu bytes that is not a URL", end);
            ::send(c.fd, &kRefused, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            return close(c);
        }
        if (::send(c.fd, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
            return drop(c, "the sender left before the answer");
        c.deadline = Clock::now() + kConfirmTime;
        c.setState(Client::Answered);
    }

    void readConfirmation(Client& c) {
        char confirmation = 0;
        const ssize_t n = ::recv(c.fd, &confirmation, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n == 1 && confirmation == kTaken)
            carryOut(c);
        else
            drop(c, "the sender gave up before its request was taken");
    }

    // Closes a client whose exchange has not ended. One that has answered shuts its end for
    // reading first, so that a confirmation from here on fails at the sender, and carries out
    // one already sent.
    void end(Client& c, const char* why) {
        if (c.state == Client::Answered) {
            ::shutdown(c.fd, SHUT_RD);
            char confirmation = 0;
            if (::recv(c.fd, &confirmation, 1, MSG_DONTWAIT) == 1 && confirmation == kTaken)
                return carryOut(c);
        }
        if (c.state != Client::Done)
            drop(c, why);
    }

    void tooLong(Client& c) {
        base::logf("instance socket: refused a request longer than %zu bytes", kMaxRequest);
        close(c);
    }

    void drop(Client& c, const char* why) {
        base::logf("instance socket: %s; request dropped", why);
        close(c);
    }

    void carryOut(Client& c) {
        carryOut_(std::move(c.request));
        close(c);
    }

    static void close(Client& c) {
        if (c.fd >= 0)
            ::close(c.fd);
        c.setState(Client::Done);
        c.fd = -1;
    }

    std::function<void(std::string)> carryOut_;
    InstanceSocket::Readable readable_;
    std::vector<Client> clients_;
};

// With no descriptor free, the waiting connection is taken with the spare descriptor and
// closed unanswered (its sender reports that the request was not taken); the spare is then
// had again. False when there is no spare to give up, or the connection could not be taken
// all the same.
bool closeOneWaiting(int listenFd, int& spare) {
    if (spare < 0)
        spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (spare < 0)
        return false;
    ::close(spare);
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        base::log("instance socket: no descriptor free for a new client; its request refused");
    }
    spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

}  // namespace

std::optional<std::filesystem::path> InstanceSocket::directoryIn(
    const std::filesystem::path& runtimeDirectory, Refusal* refusal) {
    return privateDirectory(runtimeDirectory / "tavrix", refusal);
}

std::optional<std::filesystem::path> InstanceSocket::directory(Refusal* refusal) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return directoryIn(runtime, refusal);
    return privateDirectory("/tmp/tavrix-" + std::to_string(::geteuid()), refusal);
}

InstanceSocket::~InstanceSocket() {
    stop();
}

InstanceSocket::Start InstanceSocket::lock(const std::filesystem::path& directory) {
    stop();
    const std::filesystem::path lockPath = directory / "instance.lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        base::logf("instance socket: cannot open %s: %s", lockPath.c_str(), std::strerror(errno));
        return Start::Failed;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (!held)
            base::logf("instance socket: cannot lock %s: %s", lockPath.c_str(),
                       std::strerror(errno));
        ::close(lockFd_);
        lockFd_ = -1;
        return held ? Start::AnotherRuns : Start::Failed;
    }
    // The lock is ours, so whatever socket is there was left by a run that ended.
    ::unlink(socketIn(directory).c_str());
    directory_ = directory;
    return Start::Locked;
}

InstanceSocket::Start InstanceSocket::listen(std::function<void(std::string)> onRequest,
                                             Readable readable) {
    if (lockFd_ < 0)
        return Start::Failed;  // not the instance
    if (thread_.joinable())
        return Start::Listening;
    const std::filesystem::path path = socketIn(directory_);
    sockaddr_un address{};
    int pipeFds[2] = {-1, -1};
    if (!fillAddress(path, address))
        return Start::Failed;
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, SOMAXCONN) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        base::logf("instance socket: cannot listen on %s: %s", path.c_str(), std::strerror(errno));
        if (listenFd_ >= 0)
            ::close(listenFd_);
        listenFd_ = -1;
        return Start::Failed;
    }
    socketPath_ = path;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    onRequest_ = std::move(onRequest);
    readable_ = std::move(readable);
    thread_ = std::thread([this] { serve(); });
    return Start::Listening;
}

InstanceSocket::Start InstanceSocket::start(const std::filesystem::path& directory,
                                            std::function<void(std::string)> onRequest,
                                            Readable readable) {
    const Start locked = lock(directory);
    return locked == Start::Locked ? listen(std::move(onRequest), std::move(readable)) : locked;
}

void InstanceSocket::stop() {
    if (thread_.joinable()) {
        const char wake = 0;
        while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int* fd : {&listenFd_, &wakeRead_, &wakeWrite_, &spareFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!socketPath_.empty())
        ::unlink(socketPath_.c_str());
    socketPath_.clear();
    directory_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);  // the lock goes last: the socket is gone before another run may take it
    lockFd_ = -1;
}

void InstanceSocket::serve() {
    Clients clients(
        [handler = onRequest_](std::string url) {
            base::MainQueue::post([handler, url = std::move(url)] {
                if (handler)
                    handler(url);
            });
        },
        readable_);
    std::vector<pollfd> fds;
    // While it is in the future, new connections wait (the listening socket is not polled).
    auto acceptAgain = Clock::time_point::min();
    for (;;) {
        // The wake pipe, the listening socket (or nothing, while connections wait), then each
        // client in order.
        const bool accepting = Clock::now() >= acceptAgain;
        fds.assign({{wakeRead_, POLLIN, 0}, {accepting ? listenFd_ : -1, POLLIN, 0}});
        auto next = accepting ? Clock::time_point::max() : acceptAgain;
        for (const Client& c : clients.all()) {
            fds.push_back({c.fd, POLLIN, 0});
            next = std::min(next, c.deadline);
        }
        const int timeout = next == Clock::time_point::max() ? -1 : remaining(next);
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            base::logf("instance socket: %s; no longer listening", std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0)
            return;
        // The clients polled are the first ones of the list: new ones are added behind them.
        const auto now = Clock::now();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Client& c = clients.all()[i - 2];
            if (fds[i].revents != 0)
                clients.readable(c);
            if (c.state != Client::Done && c.deadline <= now)
                clients.expire(c);
        }
        clients.sweep();
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    clients.add(fd);
                    continue;
                }
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                // The connection stays waiting and the socket readable: without a pause the
                // loop would spin on it.
                if ((errno != EMFILE && errno != ENFILE) || !closeOneWaiting(listenFd_, spareFd_))
                    acceptAgain = Clock::now() + kAcceptPause;
                break;
            }
        }
    }
}

InstanceSocket::Handover InstanceSocket::send(const std::filesystem::path& directory,
                                              std::string_view url,
                                              std::chrono::milliseconds wait) {
    if (url.size() > kMaxRequest)
        return Handover::TooLong;  // the caller says so
    if (url.find('\0') != std::string_view::npos) {
        base::log("instance socket: a URL holding a NUL byte is not handed over");
        return Handover::Failed;
    }
    const auto deadline = Clock::now() + wait;
    sockaddr_un address{};
    const std::filesystem::path path = socketIn(directory);
    if (!fillAddress(path, address))
        return Handover::Failed;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Handover::Failed;
    Handover result = Handover::Failed;
    limitSendTime(fd, deadline);  // a listener that does not accept cannot hold us longer
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        result = errno == ENOENT || errno == ECONNREFUSED ? Handover::NoInstance : Handover::Failed;
    } else if (const auto user = peerUser(fd); !user || *user != ::geteuid()) {
        base::logf("instance socket: %s is held by user id %ld, not this user; nothing sent",
                   path.c_str(), user ? static_cast<long>(*user) : -1L);
        result = Handover::OtherUser;
    } else {
        limitSendTime(fd, deadline);
        std::string request(url);
        request.push_back('\0');
        std::size_t done = 0;
        while (done < request.size()) {
            const ssize_t n =
                ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        char answer = 0;
        // Taken once the confirmation is in the listener's socket: from then on it carries
        // the request out, and before that it never does.
        if (done == request.size() && waitReadable(fd, deadline) &&
            ::recv(fd, &answer, 1, 0) == 1) {
            if (answer == kRefused)
                result = Handover::Refused;
            else if (answer == kTaken && ::send(fd, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                result = Handover::Taken;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace sys
