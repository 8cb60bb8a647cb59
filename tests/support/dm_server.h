// A stand-in for the device-management server: HTTP/1.1 (or HTTPS with the test certificates)
// on a free port of 127.0.0.1 (or ::1), run on its own threads inside the test. It records every
// request raw and parsed, answers each from a script (a queue of replies, or a handler), and can
// misbehave on purpose: error statuses, chunked or close-delimited bodies, "100 Continue" first,
// a close before the status line or in the middle of the body, silence, a byte trickle, a delay.
//
// Usage:
//   support::DmServer server;                         // HTTP; or DmServer({.tls = true})
//   server.push(support::Reply::ok(support::soap::statusBundle(0)));
//   server.push(support::Reply::ok(body).chunked(16).delay(std::chrono::milliseconds(1500)));
//   server.push(support::Reply::closeBeforeStatus());
//   std::string url = server.url("/eMessage");         // "http://127.0.0.1:<port>/eMessage"
//   ... run the client ...
//   ASSERT_TRUE(server.waitForRequests(1));
//   support::HttpRequest r = server.request(0);
//   EXPECT_EQ(r.method, "POST");
//   EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
//   EXPECT_TRUE(r.xmlPrefixed);                        // the body began with "<?xml ?>"
//   auto doc = support::parseXml(r.xmlBody());        // the body without that prefix
//   EXPECT_EQ(server.connectionsAccepted(), 1);
//
// When the script is empty and no handler is set, the default reply answers (a 200 with a
// Status 0 bundle unless setDefaultReply changed it). A handler, when set, answers every
// request instead of the queue. Replies apply in the order requests complete, across all
// connections. Connections stay open for further requests (keep-alive) unless the request
// asks for "Connection: close", is HTTP/1.0 without "Keep-Alive", or the reply closes.
// Over TLS, handshakes are counted and each connection records whether its session was
// resumed (server-side session cache and tickets are on unless switched off in Options).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/http_request.h"
#include "tests/support/test_certs.h"

namespace support {

// What the server does with one request.
class Reply {
  public:
    // A 200 with the body and "Content-Type" (Content-Length framing).
    static Reply ok(std::string body, std::string contentType = "text/xml; charset=utf-8");
    // Any status with an optional body ("404 Not Found", "500 Internal Server Error", ...).
    static Reply status(int code, std::string body = "");
    // Exactly these bytes, as the whole response (the test writes the framing itself).
    static Reply raw(std::string bytes);
    // Closes the connection as soon as the request has been read: nothing is written.
    static Reply closeBeforeStatus();
    // Reads the request and never answers; the connection stays open until the client
    // closes it or the server stops.
    static Reply silence();
    // The answer of an HTTP proxy to CONNECT: "HTTP/1.1 200 Connection established" (with the
    // reply's headers), then the connection is relayed to the request's "host:port", which must
    // be on loopback ("localhost" is 127.0.0.1); anything else gets a 502. Plain HTTP only.
    static Reply tunnel();

    Reply& header(std::string name, std::string value);
    // Transfer-Encoding: chunked, the body cut into chunks of this size.
    Reply& chunked(size_t chunkSize = 64);
    // Neither Content-Length nor chunked: the body ends when the server closes.
    Reply& closeDelimited();
    // An interim "HTTP/1.1 100 Continue" (and empty line) before the final status line.
    Reply& interimContinue();
    // Waits this long after the request was read before writing anything.
    Reply& delay(std::chrono::milliseconds wait);
    // Writes the response one byte at a time with this pause between bytes.
    Reply& trickle(std::chrono::milliseconds pause);
    // Writes only the first `bytes` bytes of the response, then closes the connection (a close
    // mid-body when `bytes` lies past the head; see headLength()).
    Reply& closeAfter(size_t bytes);
    // Closes the connection after the response (with "Connection: close" written).
    Reply& closeConnection();
    // Writes the response but closes the connection without a TLS close_notify (TLS only).
    Reply& noCloseNotify();
    // "HTTP/1.0" on the status line instead of "HTTP/1.1".
    Reply& http10();

