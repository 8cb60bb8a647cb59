/*
 * Starts real servers and proxies as test peers (openssl s_server, nginx, squid and danted), each
 * in its own directory on a loopback port chosen at start. Each constructor checks that the
 * program is installed and writes any certificate or password files. It then hands startOnFreePort
 * a launcher that writes the configuration for a given port and starts the process, and a list of
 * logs to show if the peer never accepts. A start that fails with a port "in use" is retried on a
 * new port. Destructors stop the process with a short grace, and the accessors read back logs kept
 * in the peer's directory.
 */
#include "tests/support/peers.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace support {

namespace {

// How long a stop waits for the process; used by the retry loop and by every destructor.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

// Rereads the whole file every 20 ms until it holds the text. The text is checked before the
// deadline, so a zero timeout still reads the file once; a one-second timeout reads it about 50
// times.
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (readFile(path).find(text) != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Checks only that the path exists, not that it can be run.
bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Throws before any file is written or process started, naming the setup step that installs the
// program.
void requireProgram(const std::string& path, const std::string& peer) {
    if (!fileExists(path)) {
        throw PeerError(peer + ": " + path + " is not installed (tools/setup installs it)");
    }
}

// Starts a peer on a fresh free port: `launch` writes the configuration for the port and
// starts the process; a start that loses the port to another process is retried on a new one.
std::unique_ptr<Process> startOnFreePort(
    const std::string& peerName, uint16_t& port,
    const std::function<std::unique_ptr<Process>(uint16_t)>& launch,
    const std::function<std::vector<std::string>()>& logs) {
    // Attempts 0, 1 and 2 give three launches in all. Each failure stops its process before
    // retrying or rethrowing, and `port` is overwritten each time, so the caller's port ends at
    // the one that accepted.
    for (int attempt = 0;; ++attempt) {
        // Another process can take the port between this choice and the launch's bind; that is the
        // "in use" case retried below.
        port = freeLoopbackPort();
        std::unique_ptr<Process> process = launch(port);
        try {
            waitUntilAccepting(port, *process, peerName, logs());
            return process;
        } catch (const PeerError& e) {
            process->stop(kStopGrace);
            std::string text = e.what();
            // Any other error, such as a bad configuration, is rethrown at once, because a new
            // port would not help.
            if (attempt >= 2 || text.find("in use") == std::string::npos) {
                throw;
            }
        }
    }
}

// An MD5-crypt ("$1$...") hash, which nginx (through crypt()) and squid's basic_ncsa_auth
// both read.
std::string md5Crypt(const std::string& password) {
    std::string out;
    // The hash is printed with a trailing newline, which is stripped below so it can be joined
    // into a "user:hash" line.
    if (runCommand({"/usr/bin/openssl", "passwd", "-1", password}, &out) != 0) {
        throw PeerError("openssl passwd failed: " + out);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// One "user:hash" line per user, in the order of `users`; no users give an empty file.
std::string htpasswd(const Credentials& users) {
    std::string text;
    for (const auto& [user, password] : users) {
        text += user + ":" + md5Crypt(password) + "\n";
    }
    return text;
}

// Runs the command until it succeeds, at most for about three seconds.
bool runWithRetries(const std::vector<std::string>& argv, std::string* output) {
    // The first run plus up to 30 retries, 100 ms apart: 31 runs and about three seconds of
    // sleeping before giving up.
    for (int attempt = 0;; ++attempt) {
        if (runCommand(argv, output) == 0) {
            return true;
        }
        if (attempt >= 30) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// squid names its shared-memory segments after its service name and leaves them behind when it
// is killed; a later squid of the same name would then refuse to start.
std::string squidServiceName(uint16_t port) {
    // Two squids cannot hold the same port, so a name built from the port is distinct for each
    // squid running at the same time.
    return "tavrix" + std::to_string(port);
}
// The error_code overloads make a missing /dev/shm or a failed removal silent. Matching on name
// plus "-" keeps port 3128's cleanup from touching the segments of port 31280.
void removeSquidSegments(const std::string& serviceName) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
        if (e.path().filename().string().starts_with(serviceName + "-"))
            std::filesystem::remove(e.path(), ec);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// openssl s_server

OpenSslServer::OpenSslServer() : OpenSslServer(Options{}) {}

OpenSslServer::OpenSslServer(Options options) {
    requireProgram("/usr/bin/openssl", "openssl s_server");
    // Certificate and key are written into this peer's own directory.
    m_files = TestCerts::shared().writeServerFiles(m_dir.path(), options.cert);
    std::string log = m_dir.file("output.log");
    // The launcher captures by reference; that holds because startOnFreePort runs it before this
    // constructor returns.
    m_process = startOnFreePort(
        "openssl s_server", m_port,
        [&](uint16_t port) {
            std::vector<std::string> argv = {"/usr/bin/openssl",
                                             "s_server",
                                             "-accept",
                                             "127.0.0.1:" + std::to_string(port),
                                             "-cert",
                                             m_files.cert,
                                             "-key",
                                             m_files.key};
            // -www makes s_server answer each request with a status page instead of echoing raw
            // bytes.
            if (options.www) {
                argv.push_back("-www");
            }
            // -no_ticket and -no_cache turn off the two ways a TLS session can be resumed, so a
            // test can force full handshakes.
            if (options.noTicket) {
                argv.push_back("-no_ticket");
            }
            if (options.noCache) {
                argv.push_back("-no_cache");
            }
            if (options.tls12Only) {
                argv.push_back("-tls1_2");
            }
            // Extra arguments go last, after every option set above.
            argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
            // s_server ends at the end of its stdin, so stdin stays open while it runs.
            return std::make_unique<Process>(argv, log, Process::Stdin::HeldOpen, m_dir.path());
        },
        [&] { return std::vector<std::string>{log}; });
}

OpenSslServer::~OpenSslServer() {
    if (m_process) {
        m_process->stop(kStopGrace);
    }
}

std::string OpenSslServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string OpenSslServer::output() const {
    return readFile(m_dir.file("output.log"));
}

// Counts each "Reused session-id" line s_server printed. Searching again from at+1 counts every
// occurrence exactly once.
int OpenSslServer::reusedSessions() const {
    std::string text = output();
    int count = 0;
    for (size_t at = text.find("Reused session-id"); at != std::string::npos;
         at = text.find("Reused session-id", at + 1)) {
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// nginx

Nginx::Nginx(Options options) : m_options(std::move(options)) {
    requireProgram("/usr/sbin/nginx", "nginx");
    // Rejected before any file is written; nginx would have nothing to proxy to.
    if (m_options.upstreamPort == 0) {
        throw PeerError("nginx: no upstream port given");
    }
    const std::string& dir = m_dir.path();
    // Certificate files are needed only for a TLS listener.
    if (m_options.tls) {
        m_files = TestCerts::shared().writeServerFiles(dir, m_options.cert);
    }
    // The htpasswd file is written once, outside the port loop, and the config below points at it
    // only when there are users.
    if (!m_options.users.empty()) {
        m_dir.write("htpasswd", htpasswd(m_options.users));
    }
    std::string stdoutLog = m_dir.file("stdout.log");
    m_process = startOnFreePort(
        "nginx", m_port,
        [&](uint16_t port) {
            // daemon off and master_process off keep nginx as the single foreground process that
            // Process runs and stops. Every temp path and log sits in this directory, so nothing
            // is written to system defaults. The access log format records the connection number,
            // request count, session reuse, protocol and user that tests look for.
            std::ostringstream conf;
            conf << "daemon off;\n"
                 << "master_process off;\n"
                 << "worker_processes 1;\n"
                 << "error_log " << dir << "/error.log info;\n"
                 << "pid " << dir << "/nginx.pid;\n"
                 << "events { worker_connections 256; }\n"
                 << "http {\n"
                 << "  client_body_temp_path " << dir << "/body;\n"
                 << "  proxy_temp_path " << dir << "/proxy;\n"
                 << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
                 << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
                 << "  scgi_temp_path " << dir << "/scgi;\n"
                 << "  log_format tavrix '$request_method $request_uri $status conn=$connection "
                    "req=$connection_requests reused=$ssl_session_reused proto=$ssl_protocol "
                    "user=$remote_user';\n"
                 << "  access_log " << dir << "/access.log tavrix;\n"
                 << "  keepalive_requests " << m_options.keepaliveRequests << ";\n"
                 << "  keepalive_timeout " << m_options.keepaliveTimeoutSeconds << "s;\n"
                 << "  upstream standin {\n"
                 << "    server 127.0.0.1:" << m_options.upstreamPort << ";\n"
                 << (m_options.upstreamKeepAlive ? "    keepalive 8;\n" : "") << "  }\n"
                 << "  server {\n"
                 << "    listen 127.0.0.1:" << port << (m_options.tls ? " ssl" : "") << ";\n";
            // A shared session cache lets sessions be resumed by id; tickets are switched on or
            // off separately.
            if (m_options.tls) {
                conf << "    ssl_certificate " << m_files.cert << ";\n"
                     << "    ssl_certificate_key " << m_files.key << ";\n"
                     << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
                     << "    ssl_session_cache shared:tavrix:1m;\n"
                     << "    ssl_session_tickets " << (m_options.sessionTickets ? "on" : "off")
                     << ";\n";
            }
            // Basic auth covers the whole server, using the MD5-crypt file written above.
            if (!m_options.users.empty()) {
                conf << "    auth_basic \"" << m_options.realm << "\";\n"
                     << "    auth_basic_user_file " << dir << "/htpasswd;\n";
            }
            // Extra server configuration goes inside the server block, ahead of the location.
            // HTTP/1.1 with an empty Connection header is what lets the upstream keepalive pool
            // reuse connections. With buffering off, bytes pass through in both directions as they
            // arrive.
            conf << m_options.extraServerConfig << "\n"
                 << "    location / {\n"
                 << "      proxy_pass http://standin;\n"
                 << "      proxy_http_version 1.1;\n"
                 << "      proxy_set_header Connection \"\";\n"
                 << "      proxy_set_header Host $host;\n"
                 << "      proxy_buffering off;\n"
                 << "      proxy_request_buffering off;\n"
                 << "    }\n"
                 << "  }\n"
                 << "}\n";
            // The configuration is rewritten on each attempt, because it holds the port.
            std::string confPath = m_dir.write("nginx.conf", conf.str());
            // The prefix ends in a slash, so relative paths nginx resolves land inside the
            // directory.
            return std::make_unique<Process>(
                std::vector<std::string>{"/usr/sbin/nginx", "-p", dir + "/", "-c", confPath},
                stdoutLog);
        },
        [&] {
            return std::vector<std::string>{stdoutLog, m_dir.file("error.log")};
        });
}

Nginx::~Nginx() {
    if (m_process) {
        m_process->stop(kStopGrace);
    }
}

std::string Nginx::url(const std::string& path) const {
    return std::string(m_options.tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string Nginx::accessLog() const {
    return readFile(m_dir.file("access.log"));
}

bool Nginx::waitForAccessLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitForText(m_dir.file("access.log"), text, timeout);
}

std::string Nginx::errorLog() const {
    return readFile(m_dir.file("error.log"));
}

// ---------------------------------------------------------------------------------------------
// squid

Squid::Squid() : Squid(Options{}) {}

Squid::Squid(Options options) : m_options(std::move(options)) {
    requireProgram("/usr/sbin/squid", "squid");
    const std::string& dir = m_dir.path();
    const std::string helpers = "/usr/lib/squid/";
    // Started as root, squid works as its effective user (it refuses to stay root), so that
    // user must reach the directory, its logs and the password files.
    bool asRoot = ::geteuid() == 0;
    std::string effectiveUser;
    if (asRoot) {
        struct passwd* proxy = ::getpwnam("proxy");
        if (!proxy) {
            throw PeerError("squid: no 'proxy' user to run as");
        }
        effectiveUser = "proxy";
        // Only the directory itself is handed over, so squid's user can create its logs and pid
        // file there.
        if (::chown(dir.c_str(), proxy->pw_uid, proxy->pw_gid) != 0) {
            throw PeerError("squid: cannot hand " + dir + " to the proxy user");
        }
    }

    // The auth lines are built once, outside the port loop; the helpers they name are checked for
    // here.
    std::ostringstream auth;
    switch (m_options.auth) {
        case Auth::None:
            break;
        // Basic auth reads the same MD5-crypt "user:hash" file that nginx uses.
        case Auth::Basic:
            requireProgram(helpers + "basic_ncsa_auth", "squid");
            m_dir.write("passwd", htpasswd(m_options.users));
            auth << "auth_param basic program " << helpers << "basic_ncsa_auth " << dir
                 << "/passwd\n"
                 << "auth_param basic children 3 startup=1 idle=1\n"
                 << "auth_param basic realm " << m_options.realm << "\n";
            break;
        // The digest helper gets passwords in plain text, one "user:password" line per user.
        case Auth::Digest: {
            requireProgram(helpers + "digest_file_auth", "squid");
            std::string text;
            for (const auto& [user, password] : m_options.users) {
                text += user + ":" + password + "\n";
            }
            m_dir.write("digest_passwd", text);
            auth << "auth_param digest program " << helpers << "digest_file_auth " << dir
                 << "/digest_passwd\n"
                 << "auth_param digest children 3 startup=1 idle=1\n"
                 << "auth_param digest realm " << m_options.realm << "\n";
            break;
        }
        // The NTLM helper needs no user file; keep_alive keeps the handshake on one connection.
        case Auth::Ntlm:
            requireProgram(helpers + "ntlm_fake_auth", "squid");
            auth << "auth_param ntlm program " << helpers << "ntlm_fake_auth\n"
                 << "auth_param ntlm children 3 startup=1 idle=1\n"
                 << "auth_param ntlm keep_alive on\n";
            break;
    }

    m_process = startOnFreePort(
        "squid", m_port,
        [&](uint16_t port) {
            // Caching is denied and every log goes to this directory; logs are unbuffered so
            // waitForAccessLog sees lines promptly. The local nameserver keeps lookups on the
            // machine.
            std::ostringstream conf;
            conf << "http_port 127.0.0.1:" << port << "\n"
                 << "visible_hostname localhost\n"
                 << "dns_nameservers 127.0.0.1\n"
                 << "pinger_enable off\n"
                 << (asRoot ? "cache_effective_user " + effectiveUser + "\n" : "") << "workers 1\n"
                 << "cache deny all\n"
                 << "cache_mem 8 MB\n"
                 << "max_filedescriptors 1024\n"
                 << "access_log stdio:" << dir << "/access.log squid\n"
                 << "cache_log " << dir << "/cache.log\n"
                 << "cache_store_log none\n"
                 << "buffered_logs off\n"
                 << "pid_filename " << dir << "/squid.pid\n"
                 << "coredump_dir " << dir << "\n"
                 << "netdb_filename none\n"
                 << "shutdown_lifetime 0 seconds\n"
                 << "logfile_rotate 0\n"
                 << auth.str() << "acl loopback dst 127.0.0.0/8 ::1\n"
                 << "http_access deny !loopback\n";
            // squid applies the first http_access rule that matches: non-loopback destinations are
            // refused first, then, with auth on, unauthenticated clients, and everything left is
            // allowed.
            if (m_options.auth != Auth::None) {
                conf << "acl authenticated proxy_auth REQUIRED\n"
                     << "http_access deny !authenticated\n";
            }
            conf << "http_access allow all\n";
            std::string confPath = m_dir.write("squid.conf", conf.str());
            // Squids of tests running at the same time each need segments of their own.
            removeSquidSegments(squidServiceName(port));
            // -N keeps squid in the foreground as the process that is run; -n gives it the
            // per-port service name.
            return std::make_unique<Process>(
                std::vector<std::string>{"/usr/sbin/squid", "-N", "-n", squidServiceName(port),
                                         "-f", confPath},
                m_dir.file("stdout.log"));
        },
        [&] {
            return std::vector<std::string>{m_dir.file("stdout.log"), m_dir.file("cache.log")};
        });
}

Squid::~Squid() {
    if (m_process) {
        m_process->stop(kStopGrace);
        // Segments are removed after the stop, since a killed squid leaves them behind.
        removeSquidSegments(squidServiceName(m_port));
    }
}

std::string Squid::proxyUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string Squid::accessLog() const {
    return readFile(m_dir.file("access.log"));
}

bool Squid::waitForAccessLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitForText(m_dir.file("access.log"), text, timeout);
}

std::string Squid::cacheLog() const {
    return readFile(m_dir.file("cache.log"));
}

// ---------------------------------------------------------------------------------------------
// A system user for dante's username method

SystemUser::SystemUser(const std::string& password) : m_password(password) {
    // The counter keeps names apart within one test process and the pid keeps them apart across
    // parallel ones, as in "tvxsocks1234x0".
    static std::atomic<int> counter{0};
    m_name = "tvxsocks" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    std::string hash;
    // useradd -p takes an already hashed password, here a SHA-512 crypt hash.
    if (runCommand({"/usr/bin/openssl", "passwd", "-6", password}, &hash) != 0) {
        throw PeerError("openssl passwd failed: " + hash);
    }
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) {
        hash.pop_back();
    }
    // useradd and userdel lock the user database; tests running in parallel take turns.
    std::string output;
    // No home directory, no group of its own and a nologin shell: the account exists only for the
    // password check.
    if (!runWithRetries({"/usr/sbin/useradd", "-M", "-N", "-d", "/nonexistent", "-s",
                         "/usr/sbin/nologin", "-p", hash, m_name},
                        &output)) {
        throw PeerError("useradd " + m_name + " failed (needs root): " + output);
    }
}

SystemUser::~SystemUser() {
    // The result is ignored; a destructor has no way to report it.
    runCommand({"/usr/sbin/userdel", m_name});
}

// ---------------------------------------------------------------------------------------------
// dante

Dante::Dante() : Dante(Options{}) {}

Dante::Dante(Options options) : m_options(std::move(options)) {
    requireProgram("/usr/sbin/danted", "dante");
    // The user is created before danted starts, so the username method can check it from the first
    // connection.
    if (m_options.withUser) {
        m_user = std::make_unique<SystemUser>(m_options.password);
    }
    const std::string& dir = m_dir.path();
    std::string log = m_dir.file("danted.log");
    std::string method = m_options.withUser ? "username" : "none";
    m_process = startOnFreePort(
        "danted", m_port,
        [&](uint16_t port) {
            std::ostringstream conf;
            conf << "logoutput: " << log << "\n"
                 << "internal: 127.0.0.1 port = " << port << "\n"
                 << "external: 127.0.0.1\n"
                 << "clientmethod: none\n"
                 << "socksmethod: " << method << "\n"
                 << "user.privileged: root\n"
                 << "user.unprivileged: nobody\n"
                 << "client pass {\n"
                 << "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                 << "  log: error connect disconnect\n"
                 << "}\n"
                 << "client block {\n"
                 << "  from: 0.0.0.0/0 to: 0.0.0.0/0\n"
                 << "  log: connect error\n"
                 << "}\n";
            // Rules are matched in order, so these port blocks must come before the general socks
            // pass below to take effect.
            for (uint16_t blocked : m_options.blockedPorts) {
                conf << "socks block {\n"
                     << "  from: 0.0.0.0/0 to: 127.0.0.1/32 port = " << blocked << "\n"
                     << "  log: connect error\n"
                     << "}\n";
            }
            // Only CONNECT between loopback addresses is passed; the last block refuses everything
            // else.
            conf << "socks pass {\n"
                 << "  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
                 << "  command: connect\n"
                 << "  socksmethod: " << method << "\n"
                 << "  log: error connect disconnect\n"
                 << "}\n"
                 << "socks block {\n"
                 << "  from: 0.0.0.0/0 to: 0.0.0.0/0\n"
                 << "  log: connect error\n"
                 << "}\n";
            std::string confPath = m_dir.write("danted.conf", conf.str());
            return std::make_unique<Process>(
                std::vector<std::string>{"/usr/sbin/danted", "-f", confPath, "-p",
                                         dir + "/danted.pid"},
                m_dir.file("stdout.log"));
        },
        [&] {
            return std::vector<std::string>{m_dir.file("stdout.log"), log};
        });
}

Dante::~Dante() {
    if (m_process) {
        m_process->stop(kStopGrace);
    }
    // Resetting in this order stops danted before the user is deleted, whatever order the members
    // are declared in.
    m_process.reset();
    m_user.reset();
}

std::string Dante::user() const {
    // Empty when the proxy was started without a user.
    return m_user ? m_user->name() : "";
}

std::string Dante::password() const {
    return m_user ? m_user->password() : "";
}

std::string Dante::log() const {
    return readFile(m_dir.file("danted.log"));
}

}  // namespace support
