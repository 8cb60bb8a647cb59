/*
 * Runs a scripted HTTP or HTTPS server on loopback for tests. One accept thread starts one serving
 * thread per connection; each thread parses requests from its buffered bytes, records them, and
 * asks replyFor for an answer from the handler, the queued script or the default reply. Reply is a
 * builder whose fields composeReply turns into a status line, headers and a framed body, and serve
 * then applies delays, cuts, trickling and the close decision. The request log, the script, the
 * counters and the connection list are shared under m_mutex, and m_changed is notified on each
 * change so that the wait methods and pause() wake up. stop() sets m_stopping, shuts down the
 * sockets to unblock the threads, joins them, and only then frees the TLS context.
 */
#include "tests/support/dm_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/soap_replies.h"
#include "tests/support/socket_util.h"

namespace support {

// ---------------------------------------------------------------------------------------------
// Reply

const char* reasonPhrase(int code) {
    // Codes not listed fall back to the generic "Status", so a 418 is written as "HTTP/1.1 418
    // Status".
    switch (code) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// statusCode keeps its default of 200, and Content-Type is the only header set here; composeReply
// adds the framing headers later.
Reply Reply::ok(std::string body, std::string contentType) {
    Reply r;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    return r;
}

Reply Reply::status(int code, std::string body) {
    Reply r;
    r.statusCode = code;
    r.body = std::move(body);
    // Content-Type is added only when there is a body; an empty status reply still gets
    // "Content-Length: 0" from composeReply.
    if (!r.body.empty()) {
        r.headers.emplace_back("Content-Type", "text/plain");
    }
    return r;
}

// Raw replies bypass composeReply, so chunked, interimContinue and http10 have no effect on them,
// but delay, trickle and closeAfter are still applied by serve.
Reply Reply::raw(std::string bytes) {
    Reply r;
    r.kind = Kind::Raw;
    r.rawBytes = std::move(bytes);
    return r;
}

Reply Reply::closeBeforeStatus() {
    Reply r;
    r.kind = Kind::CloseBeforeStatus;
    return r;
}

Reply Reply::silence() {
    Reply r;
    r.kind = Kind::Silence;
    return r;
}

// serve hands Tunnel replies to openTunnel, which uses only their headers.
Reply Reply::tunnel() {
    Reply r;
    r.kind = Kind::Tunnel;
    return r;
}

Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::chunked(size_t size) {
    // The size is clamped to at least 1 so the chunking loop always advances; chunked(0) behaves
    // like chunked(1).
    chunkSize = std::max<size_t>(size, 1);
    return *this;
}

Reply& Reply::closeDelimited() {
    closeDelimitedBody = true;
    return *this;
}

Reply& Reply::interimContinue() {
    continueFirst = true;
    return *this;
}

Reply& Reply::delay(std::chrono::milliseconds w) {
    wait = w;
    return *this;
}

Reply& Reply::trickle(std::chrono::milliseconds pause) {
    tricklePause = pause;
    return *this;
}

Reply& Reply::closeAfter(size_t bytes) {
    // The count covers the whole composed output, including the head and any interim 100 Continue.
    cutAfter = bytes;
    return *this;
}

Reply& Reply::closeConnection() {
    closeAfterResponse = true;
    return *this;
}

Reply& Reply::noCloseNotify() {
    sendCloseNotify = false;
    return *this;
}

Reply& Reply::http10() {
    version10 = true;
    return *this;
}

namespace {

// The comparison ignores case, so a header a test supplies as "content-length" still suppresses
// the automatic one.
bool hasHeaderNamed(const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

// The head and the framed body of a normal reply; `closing` writes "Connection: close".
std::pair<std::string, std::string> composeReply(const Reply& r, bool closing,
                                                 bool keepAliveHeader) {
    std::string head;
    const char* version = r.version10 ? "HTTP/1.0" : "HTTP/1.1";
    // The interim response uses the same version as the final status line.
    if (r.continueFirst) {
        head += std::string(version) + " 100 Continue\r\n\r\n";
    }
    head += std::string(version) + " " + std::to_string(r.statusCode) + " " +
            reasonPhrase(r.statusCode) + "\r\n";
    for (const auto& [name, value] : r.headers) {
        head += name + ": " + value + "\r\n";
    }
    std::string framed;
    // Chunking takes precedence over closeDelimited. For example, a 100-byte body with a chunk
    // size of 64 becomes "40\r\n" plus 64 bytes, then "24\r\n" plus 36 bytes, then "0\r\n\r\n".
    if (r.chunkSize) {
        // A Transfer-Encoding header supplied by the test is written as given, while the body is
        // still framed in chunks.
        if (!hasHeaderNamed(r.headers, "Transfer-Encoding")) {
            head += "Transfer-Encoding: chunked\r\n";
        }
        for (size_t at = 0; at < r.body.size(); at += *r.chunkSize) {
            std::string piece = r.body.substr(at, *r.chunkSize);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            framed += size + piece + "\r\n";
        }
        framed += "0\r\n\r\n";
    } else {
        // A close-delimited body gets no length header; callers count closeDelimitedBody as
        // closing, so the close is what ends the body.
        if (!r.closeDelimitedBody && !hasHeaderNamed(r.headers, "Content-Length")) {
            head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        }
        framed = r.body;
    }
    // keep-alive is written only when the caller asks for it and the reply is not closing; a
    // Connection header supplied by the test suppresses both forms.
    if (!hasHeaderNamed(r.headers, "Connection")) {
        if (closing) {
            head += "Connection: close\r\n";
        } else if (keepAliveHeader) {
            head += "Connection: keep-alive\r\n";
        }
    }
    head += "\r\n";
    return {head, framed};
}

}  // namespace

// Built from the reply alone. serve can also write "Connection: close" because of the request, or
// "Connection: keep-alive" for an HTTP/1.0 request, so the bytes sent can differ in that header.
std::string Reply::wireBytes() const {
    if (kind == Kind::Raw) {
        return rawBytes;
    }
    // CloseBeforeStatus, Silence and Tunnel replies write nothing through this path.
    if (kind != Kind::Normal) {
        return "";
    }
    auto [head, framed] = composeReply(*this, closeAfterResponse || closeDelimitedBody, false);
    return head + framed;
}

// Composes the whole reply and keeps only the head length. For example, closeAfter(headLength() +
// 5) cuts the response five bytes into the body.
size_t Reply::headLength() const {
    if (kind != Kind::Normal) {
        return 0;
    }
    return composeReply(*this, closeAfterResponse || closeDelimitedBody, false).first.size();
}

// ---------------------------------------------------------------------------------------------
// DmServer

struct DmServer::Connection {
    // fd becomes -1 once serve has closed it. tunnelFd is set only while a CONNECT relay runs.
    // stop() reads both under the mutex to shut them down.
    int fd = -1;
    int tunnelFd = -1;
    SSL* ssl = nullptr;
    // The acceptance order, starting at 0; it is copied into the connection field of each request.
    int index = 0;
    // resumed and serverName are set once, after a successful handshake.
    bool resumed = false;
    std::string serverName;
};

namespace {

void throwSslError(const std::string& what) {
    // Takes the earliest queued OpenSSL error; when the queue is empty, the message ends after ":
    // ".
    unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    throw std::runtime_error("DmServer: " + what + ": " + text);
}

// Builds the TLS context from the shared test certificate and key. The parsed X509 and key are
// freed after loading because the context keeps its own references. Every failure frees the
// context before throwing.
SSL_CTX* makeServerContext(const DmServer::Options& options) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        throwSslError("SSL_CTX_new");
    }
    const TestCerts& certs = TestCerts::shared();
    BIO* certBio = BIO_new_mem_buf(certs.certPem(options.cert).data(),
                                   static_cast<int>(certs.certPem(options.cert).size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(certs.keyPem(options.cert).data(),
                                  static_cast<int>(certs.keyPem(options.cert).size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // The && chain skips loading when parsing failed; X509_free and EVP_PKEY_free accept null.
    bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
              SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        throwSslError("loading the server certificate");
    }
    // A fixed session ID context, so sessions this context caches can be resumed; sizeof - 1 drops
    // the terminating NUL.
    static const unsigned char kContext[] = "tavrix-dm-server";
    SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
    SSL_CTX_set_session_cache_mode(
        ctx, options.sessionCache ? SSL_SESS_CACHE_SERVER : SSL_SESS_CACHE_OFF);
    // Cache and tickets can be switched off separately, which lets a test allow only ID
    // resumption, only ticket resumption, or neither.
    if (!options.sessionTickets) {
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    }
    if (options.maxTlsVersion != 0) {
        SSL_CTX_set_max_proto_version(ctx, options.maxTlsVersion);
    }
    if (!options.cipherList.empty() &&
        SSL_CTX_set_cipher_list(ctx, options.cipherList.c_str()) != 1) {
        SSL_CTX_free(ctx);
        throwSslError("setting the cipher list");
    }
    return ctx;
}

// Server threads never take SIGPIPE: a write to a closed peer gives EPIPE instead. The signal
// stays blocked on these threads only, so the test process's own handling is untouched.
void blockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

DmServer::DmServer() : DmServer(Options{}) {}

// The TLS context is created first so that the listen-failure path below can free it; without TLS
// it stays null, and SSL_CTX_free(nullptr) does nothing.
DmServer::DmServer(Options options) : m_options(std::move(options)) {
    if (m_options.tls) {
        m_sslContext = makeServerContext(m_options);
    }
    int family = m_options.ipv6 ? AF_INET6 : AF_INET;
    m_listenFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        throw std::runtime_error(std::string("DmServer: socket: ") + std::strerror(errno));
    }
    // SO_REUSEADDR lets a server restarted on the same fixed port bind while old connections
    // linger in TIME_WAIT.
    int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length;
    if (m_options.ipv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        a6->sin6_port = htons(m_options.port);
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a4->sin_port = htons(m_options.port);
        length = sizeof *a4;
    }
    // With port 0 the kernel picks a free port, and getsockname reads it back into address; m_port
    // is taken from that, so it is the real port.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close() can overwrite it.
        int error = errno;
        ::close(m_listenFd);
        SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
        throw std::runtime_error(std::string("DmServer: cannot listen: ") + std::strerror(error));
    }
    m_port = m_options.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // The default reply exists before the accept thread starts, so an early request never finds it
    // null.
    m_defaultReply = std::make_unique<Reply>(Reply::ok(soap::statusBundle(0)));
    // The accept thread is started last, once every member it reads is ready.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

DmServer::~DmServer() {
    stop();
}

std::string DmServer::host() const {
    return m_options.ipv6 ? "::1" : "127.0.0.1";
}

// The IPv6 host is bracketed for the URL, while host() returns it bare.
std::string DmServer::url(const std::string& path) const {
    std::string h = m_options.ipv6 ? "[::1]" : "127.0.0.1";
    return std::string(m_options.tls ? "https://" : "http://") + h + ":" + std::to_string(m_port) +
           path;
}

std::string DmServer::localhostUrl(const std::string& path) const {
    return std::string(m_options.tls ? "https://" : "http://") +
           "localhost:" + std::to_string(m_port) + path;
}

// The queue is consumed only while no handler is set; replies pushed while a handler is active
// wait until setHandler clears it.
void DmServer::push(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(reply));
}

void DmServer::setHandler(std::function<Reply(const HttpRequest&)> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void DmServer::setDefaultReply(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_defaultReply = std::make_unique<Reply>(std::move(reply));
}

size_t DmServer::pendingReplies() const {
    std::lock_guard lock(m_mutex);
    return m_script.size();
}

std::vector<HttpRequest> DmServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// at() throws std::out_of_range for an index past the end.
HttpRequest DmServer::request(size_t index) const {
    std::lock_guard lock(m_mutex);
    return m_requests.at(index);
}

size_t DmServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// The predicate is rechecked on each notify; the result is false when the timeout passes first.
bool DmServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

// This resets the count that waitForRequests compares against, so later waits count from zero.
void DmServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

int DmServer::connectionsAccepted() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

int DmServer::connectionsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

int DmServer::tlsHandshakes() const {
    std::lock_guard lock(m_mutex);
    return m_handshakes;
}

int DmServer::resumedHandshakes() const {
    std::lock_guard lock(m_mutex);
    return m_resumed;
}

int DmServer::failedHandshakes() const {
    std::lock_guard lock(m_mutex);
    return m_failedHandshakes;
}

// m_closed is never reset, so count is a running total since construction.
bool DmServer::waitForClosedConnections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_closed >= count; });
}

// A second call returns at once. The shutdowns run under the mutex, and serve closes and clears
// its descriptors under the same mutex, so stop never shuts down a descriptor number that has
// already been closed.
void DmServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_stopping = true;
        // Wakes every blocked accept, read and write; each thread then closes its own socket.
        for (auto& c : m_connections) {
            if (c->fd >= 0) {
                ::shutdown(c->fd, SHUT_RDWR);
            }
            if (c->tunnelFd >= 0) {
                ::shutdown(c->tunnelFd, SHUT_RDWR);
            }
        }
    }
    // Wakes pause() so pending delays and trickles end early, and wakes the wait methods.
    m_changed.notify_all();
    joinServerThreads(m_listenFd, m_acceptThread, m_threads, m_mutex);
    // Freed only after joining, because serving threads create their SSL objects from this
    // context.
    SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
    m_sslContext = nullptr;
}

