// Real third-party servers for peer tests, each started by the test on a free port of 127.0.0.1,
// waited for until it accepts a connection, and stopped (its whole process group killed and reaped)
// by the destructor. Each works in its own temporary directory (configuration, logs, password
// files) and throws support::PeerError with its own log when it cannot start.
//
// Usage:
//   support::DmServer dm;                                  // the stand-in behind the peers
//
//   support::OpenSslServer tls({.cert = support::CertKind::Expired});
//   // openssl s_server on tls.port(); tls.output() is what it printed ("Reused session-id")
//
//   support::Nginx nginx({.upstreamPort = dm.port(), .tls = true,
//                         .users = {{"alice", "secret"}}});  // TLS + Basic auth in front of dm
//   // nginx.url("/eMessage") == "https://127.0.0.1:<port>/eMessage"; nginx.accessLog() lines
//   // hold "reused=r" for a resumed TLS session, "conn=<n> req=<k>" for keep-alive
//
//   support::Squid squid({.auth = support::Squid::Auth::Basic, .users = {{"bob", "pw"}}});
//   // HTTP proxy on squid.port(): forwarding and CONNECT to any port of 127.0.0.1 / localhost;
//   // Auth::None, Basic (basic_ncsa_auth), Digest (digest_file_auth), Ntlm (ntlm_fake_auth)
//
//   support::Dante dante({.withUser = true});               // SOCKS 5 on dante.port()
//   // dante.user() / dante.password(): a system user made for the test, removed afterwards;
//   // .blockedPorts = {p}: CONNECT to 127.0.0.1:p refused by a rule (SOCKS reply 2)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_certs.h"

namespace support {

using Credentials = std::vector<std::pair<std::string, std::string>>;  // user, password

// openssl s_server in plain TLS mode (no HTTP): it completes handshakes, prints what it saw
// (including "Reused session-id" for resumed sessions in TLS 1.2), echoes received bytes to its
// output, and sends nothing. With `www` it answers each request with its status page instead
// ("HTTP/1.0 200 ok" and a text/html page describing the session, "Reused" when resumed).
class OpenSslServer {
  public:
    struct Options {
        CertKind cert = CertKind::Good;
        bool www = false;
        bool noTicket = false;   // -no_ticket: no session tickets (session-ID resumption)
        bool noCache = false;    // -no_cache: no server-side session cache
        bool tls12Only = false;  // -tls1_2 (session-ID resumption is visible in the output)
        std::vector<std::string> extraArgs = {};
    };
    OpenSslServer();
    explicit OpenSslServer(Options options);
    ~OpenSslServer();

    uint16_t port() const { return m_port; }
    // The peer's process id, which is also its process group.
    int pid() const { return m_process ? m_process->pid() : -1; }
    std::string url(const std::string& path = "/") const;  // https://127.0.0.1:<port><path>
    std::string caFile() const { return m_files.ca; }
    const CertFiles& files() const { return m_files; }
    // Everything the server printed so far.
    std::string output() const;
    // Times "Reused session-id" appears in the output.
    int reusedSessions() const;

  private:
    TempDir m_dir{"tavrix-s_server"};
    CertFiles m_files;
    uint16_t m_port = 0;
    std::unique_ptr<Process> m_process;
};

// nginx as a non-root configuration in a temporary directory, in front of an upstream on
// 127.0.0.1 (usually a DmServer): a reverse proxy with HTTP/1.1 and keep-alive to the upstream,
// optionally terminating TLS and asking for server Basic authentication.
class Nginx {
  public:
    struct Options {
        uint16_t upstreamPort = 0;
        bool tls = false;
        CertKind cert = CertKind::Good;
        bool sessionTickets = true;  // ssl_session_tickets; the session cache is always on
        Credentials users = {};      // not empty: Basic auth with these users on every location
        std::string realm = "tavrix";
        bool upstreamKeepAlive = true;       // keep-alive connections from nginx to the upstream
        int keepaliveRequests = 100;         // requests a client connection may carry
        int keepaliveTimeoutSeconds = 75;    // idle client connections are closed after this
        std::string extraServerConfig = {};  // inserted into the server block as it stands
    };
    explicit Nginx(Options options);
    ~Nginx();

