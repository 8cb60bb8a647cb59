// Small helpers the test peers share: scratch directories, free loopback ports, files, and
// child processes that run in their own process group and are killed and reaped with it.
//
// Usage:
//   support::TempDir dir;                          // removed with everything in it at scope end
//   std::string path = dir.write("conf", "...");   // a file in it
//   uint16_t port = support::freeLoopbackPort();   // a port nothing listens on right now
//   support::Process p({"/usr/sbin/nginx", "-p", dir.path()}, dir.file("stdout.log"));
//   support::waitUntilAccepting(port, p, "name", {logPath}); // PeerError with the log on failure
//   // p's destructor sends SIGTERM, then SIGKILL, to the whole group and reaps the child.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

// Thrown when a test peer cannot be set up; the text carries the peer's own log.
class PeerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A fresh directory under $TMPDIR (or /tmp), removed recursively by the destructor.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tavrix-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // The path of a file name inside the directory (the file need not exist).
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes the text to a file of that name inside the directory and returns its path.
    std::string write(const std::string& name, const std::string& text, unsigned mode = 0644) const;

  private:
    std::string m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes (replaces) a file; throws PeerError when it cannot.
void writeFile(const std::string& path, const std::string& text, unsigned mode = 0644);

// A TCP port on 127.0.0.1 that was free when asked (bound to port 0 by the kernel, then
// released). A peer started on it may still lose a race; launchers retry with another one.
uint16_t freeLoopbackPort();

// Whether some process listens on the TCP port on 127.0.0.1 or ::1 (read from /proc/net, so
// the peer never sees a probe connection).
bool isListening(uint16_t port);

// A child process started with posix_spawn (argv[0] is the program's full path; no PATH
// search, no shell) in a new process group, stdin from /dev/null (or
// a pipe held open while the process lives), stdout and stderr appended to one log file.
class Process {
  public:
    enum class Stdin { Null, HeldOpen };
    Process(std::vector<std::string> argv, const std::string& logPath, Stdin in = Stdin::Null,
            const std::string& workingDirectory = "");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return m_pid; }
    // True while the child has not exited (reaps it when it has).
    bool running();
    // Exit status as waitpid reported it, once the child has exited; -1 before.
    int status() const { return m_status; }
    // Blocks until the child exits and returns its waitpid status.
    int wait();
    // SIGTERM to the group, up to `grace` to exit, then SIGKILL to the group; reaps the child.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));
    const std::string& logPath() const { return m_logPath; }

  private:
    void closeStdin();

    int m_pid = -1;
    int m_status = -1;
    int m_stdinWrite = -1;
    std::string m_logPath;
};

// Waits until the peer accepts a connection on the port of 127.0.0.1 (a socket listening there,
// and a connection to it made and closed: a peer that listens before it serves, or that opens
// its socket again as it starts, is not ready yet); throws PeerError naming the peer and holding
// the tail of every given log when the process exits first or the time runs out.
void waitUntilAccepting(uint16_t port, Process& process, const std::string& peerName,
                        const std::vector<std::string>& logs,
                        std::chrono::milliseconds timeout = std::chrono::seconds(15));

// How many processes of the process group are still alive (zombies, which hold nothing and are
// reaped by init, do not count).
int liveProcessesInGroup(int group);

// Runs a command to completion and returns its exit code; its output (stdout and stderr)
// goes to `output` when given. Throws PeerError when it cannot be started.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// The last `maxBytes` of a file, for error texts.
std::string tailOfFile(const std::string& path, size_t maxBytes = 4000);

}  // namespace support