// wait_for checks the predicate first, so pause returns false at once if the server is already
// stopping.
bool DmServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, duration, [&] { return m_stopping; });
}

void DmServer::acceptLoop() {
    blockSigpipe();
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // shut down by stop()
        }
        // TCP_NODELAY makes single trickled bytes and small heads go out immediately instead of
        // being coalesced.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Registering under the mutex means stop() either finds this connection in m_connections
        // and shuts it down, or this loop sees m_stopping and closes the descriptor itself.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        // The index is taken before the increment, so the first connection gets 0.
        connection->index = m_accepted++;
        ++m_open;
        m_connections.push_back(connection);
        m_threads.emplace_back([this, connection] { serve(connection); });
        m_changed.notify_all();
    }
}

// The handler is copied out under the lock and called without it, so it may call server methods
// that lock, and a slow handler does not block other connections. The default reply is copied, so
// it can answer any number of requests.
Reply DmServer::replyFor(const HttpRequest& request) {
    std::function<Reply(const HttpRequest&)> handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_handler) {
            if (!m_script.empty()) {
                Reply r = std::move(m_script.front());
                m_script.pop_front();
                return r;
            }
            return *m_defaultReply;
        }
        handler = m_handler;
    }
    try {
        // An exception from the handler becomes a 500 whose body carries the exception message.
        return handler(request);
    } catch (const std::exception& e) {
        return Reply::status(500, std::string("handler failed: ") + e.what());
    }
}