    uint16_t port() const { return m_port; }
    // The peer's process id, which is also its process group.
    int pid() const { return m_process ? m_process->pid() : -1; }
    std::string url(const std::string& path = "/") const;  // http(s)://127.0.0.1:<port><path>
    std::string caFile() const { return m_files.ca; }
    // The access log: one line per request,
    //   "<method> <uri> <status> conn=<n> req=<k> reused=<r|.> proto=<TLS version or ->"
    std::string accessLog() const;
    // Waits until the access log holds the text (nginx writes a line when a request ends,
    // which can be just after the client has read the response).
    bool waitForAccessLog(const std::string& text,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::string errorLog() const;
    const std::string& directory() const { return m_dir.path(); }

  private:
    TempDir m_dir{"tavrix-nginx"};
    Options m_options;
    CertFiles m_files;
    uint16_t m_port = 0;
    std::unique_ptr<Process> m_process;
};

// squid as a forward HTTP proxy on 127.0.0.1, resolving nothing (dns_nameservers 127.0.0.1,
// hosts from /etc/hosts), caching nothing, allowing requests and CONNECT to any port on
// loopback only, with optional proxy authentication through squid's own helpers.
class Squid {
  public:
    enum class Auth { None, Basic, Digest, Ntlm };
    struct Options {
        Auth auth = Auth::None;
        Credentials users = {};  // Basic and Digest; NTLM (ntlm_fake_auth) accepts anyone
        std::string realm = "tavrix";
    };
    Squid();
    explicit Squid(Options options);
    ~Squid();

    uint16_t port() const { return m_port; }
    // The peer's process id, which is also its process group.
    int pid() const { return m_process ? m_process->pid() : -1; }
    std::string proxyUrl() const;  // "http://127.0.0.1:<port>"
    // access.log in squid's native format: one line per request, with the user name.
    std::string accessLog() const;
    // Waits until the access log holds the text: squid logs a request when its transaction
    // ends, which can be after the client has read the whole response.
    bool waitForAccessLog(const std::string& text,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::string cacheLog() const;

  private:
    TempDir m_dir{"tavrix-squid"};
    Options m_options;
    uint16_t m_port = 0;
    std::unique_ptr<Process> m_process;
};

// A system user made for a test (useradd with a password through chpasswd), removed by the
// destructor (userdel). The name is unique per process and instance.
class SystemUser {
  public:
    explicit SystemUser(const std::string& password);
    ~SystemUser();
    SystemUser(const SystemUser&) = delete;
    SystemUser& operator=(const SystemUser&) = delete;
    const std::string& name() const { return m_name; }
    const std::string& password() const { return m_password; }

  private:
    std::string m_name;
    std::string m_password;
};

// dante (danted) as a SOCKS 5 server, internal and external on 127.0.0.1, passing CONNECT to
// loopback only; with `withUser`, the username method against a system user it makes.
class Dante {
  public:
    struct Options {
        bool withUser = false;
        std::string password = "socks-pw";
        std::vector<uint16_t> blockedPorts = {};  // CONNECT to 127.0.0.1:<port> refused by rule
    };
    Dante();
    explicit Dante(Options options);
    ~Dante();

    uint16_t port() const { return m_port; }
    // The peer's process id, which is also its process group.
    int pid() const { return m_process ? m_process->pid() : -1; }
    // "" without withUser.
    std::string user() const;
    std::string password() const;
    std::string log() const;

  private:
    TempDir m_dir{"tavrix-dante"};
    Options m_options;
    std::unique_ptr<SystemUser> m_user;
    uint16_t m_port = 0;
    std::unique_ptr<Process> m_process;
};

}  // namespace support
