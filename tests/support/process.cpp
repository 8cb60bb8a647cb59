/*
 * Implements the helpers declared in process.h: mkdtemp scratch directories, reading and writing
 * whole files, a free loopback port chosen by the kernel, listening checks that parse /proc/net,
 * and Process, which spawns a child in its own process group with stdout and stderr appended to
 * one log. Process keeps the waitpid status in m_status (-1 until reaped), so running, wait and
 * stop reap the leader at most once. stop signals the whole group through the negative pid, then
 * scans /proc with liveProcessesInGroup until no live member is left. waitUntilAccepting and
 * runCommand build on Process to start peers and to run commands to completion.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/socket_util.h"

// Passed to posix_spawn so that each child inherits the test's own environment unchanged.
extern char** environ;

namespace support {

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR counts only when it is set and not empty; with it unset, prefix "tavrix-nginx" gives
    // "/tmp/tavrix-nginx-XXXXXX", and mkdtemp replaces the six X in place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes into its argument, so it needs a mutable copy that ends in NUL rather than
    // the string's const buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        throw PeerError("cannot make a temporary directory from " + pattern + ": " +
                        std::strerror(errno));
    }
    m_path = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is left behind without notice.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text, unsigned mode) const {
    std::string path = file(name);
    writeFile(path, text, mode);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text, unsigned mode) {
    // The mode given to O_CREAT applies only to a new file and is reduced by the umask, so the
    // fchmod below sets it exactly, also for a file that already existed. O_CLOEXEC keeps the
    // descriptor out of any child spawned meanwhile.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        throw PeerError("cannot write " + path + ": " + std::strerror(errno));
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 is treated as failure, so a write that makes no progress cannot loop
        // forever.
        if (n <= 0) {
            ::close(fd);
            throw PeerError("cannot write " + path + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

// Binding to port 0 lets the kernel pick a free port, and getsockname reads it back. The socket is
// closed before returning, so another process can take the port before the peer binds it.
uint16_t freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw PeerError(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved first because close could overwrite it.
        int error = errno;
        ::close(fd);
        throw PeerError(std::string("cannot bind a loopback port: ") + std::strerror(error));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

namespace {

// True when /proc/net/<table> lists a socket in state LISTEN (0A) on a loopback or wildcard
// address with the port.
bool listedAsListening(const char* table, uint16_t port) {
    std::ifstream in(std::string("/proc/net/") + table);
    std::string line;
    std::getline(in, line);  // column titles
    char wanted[8];
    // /proc/net shows the local port as four upper-case hex digits after the address; port 8080
    // gives ":1F90", which is five characters plus the NUL and fits in the buffer.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        // Columns are slot number, local address:port, remote address:port and state, all in hex.
        fields >> slot >> local >> remote >> state;
        // The state "0A" is LISTEN. Only the last five characters are compared, so the port
        // matches whatever address comes before it.
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool isListening(uint16_t port) {
    // A server bound to an IPv6 or dual-stack socket shows up only in the tcp6 table.
    return listedAsListening("tcp", port) || listedAsListening("tcp6", port);
}

Process::Process(std::vector<std::string> argv, const std::string& logPath, Stdin in,
                 const std::string& workingDirectory)
    : m_logPath(logPath) {
    if (argv.empty()) {
        throw PeerError("Process: no command");
    }
    // The pointers refer to the strings of argv, which is taken by value and outlives the
    // posix_spawn call below.
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);

    // O_APPEND makes every writer add to the end of the file, so output from earlier runs that
    // used the same log is kept.
    int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) {
        throw PeerError("cannot open log " + logPath + ": " + std::strerror(errno));
    }
    int stdinRead = -1;
    // The write end stays in m_stdinWrite, so the child does not see end of input until closeStdin
    // runs. Both ends are O_CLOEXEC, so the child holds no write end of its own that would keep
    // its input open for ever.
    if (in == Stdin::HeldOpen) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ::close(logFd);
            throw PeerError(std::string("pipe: ") + std::strerror(errno));
        }
        stdinRead = fds[0];
        m_stdinWrite = fds[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinRead >= 0) {
        // dup2 clears close-on-exec on the target, so only descriptors 0, 1 and 2 survive the
        // exec.
        posix_spawn_file_actions_adddup2(&actions, stdinRead, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // stdout and stderr share one descriptor, so their lines interleave in the order they were
    // written.
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Own process group, so the destructor reaches every helper the peer forks; default
    // signal handling and an empty mask, whatever the test runner set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 gives the child a new group whose id is its own pid, which is why pid() also names
    // the group for kill(-pid).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns an error number and does not set errno, hence strerror(error) below.
    int error = posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(logFd);
    if (stdinRead >= 0) {
        ::close(stdinRead);
    }
    if (error != 0) {
        m_pid = -1;
        // The destructor does not run when a constructor throws, so the write end has to be closed
        // here.
        if (m_stdinWrite >= 0) {
            ::close(m_stdinWrite);
            m_stdinWrite = -1;
        }
        throw PeerError("cannot start " + argv[0] + ": " + std::strerror(error));
    }
}

Process::~Process() {
    stop();
}

bool Process::running() {
    // Once m_status is set the child has been reaped, and a further waitpid on that pid could fail
    // or reach an unrelated process.
    if (m_pid <= 0 || m_status != -1) {
        return false;
    }
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_status = status;
        return false;
    }
    // 0 from WNOHANG means the child is still running; a waitpid error also reports it as not
    // running.
    return r == 0;
}

int Process::wait() {
    if (m_pid > 0 && m_status == -1) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = status;
    }
    return m_status;
}

void Process::stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) {
        return;
    }
    if (m_status != -1) {
        // Already exited: helpers it left in its group still go.
        ::kill(-m_pid, SIGKILL);
        closeStdin();
        // Clearing the pid makes a later stop, and the destructor's call, do nothing.
        m_pid = -1;
        return;
    }
    // The group outlives its leader when helpers remain, so it is signalled either way.
    ::kill(-m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    // running() reaps the leader as soon as it exits, which ends the grace period early.
    while (running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-m_pid, SIGKILL);
    // SIGKILL takes effect at once but not instantly: wait until no member runs any more.
    auto killDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // A reaped or zombie leader is not counted, so this loop waits for leftover helpers and gives
    // up after 2 seconds; without /proc the count is 0 and it ends at once.
    while (liveProcessesInGroup(m_pid) > 0 && std::chrono::steady_clock::now() < killDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_status == -1) {
        // Only reached when the leader is still unreaped after SIGKILL, so this blocking wait ends
        // once the kill has taken effect.
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = status;
    }
    closeStdin();
    m_pid = -1;
}

void Process::closeStdin() {
    if (m_stdinWrite >= 0) {
        ::close(m_stdinWrite);
        m_stdinWrite = -1;
    }
}

int liveProcessesInGroup(int group) {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return 0;
    }
    while (dirent* entry = ::readdir(proc)) {
        // Only entries whose name starts with a digit are processes; others such as "self" or
        // "net" are skipped.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        // /proc/<pid>/stat: pid (comm) state ppid pgrp ...; comm may hold blanks and parens.
        std::string stat = readFile(std::string("/proc/") + entry->d_name + "/stat");
        size_t close = stat.rfind(')');
        // A process that exited after readdir yields an empty read and is skipped here. For "42 (a
        // (b)) S 1 42 ...", rfind finds the last ')' and the fields read as state S, parent 1,
        // pgrp 42.
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        int parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') {
            ++count;
        }
    }
    ::closedir(proc);
    return count;
}

std::string tailOfFile(const std::string& path, size_t maxBytes) {
    std::string text = readFile(path);
    if (text.size() > maxBytes) {
        // A 10000-byte log with maxBytes 4000 becomes "..." followed by the last 4000 bytes, 4003
        // bytes in all.
        text = "..." + text.substr(text.size() - maxBytes);
    }
    return text;
}

void waitUntilAccepting(uint16_t port, Process& process, const std::string& peerName,
                        const std::vector<std::string>& logs, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string why;
    for (;;) {
        // /proc is checked first, so the peer gets no probe connection before it listens; a
        // non-negative descriptor from connectToLoopback counts as accepted.
        if (isListening(port)) {
            int fd = connectToLoopback("127.0.0.1", port);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
        }
        if (!process.running()) {
            // The status is the raw waitpid value, not the exit code.
            why = "exited (status " + std::to_string(process.status()) + ")";
            break;
        }
        // The deadline is checked only after both probes, so one last attempt is made even when
        // the time has run out.
        if (std::chrono::steady_clock::now() >= deadline) {
            why = "did not accept a connection on 127.0.0.1:" + std::to_string(port) + " in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text = peerName + " " + why;
    for (const auto& log : logs) {
        text += "\n--- " + log + " ---\n" + tailOfFile(log);
    }
    throw PeerError(text);
}

int runCommand(const std::vector<std::string>& argv, std::string* output) {
    // Each call gets its own scratch directory, so concurrent commands never share an output file;
    // it is removed on return, after the output has been read.
    TempDir scratch("tavrix-cmd");
    std::string log = scratch.file("output");
    int status = 0;
    {
        Process child(argv, log);
        status = child.wait();
    }
    if (output) {
        *output = readFile(log);
    }
    // Exit code 3 gives 3; death by signal 9 gives 137, the shell's 128 + signal convention.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace support