void DmServer::openTunnel(Connection& connection, const HttpRequest& request, const Reply& reply,
                          const std::string& pending) {
    // "host:port" or "[v6]:port" (RFC 9110 §9.3.6).
    size_t colon = request.target.rfind(':');
    // rfind finds the last colon, so IPv6 targets work. For example, "[::1]:8443" gives host
    // "[::1]", stripped below to "::1", and port 8443. A missing, zero or out-of-range port leaves
    // port at 0.
    std::string host = colon == std::string::npos ? "" : request.target.substr(0, colon);
    uint16_t port = 0;
    size_t number = 0;
    if (colon != std::string::npos && parseDecimal(request.target.substr(colon + 1), number) &&
        number > 0 && number < 65536) {
        port = static_cast<uint16_t>(number);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host == "localhost") {
        host = "127.0.0.1";
    }
    // Under TLS, or with no usable port, no connection is attempted and the client gets a 502 that
    // closes the connection.
    int target = (m_sslContext || port == 0) ? -1 : connectToLoopback(host, port);
    if (target < 0) {
        writeAll(connection.fd, Reply::status(502).closeConnection().wireBytes());
        return;
    }
    {
        // tunnelFd is published under the mutex so stop() can shut it down; if stop has already
        // begun, the target is closed without relaying.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(target);
            return;
        }
        connection.tunnelFd = target;
    }
    // The reply's status code and body are not used; only its headers are copied.
    std::string head = "HTTP/1.1 200 Connection established\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    // pending holds any bytes the client sent after the CONNECT head, and is passed to relay along
    // with both sockets.
    if (writeAll(connection.fd, head)) {
        relay(connection.fd, target, pending);
    }
    // Closed and cleared under the mutex so stop() never shuts down the reused descriptor number.
    std::lock_guard lock(m_mutex);
    ::close(target);
    connection.tunnelFd = -1;
}

