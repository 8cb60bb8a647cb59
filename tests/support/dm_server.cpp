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

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string trim(std::string_view s) {
    size_t start = 0;
    while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) {
        ++start;
    }
    size_t end = s.size();
    while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) {
        --end;
    }
    return std::string(s.substr(start, end - start));
}

constexpr std::string_view kXmlPrefix = "<?xml ?>";

}  // namespace

// ---------------------------------------------------------------------------------------------
// HttpRequest

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return "";
}

bool HttpRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

std::vector<std::string> HttpRequest::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            values.push_back(value);
        }
    }
    return values;
}

std::string HttpRequest::xmlBody() const {
    if (body.compare(0, kXmlPrefix.size(), kXmlPrefix) == 0) {
        return body.substr(kXmlPrefix.size());
    }
    return body;
}

// ---------------------------------------------------------------------------------------------
// Reply

const char* reasonPhrase(int code) {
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
    if (!r.body.empty()) {
        r.headers.emplace_back("Content-Type", "text/plain");
    }
    return r;
}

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
    if (r.continueFirst) {
        head += std::string(version) + " 100 Continue\r\n\r\n";
    }
    head += std::string(version) + " " + std::to_string(r.statusCode) + " " +
            reasonPhrase(r.statusCode) + "\r\n";
    for (const auto& [name, value] : r.headers) {
        head += name + ": " + value + "\r\n";
    }
    std::string framed;
    if (r.chunkSize) {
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
        if (!r.closeDelimitedBody && !hasHeaderNamed(r.headers, "Content-Length")) {
            head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        }
        framed = r.body;
    }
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

std::string Reply::wireBytes() const {
    if (kind == Kind::Raw) {
        return rawBytes;
    }
    if (kind != Kind::Normal) {
        return "";
    }
    auto [head, framed] = composeReply(*this, closeAfterResponse || closeDelimitedBody, false);
    return head + framed;
}

size_t Reply::headLength() const {
    if (kind != Kind::Normal) {
        return 0;
    }
    return composeReply(*this, closeAfterResponse || closeDelimitedBody, false).first.size();
}

// ---------------------------------------------------------------------------------------------
// DmServer

struct DmServer::Connection {
    int fd = -1;
    int tunnelFd = -1;
    SSL* ssl = nullptr;
    int index = 0;
    bool resumed = false;
    std::string serverName;
};

namespace {

void throwSslError(const std::string& what) {
    unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    throw std::runtime_error("DmServer: " + what + ": " + text);
}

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
    bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
              SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        throwSslError("loading the server certificate");
    }
    static const unsigned char kContext[] = "tavrix-dm-server";
    SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
    SSL_CTX_set_session_cache_mode(
        ctx, options.sessionCache ? SSL_SESS_CACHE_SERVER : SSL_SESS_CACHE_OFF);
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

DmServer::DmServer(Options options) : m_options(std::move(options)) {
    if (m_options.tls) {
        m_sslContext = makeServerContext(m_options);
    }
    int family = m_options.ipv6 ? AF_INET6 : AF_INET;
    m_listenFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        throw std::runtime_error(std::string("DmServer: socket: ") + std::strerror(errno));
    }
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
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int error = errno;
        ::close(m_listenFd);
        SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
        throw std::runtime_error(std::string("DmServer: cannot listen: ") + std::strerror(error));
    }
    m_port = m_options.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    m_defaultReply = std::make_unique<Reply>(Reply::ok(soap::statusBundle(0)));
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

DmServer::~DmServer() {
    stop();
}

std::string DmServer::host() const {
    return m_options.ipv6 ? "::1" : "127.0.0.1";
}

std::string DmServer::url(const std::string& path) const {
    std::string h = m_options.ipv6 ? "[::1]" : "127.0.0.1";
    return std::string(m_options.tls ? "https://" : "http://") + h + ":" + std::to_string(m_port) +
           path;
}

std::string DmServer::localhostUrl(const std::string& path) const {
    return std::string(m_options.tls ? "https://" : "http://") +
           "localhost:" + std::to_string(m_port) + path;
}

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

HttpRequest DmServer::request(size_t index) const {
    std::lock_guard lock(m_mutex);
    return m_requests.at(index);
}

size_t DmServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool DmServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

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

bool DmServer::waitForClosedConnections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_closed >= count; });
}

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
    m_changed.notify_all();
    ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& t : threads) {
        t.join();
    }
    ::close(m_listenFd);
    m_listenFd = -1;
    SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
    m_sslContext = nullptr;
}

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
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->index = m_accepted++;
        ++m_open;
        m_connections.push_back(connection);
        m_threads.emplace_back([this, connection] { serve(connection); });
        m_changed.notify_all();
    }
}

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
        return handler(request);
    } catch (const std::exception& e) {
        return Reply::status(500, std::string("handler failed: ") + e.what());
    }
}