    // The exact bytes this reply writes (before closeAfter cuts them).
    std::string wireBytes() const;
    // The length of the head (status line and headers, with the empty line) in wireBytes().
    size_t headLength() const;

    // What the server does; read by the server, open for tests that inspect a reply.
    enum class Kind { Normal, Raw, CloseBeforeStatus, Silence, Tunnel };
    Kind kind = Kind::Normal;
    int statusCode = 200;
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
    std::optional<size_t> chunkSize{};
    bool closeDelimitedBody = false;
    bool continueFirst = false;
    bool closeAfterResponse = false;
    bool sendCloseNotify = true;
    bool version10 = false;
    std::chrono::milliseconds wait{0};
    std::chrono::milliseconds tricklePause{0};
    std::optional<size_t> cutAfter{};
    std::string rawBytes{};
};

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* reasonPhrase(int code);

class DmServer {
  public:
    struct Options {
        bool tls = false;
        CertKind cert = CertKind::Good;  // server certificate when tls
        bool ipv6 = false;               // listen on ::1 instead of 127.0.0.1
        // 0: a free port; else this one, e.g. to bring back a server a test stopped (the URL
        // the client holds stays valid).
        uint16_t port = 0;
        bool sessionCache = true;    // TLS server-side session cache (ID resumption)
        bool sessionTickets = true;  // TLS session tickets
        int maxTlsVersion = 0;       // e.g. TLS1_2_VERSION (0x0303); 0: library default
        std::string cipherList{};    // TLS 1.2 cipher list ("AES128-SHA"); "": default
        // A request larger than this (head or body) is answered 413 and the connection closed.
        size_t maxRequestBytes = 8 * 1024 * 1024;
    };

    DmServer();
    explicit DmServer(Options options);
    ~DmServer();  // stops the server: closes every connection, joins every thread
    DmServer(const DmServer&) = delete;
    DmServer& operator=(const DmServer&) = delete;

    uint16_t port() const { return m_port; }
    // "127.0.0.1" (or "::1").
    std::string host() const;
    // "http://127.0.0.1:<port><path>" or "https://..."; for ::1 the host is "[::1]".
    std::string url(const std::string& path = "/") const;
    // The same with "localhost" as the host (matches the good certificate's DNS name).
    std::string localhostUrl(const std::string& path = "/") const;

    // Scripting. push() queues a reply for the next request that has none yet.
    void push(Reply reply);
    void setHandler(std::function<Reply(const HttpRequest&)> handler);
    void setDefaultReply(Reply reply);
    size_t pendingReplies() const;

    // What arrived. Snapshots, safe to call while the server runs.
    std::vector<HttpRequest> requests() const;
    HttpRequest request(size_t index) const;  // throws std::out_of_range
    size_t requestCount() const;
    // Waits until at least `count` requests have been read completely.
    bool waitForRequests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();

    int connectionsAccepted() const;
    int connectionsOpen() const;
    int tlsHandshakes() const;      // completed handshakes
    int resumedHandshakes() const;  // of those, how many resumed a session
    int failedHandshakes() const;   // handshakes the client (or the server) broke off
    // Waits until that many connections have been closed (by either side).
    bool waitForClosedConnections(
        int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Stops accepting and closes everything; the destructor calls it.
    void stop();

  private:
    struct Connection;
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);
    void openTunnel(Connection& connection, const HttpRequest& request, const Reply& reply,
                    const std::string& pending);
    Reply replyFor(const HttpRequest& request);
    // Sleeps until the time has passed or the server stops; false when it stopped.
    bool pause(std::chrono::milliseconds duration);

    Options m_options;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    void* m_sslContext = nullptr;  // SSL_CTX*

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::deque<Reply> m_script;
    std::function<Reply(const HttpRequest&)> m_handler;
    std::unique_ptr<Reply> m_defaultReply;
    std::vector<HttpRequest> m_requests{};
    std::vector<std::shared_ptr<Connection>> m_connections{};
    std::vector<std::thread> m_threads{};
    int m_accepted = 0;
    int m_open = 0;
    int m_closed = 0;
    int m_handshakes = 0;
    int m_resumed = 0;
    int m_failedHandshakes = 0;
    std::thread m_acceptThread;
};

}  // namespace support