// A serving thread runs in three phases: an optional TLS handshake, the request loop, and
// teardown. Teardown always runs, even when the handshake fails.
void DmServer::serve(std::shared_ptr<Connection> connection) {
    blockSigpipe();
    SSL* ssl = nullptr;
    bool sendCloseNotify = true;
    bool handshakeDone = false;
    if (m_sslContext) {
        ssl = SSL_new(static_cast<SSL_CTX*>(m_sslContext));
        if (ssl) {
            SSL_set_fd(ssl, connection->fd);
        }
        // A failed SSL_new counts as a failed handshake just like a refused SSL_accept; the
        // request loop is then skipped.
        bool ok = ssl && SSL_accept(ssl) == 1;
        std::lock_guard lock(m_mutex);
        if (ok) {
            handshakeDone = true;
            ++m_handshakes;
            connection->resumed = SSL_session_reused(ssl) == 1;
            if (connection->resumed) {
                ++m_resumed;
            }
            const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            connection->serverName = name ? name : "";
        } else {
            ++m_failedHandshakes;
        }
        // Clears this thread's OpenSSL error queue so that errors from this handshake do not
        // linger.
        ERR_clear_error();
        m_changed.notify_all();
    }

    if (!m_sslContext || handshakeDone) {
        support::Wire wire(connection->fd, ssl);
        std::string pending;
        int indexOnConnection = 0;
        bool open = true;
        while (open) {
            HttpRequest request;
            size_t consumed = 0;
            // Parses from the accumulated buffer. NeedMore triggers another read, and a read that
            // returns 0 ends the connection.
            ParseResult result =
                parseRequest(pending, m_options.maxRequestBytes, request, consumed);
            if (result == ParseResult::NeedMore) {
                if (wire.readSome(pending) == 0) {
                    break;
                }
                continue;
            }
            if (result != ParseResult::Complete) {
                // TooLarge is answered with 413, and any other parse failure with 400; the
                // connection is closed either way.
                int code = result == ParseResult::TooLarge ? 413 : 400;
                wire.writeAll(Reply::status(code).closeConnection().wireBytes());
                break;
            }
            // Only the consumed bytes are removed, so pipelined requests stay in pending for the
            // next pass.
            pending.erase(0, consumed);
            request.connection = connection->index;
            request.indexOnConnection = indexOnConnection++;
            request.tls = ssl != nullptr;
            request.sessionResumed = connection->resumed;
            request.serverName = connection->serverName;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            m_changed.notify_all();

            Reply reply = replyFor(request);
            // The last reply decides whether teardown sends close_notify.
            sendCloseNotify = reply.sendCloseNotify;
            if (reply.kind == Reply::Kind::CloseBeforeStatus) {
                break;
            }
            // Reads are drained and discarded until the peer closes or stop() shuts the socket
            // down.
            if (reply.kind == Reply::Kind::Silence) {
                std::string ignored;
                while (wire.readSome(ignored) > 0) {
                    ignored.clear();
                }
                break;
            }
            // If stop() interrupts the delay, the connection ends without writing anything.
            if (reply.wait.count() > 0 && !pause(reply.wait)) {
                break;
            }
            if (reply.kind == Reply::Kind::Tunnel) {
                openTunnel(*connection, request, reply, pending);
                break;
            }
            // A cut response looks whole in its head: the server just stops in the middle.
            bool announceClose =
                requestWantsClose(request) || reply.closeAfterResponse || reply.closeDelimitedBody;
            // For example, closeAfter(10) on a plain 200 writes a head with no "Connection:
            // close", sends 10 bytes, then closes.
            bool closing = announceClose || reply.cutAfter.has_value();
            std::string bytes;
            if (reply.kind == Reply::Kind::Raw) {
                bytes = reply.rawBytes;
            } else {
                // An HTTP/1.0 request that stays open gets an explicit "Connection: keep-alive".
                bool keepAliveHeader = !closing && request.version == "HTTP/1.0";
                auto [head, framed] = composeReply(reply, announceClose, keepAliveHeader);
                bytes = head + framed;
            }
            // A cut longer than the response trims nothing, but the connection still closes
            // because closing was set.
            if (reply.cutAfter && *reply.cutAfter < bytes.size()) {
                bytes.resize(*reply.cutAfter);
            }
            bool written = true;
            if (reply.tricklePause.count() > 0) {
                // Pauses between bytes but not after the last one; if stop() interrupts a pause,
                // written becomes false and the loop ends.
                for (size_t i = 0; i < bytes.size() && written; ++i) {
                    written = wire.writeAll(std::string_view(bytes).substr(i, 1)) &&
                              (i + 1 == bytes.size() || pause(reply.tricklePause));
                }
            } else {
                written = wire.writeAll(bytes);
            }
            if (!written || closing) {
                open = false;
            }
        }
    }

    // close_notify is skipped when the handshake failed, when the last reply asked for
    // noCloseNotify, or while stopping.
    if (ssl) {
        bool stopping;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
        }
        if (handshakeDone && sendCloseNotify && !stopping) {
            SSL_shutdown(ssl);
        }
        // However the connection ended, its session stays resumable (OpenSSL drops sessions
        // of connections that were not shut down).
        SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        SSL_free(ssl);
        ERR_clear_error();
    }
    // The descriptor is closed and cleared under the mutex so stop() skips it, and the counters
    // change together before waiters are notified.
    std::lock_guard lock(m_mutex);
    ::close(connection->fd);
    connection->fd = -1;
    --m_open;
    ++m_closed;
    m_changed.notify_all();
}

}  // namespace support