namespace {

// Blocking I/O on one connection, plain or TLS.
class Wire {
  public:
    Wire(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

    // Bytes read (appended to out); 0 at end of stream or on error.
    size_t readSome(std::string& out) {
        char buffer[16384];
        ssize_t n;
        if (m_ssl) {
            n = SSL_read(m_ssl, buffer, sizeof buffer);
        } else {
            do {
                n = ::recv(m_fd, buffer, sizeof buffer, 0);
            } while (n < 0 && errno == EINTR);
        }
        if (n <= 0) {
            return 0;
        }
        out.append(buffer, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }

    bool writeAll(std::string_view data) {
        while (!data.empty()) {
            ssize_t n;
            if (m_ssl) {
                n = SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
            } else {
                do {
                    n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
                } while (n < 0 && errno == EINTR);
            }
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

  private:
    int m_fd;
    SSL* m_ssl;
};

enum class ParseResult { Complete, NeedMore, Bad, TooLarge };

// Strict decimal digits, no sign, no overflow past size_t.
bool parseDecimal(std::string_view text, size_t& value) {
    if (text.empty()) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        size_t next = value * 10 + static_cast<size_t>(c - '0');
        if (next / 10 != value) {
            return false;
        }
        value = next;
    }
    return true;
}

// Reads one request from the front of `pending`; on Complete, `consumed` is its length.
ParseResult parseRequest(const std::string& pending, size_t maxBytes, HttpRequest& request,
                         size_t& consumed) {
    // Empty lines before a request line are skipped (RFC 9112 §2.2).
    size_t start = 0;
    while (start < pending.size() && (pending[start] == '\r' || pending[start] == '\n')) {
        ++start;
    }
    size_t headEnd = std::string::npos;
    size_t separator = 0;
    for (size_t i = start; i < pending.size(); ++i) {
        if (pending[i] == '\n') {
            if (i + 1 < pending.size() && pending[i + 1] == '\n') {
                headEnd = i + 2;
                break;
            }
            if (i + 2 < pending.size() && pending[i + 1] == '\r' && pending[i + 2] == '\n') {
                headEnd = i + 3;
                break;
            }
        }
    }
    (void)separator;
    if (headEnd == std::string::npos) {
        return pending.size() > maxBytes ? ParseResult::TooLarge : ParseResult::NeedMore;
    }
    request = HttpRequest{};
    request.rawHead = pending.substr(start, headEnd - start);

    // Request line and headers.
    std::vector<std::string> lines;
    size_t at = 0;
    const std::string& head = request.rawHead;
    while (at < head.size()) {
        size_t nl = head.find('\n', at);
        std::string line = head.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        at = nl + 1;
        if (line.empty()) {
            break;
        }
        lines.push_back(line);
    }
    if (lines.empty()) {
        return ParseResult::Bad;
    }
    const std::string& requestLine = lines[0];
    size_t sp1 = requestLine.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        return ParseResult::Bad;
    }
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = requestLine.substr(sp2 + 1);
    if (request.method.empty() || request.target.empty() ||
        request.version.compare(0, 5, "HTTP/") != 0) {
        return ParseResult::Bad;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == std::string::npos || colon == 0) {
            return ParseResult::Bad;
        }
        request.headers.emplace_back(lines[i].substr(0, colon), trim(lines[i].substr(colon + 1)));
    }

    // Body.
    size_t bodyStart = headEnd;
    std::string te = request.header("Transfer-Encoding");
    if (!te.empty()) {
        if (!equalsIgnoringCase(te, "chunked")) {
            return ParseResult::Bad;
        }
        request.chunked = true;
        size_t p = bodyStart;
        for (;;) {
            size_t nl = pending.find('\n', p);
            if (nl == std::string::npos) {
                return pending.size() - bodyStart > maxBytes ? ParseResult::TooLarge
                                                             : ParseResult::NeedMore;
            }
            std::string sizeLine = pending.substr(p, nl - p);
            if (!sizeLine.empty() && sizeLine.back() == '\r') {
                sizeLine.pop_back();
            }
            size_t semicolon = sizeLine.find(';');
            std::string digits = trim(sizeLine.substr(0, semicolon));
            if (digits.empty() || digits.size() > 15 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                return ParseResult::Bad;
            }
            size_t chunk = std::stoul(digits, nullptr, 16);
            p = nl + 1;
            if (chunk == 0) {
                // Trailer lines up to the empty line.
                for (;;) {
                    size_t end = pending.find('\n', p);
                    if (end == std::string::npos) {
                        return ParseResult::NeedMore;
                    }
                    std::string trailer = pending.substr(p, end - p);
                    p = end + 1;
                    if (trailer.empty() || trailer == "\r") {
                        break;
                    }
                }
                consumed = p;
                break;
            }
            if (request.body.size() + chunk > maxBytes) {
                return ParseResult::TooLarge;
            }
            if (pending.size() < p + chunk + 1) {
                return ParseResult::NeedMore;
            }
            request.body.append(pending, p, chunk);
            p += chunk;
            if (pending[p] == '\r') {
                if (pending.size() < p + 2) {
                    return ParseResult::NeedMore;
                }
                ++p;
            }
            if (pending[p] != '\n') {
                return ParseResult::Bad;
            }
            ++p;
        }
    } else {
        size_t length = 0;
        std::vector<std::string> lengths = request.headerValues("Content-Length");
        if (!lengths.empty()) {
            if (!parseDecimal(lengths[0], length)) {
                return ParseResult::Bad;
            }
            for (const auto& other : lengths) {
                if (other != lengths[0]) {
                    return ParseResult::Bad;
                }
            }
        }
        if (length > maxBytes) {
            return ParseResult::TooLarge;
        }
        if (pending.size() - bodyStart < length) {
            return ParseResult::NeedMore;
        }
        request.body = pending.substr(bodyStart, length);
        consumed = bodyStart + length;
    }
    request.rawBody = pending.substr(bodyStart, consumed - bodyStart);
    request.raw = request.rawHead + request.rawBody;
    request.xmlPrefixed = request.body.compare(0, kXmlPrefix.size(), kXmlPrefix) == 0;
    return ParseResult::Complete;
}

bool requestWantsClose(const HttpRequest& request) {
    std::string connection = request.header("Connection");
    if (connection.empty()) {
        connection = request.header("Proxy-Connection");
    }
    if (equalsIgnoringCase(connection, "close")) {
        return true;
    }
    if (request.version == "HTTP/1.0") {
        return !equalsIgnoringCase(connection, "keep-alive");
    }
    return false;
}

}  // namespace

void DmServer::openTunnel(Connection& connection, const HttpRequest& request, const Reply& reply,
                          const std::string& pending) {
    // "host:port" or "[v6]:port" (RFC 9110 §9.3.6).
    size_t colon = request.target.rfind(':');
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
    int target = (m_sslContext || port == 0) ? -1 : connectToLoopback(host, port);
    if (target < 0) {
        writeAll(connection.fd, Reply::status(502).closeConnection().wireBytes());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(target);
            return;
        }
        connection.tunnelFd = target;
    }
    std::string head = "HTTP/1.1 200 Connection established\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    if (writeAll(connection.fd, head)) {
        relay(connection.fd, target, pending);
    }
    std::lock_guard lock(m_mutex);
    ::close(target);
    connection.tunnelFd = -1;
}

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
        ERR_clear_error();
        m_changed.notify_all();
    }

    if (!m_sslContext || handshakeDone) {
        Wire wire(connection->fd, ssl);
        std::string pending;
        int indexOnConnection = 0;
        bool open = true;
        while (open) {
            HttpRequest request;
            size_t consumed = 0;
            ParseResult result =
                parseRequest(pending, m_options.maxRequestBytes, request, consumed);
            if (result == ParseResult::NeedMore) {
                if (wire.readSome(pending) == 0) {
                    break;
                }
                continue;
            }
            if (result != ParseResult::Complete) {
                int code = result == ParseResult::TooLarge ? 413 : 400;
                wire.writeAll(Reply::status(code).closeConnection().wireBytes());
                break;
            }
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
            sendCloseNotify = reply.sendCloseNotify;
            if (reply.kind == Reply::Kind::CloseBeforeStatus) {
                break;
            }
            if (reply.kind == Reply::Kind::Silence) {
                std::string ignored;
                while (wire.readSome(ignored) > 0) {
                    ignored.clear();
                }
                break;
            }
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
            bool closing = announceClose || reply.cutAfter.has_value();
            std::string bytes;
            if (reply.kind == Reply::Kind::Raw) {
                bytes = reply.rawBytes;
            } else {
                bool keepAliveHeader = !closing && request.version == "HTTP/1.0";
                auto [head, framed] = composeReply(reply, announceClose, keepAliveHeader);
                bytes = head + framed;
            }
            if (reply.cutAfter && *reply.cutAfter < bytes.size()) {
                bytes.resize(*reply.cutAfter);
            }
            bool written = true;
            if (reply.tricklePause.count() > 0) {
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
    std::lock_guard lock(m_mutex);
    ::close(connection->fd);
    connection->fd = -1;
    --m_open;
    ++m_closed;
    m_changed.notify_all();
}

}  // namespace support
