// The stand-in server's own tests: scripted exchanges over HTTP and HTTPS with a raw client,
// and every transport fault doing what its name says.
#include "tests/support/dm_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/soap_replies.h"
#include "tests/support/xml_tree.h"

namespace support {
namespace {

using namespace std::chrono_literals;

// A blocking client socket to the server, optionally with TLS verified against the test CA.
class Client {
  public:
    explicit Client(const DmServer& server, bool tls = false, SSL_SESSION* session = nullptr,
                    const std::string& hostName = "localhost") {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.port());
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (tls && m_connected) {
            m_ctx = SSL_CTX_new(TLS_client_method());
            X509_STORE* store = SSL_CTX_get_cert_store(m_ctx);
            BIO* bio = BIO_new_mem_buf(TestCerts::shared().caPem().data(),
                                       static_cast<int>(TestCerts::shared().caPem().size()));
            X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            // The store takes its own reference to the certificate, so the local one can be freed
            // right away.
            X509_STORE_add_cert(store, ca);
            X509_free(ca);
            BIO_free(bio);
            m_ssl = SSL_new(m_ctx);
            // With SSL_VERIFY_PEER, a bad chain or a name mismatch makes SSL_connect fail, which
            // is what the certificate test relies on.
            SSL_set_verify(m_ssl, SSL_VERIFY_PEER, nullptr);
            SSL_set1_host(m_ssl, hostName.c_str());
            // The same name goes out as SNI, which the server records as serverName.
            SSL_set_tlsext_host_name(m_ssl, hostName.c_str());
            SSL_set_fd(m_ssl, m_fd);
            if (session) {
                // Offering a session from an earlier connection asks the server to resume it.
                SSL_set_session(m_ssl, session);
            }
            m_connected = SSL_connect(m_ssl) == 1;
            // The verify result is kept even when the handshake fails, to tell why.
            m_verifyResult = SSL_get_verify_result(m_ssl);
        }
    }
    ~Client() {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        SSL_CTX_free(m_ctx);
        ::close(m_fd);
        // Clears errors left by failed handshakes so that they do not show up in later OpenSSL
        // calls on this thread.
        ERR_clear_error();
    }

    bool connected() const { return m_connected; }
    long verifyResult() const { return m_verifyResult; }
    SSL* ssl() const { return m_ssl; }

    void send(const std::string& bytes) {
        if (m_ssl) {
            // Each send is one write call; MSG_NOSIGNAL on the plain path makes a closed peer give
            // EPIPE instead of a SIGPIPE that would end the test process.
            SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    // Reads until the peer closes, `limit` bytes arrived, or nothing arrives for `idle`.
    std::string receive(std::chrono::milliseconds idle = 3000ms, size_t limit = SIZE_MAX) {
        std::string out;
        m_closed = false;
        while (out.size() < limit) {
            // Bytes OpenSSL has already decrypted and buffered do not make the socket readable, so
            // poll would wait for nothing while data is ready.
            if (!(m_ssl && SSL_pending(m_ssl) > 0)) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(idle.count())) <= 0) {
                    // An idle timeout leaves m_closed false: the peer went quiet but did not
                    // close.
                    return out;
                }
            }
            char buffer[4096];
            // Capping each read at what is still missing makes receive stop at exactly `limit`
            // bytes; with a response's wireBytes().size() it returns at once instead of waiting
            // out `idle`.
            size_t want = std::min(sizeof buffer, limit - out.size());
            ssize_t n = m_ssl ? SSL_read(m_ssl, buffer, static_cast<int>(want))
                              : ::recv(m_fd, buffer, want, 0);
            if (n <= 0) {
                // End of stream, or a read error, counts as closed by the peer.
                m_closed = true;
                return out;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    bool closedByPeer() const { return m_closed; }

  private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    long m_verifyResult = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
};

std::string post(const std::string& body, const std::string& extra = "") {
    // `extra` goes just before the blank line; a body of "a" gives "Content-Length: 1".
    return "POST /eMessage HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

const std::string kMessage =
    "<?xml ?><eMessage id=\"1\" rc=\"0\" v=\"6.1\"><De mn=\"m\" sn=\"s\" ow=\"o\">"
    "<Re r=\"60000\" t=\"2012-03-04T05:06:07.089Z\" y=\"3\"/></De></eMessage>";

TEST(DmServer, RecordsARequestAndAnswersFromTheScriptOverHttpAndHttps) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        DmServer server(DmServer::Options{.tls = tls});
        std::string reply = soap::statusBundle(0);
        server.push(Reply::ok(reply));
        Client client(server, tls);
        ASSERT_TRUE(client.connected());
        // Connection: close makes the server close after its answer, so receive returns on the
        // close and not after the 3-second idle wait.
        client.send(post(kMessage, "Connection: close\r\n"));
        std::string response = client.receive();

        EXPECT_EQ(response,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                  "Content-Length: " +
                      std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
        EXPECT_TRUE(client.closedByPeer());
        // Requests are read back only after waitForRequests reports that enough have been
        // recorded.
        ASSERT_TRUE(server.waitForRequests(1));
        HttpRequest r = server.request(0);
        EXPECT_EQ(r.raw, post(kMessage, "Connection: close\r\n"));
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/eMessage");
        EXPECT_EQ(r.version, "HTTP/1.1");
        EXPECT_EQ(r.header("content-type"), "application/octet-stream");
        EXPECT_EQ(r.body, kMessage);
        EXPECT_TRUE(r.xmlPrefixed);
        EXPECT_EQ(r.tls, tls);
        auto doc = parseXml(r.xmlBody());
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->name, "eMessage");
        ASSERT_NE(doc->find("De/Re"), nullptr);
        EXPECT_EQ(doc->find("De/Re")->attr("y"), "3");
        EXPECT_EQ(server.connectionsAccepted(), 1);
        if (tls) {
            EXPECT_EQ(r.serverName, "localhost");
            EXPECT_EQ(server.tlsHandshakes(), 1);
        }
    }
}

TEST(DmServer, KeepsTheConnectionForSeveralRequestsAndDecodesChunkedBodies) {
    DmServer server;
    server.push(Reply::ok("first"));
    server.push(Reply::ok("second"));
    Client client(server);
    client.send(post("a"));
    // Reading exactly the size of the first response leaves the connection open and the stream
    // aligned for the second request.
    std::string one = client.receive(3000ms, Reply::ok("first").wireBytes().size());
    // A chunked body with a chunk extension and a trailer: chunks "abc" and "de" decode to
    // "abcde".
    client.send(
        "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n");
    std::string two = client.receive(3000ms, Reply::ok("second").wireBytes().size());
    EXPECT_NE(one.find("\r\n\r\nfirst"), std::string::npos);
    EXPECT_NE(two.find("\r\n\r\nsecond"), std::string::npos);
    EXPECT_FALSE(client.closedByPeer());
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(server.request(1).body, "abcde");
    EXPECT_TRUE(server.request(1).chunked);
    // Zero-based: the second request on the first connection.
    EXPECT_EQ(server.request(1).indexOnConnection, 1);
    EXPECT_EQ(server.request(1).connection, 0);
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST(DmServer, AHandlerAnswersInsteadOfTheScriptAndTheDefaultAnswersWhenItIsEmpty) {
    DmServer server;
    {
        Client client(server);
        client.send(post("x", "Connection: close\r\n"));
        // With nothing pushed and no handler, the default answer carries statusBundle(0).
        EXPECT_NE(client.receive().find(soap::statusBundle(0)), std::string::npos);
    }
    server.setHandler([](const HttpRequest& r) { return Reply::status(404, "no " + r.target); });
    Client client(server);
    client.send(post("x", "Connection: close\r\n"));
    std::string response = client.receive();
    // The first 24 bytes are exactly the status line and its CRLF.
    EXPECT_EQ(response.substr(0, 24), "HTTP/1.1 404 Not Found\r\n");
    // The handler's body is "no " plus the target, here "no /eMessage".
    EXPECT_NE(response.find("\r\n\r\nno /eMessage"), std::string::npos);
}

struct FaultCase {
    const char* name;
    Reply reply;
    std::string expected;  // the exact bytes the client reads
    bool closes;           // the server closes the connection after them
};

TEST(DmServer, EachFaultWritesWhatItSays) {
    const std::string body = "0123456789";
    Reply full = Reply::ok(body, "text/plain");
    const std::string fullBytes = full.wireBytes();
    // chunked(4) splits the 10-byte body into chunks of 4, 4 and 2; closeAfter(headLength() + 3)
    // cuts the response after the head and "012".
    const std::vector<FaultCase> cases = {
        {"500", Reply::status(500),
         "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", false},
        {"chunked", Reply::ok(body, "text/plain").chunked(4),
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4\r\n0123\r\n4\r\n4567\r\n2\r\n89\r\n0\r\n\r\n",
         false},
        {"close-delimited", Reply::ok(body, "text/plain").closeDelimited(),
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n0123456789",
         true},
        {"continue first", Reply::ok(body, "text/plain").interimContinue(),
         "HTTP/1.1 100 Continue\r\n\r\n" + fullBytes, false},
        {"close before status", Reply::closeBeforeStatus(), "", true},
        {"close mid-body", Reply::ok(body, "text/plain").closeAfter(full.headLength() + 3),
         fullBytes.substr(0, full.headLength() + 3), true},
        {"trickle", Reply::ok(body, "text/plain").trickle(2ms), fullBytes, false},
        {"raw", Reply::raw("HTTP/1.0 200 OK\r\n\r\nabc").closeConnection(),
         "HTTP/1.0 200 OK\r\n\r\nabc", true},
        {"bogus length kept", Reply::ok("abc", "text/plain").header("Content-Length", "-1"),
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: -1\r\n\r\nabc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DmServer server;
        server.push(c.reply);
        Client client(server);
        client.send(post("x"));
        // Whatever is expected arrives; then either the close or nothing more.
        std::string received = c.expected.empty() ? "" : client.receive(5000ms, c.expected.size());
        // receive resets m_closed, so closedByPeer reflects this second read: a close within 5
        // seconds for closing cases, otherwise 200 ms with nothing more.
        received += client.receive(c.closes ? 5000ms : 200ms);
        EXPECT_EQ(received, c.expected);
        EXPECT_EQ(client.closedByPeer(), c.closes);
    }
}

TEST(DmServer, SilenceAndDelayHoldTheAnswerBack) {
    DmServer server;
    // Scripted replies are used in order: silence answers the first request and the delayed reply
    // the second.
    server.push(Reply::silence());
    server.push(Reply::ok("late").delay(1500ms));
    {
        Client client(server);
        client.send(post("x"));
        EXPECT_EQ(client.receive(700ms), "");
        EXPECT_FALSE(client.closedByPeer());
    }
    Client client(server);
    auto start = std::chrono::steady_clock::now();
    client.send(post("x"));
    // The first 1000 ms stay empty, and the answer comes within the next 2000 ms, about 1500 ms
    // after sending.
    std::string early = client.receive(1000ms);
    std::string late = client.receive(2000ms);
    EXPECT_EQ(early, "");
    EXPECT_NE(late.find("\r\n\r\nlate"), std::string::npos);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(DmServer, CountsResumedTlsSessions) {
    for (int version : {TLS1_2_VERSION, 0}) {
        SCOPED_TRACE(version ? "TLS 1.2" : "TLS 1.3");
        // The trace names the second pass, with maxTlsVersion 0, TLS 1.3.
        DmServer server(DmServer::Options{.tls = true, .maxTlsVersion = version});
        SSL_SESSION* session = nullptr;
        {
            Client first(server, true);
            ASSERT_TRUE(first.connected());
            first.send(post("x"));
            // Reading the answer also reads the TLS 1.3 tickets sent before it.
            first.receive(3000ms, Reply::ok(soap::statusBundle(0)).wireBytes().size());
            // SSL_get1_session takes its own reference, so the session outlives the first client's
            // SSL object; it is freed once the second client has used it.
            session = SSL_get1_session(first.ssl());
        }
        Client second(server, true, session);
        ASSERT_TRUE(second.connected());
        EXPECT_TRUE(SSL_session_reused(second.ssl()));
        SSL_SESSION_free(session);
        second.send(post("x"));
        second.receive(3000ms, Reply::ok(soap::statusBundle(0)).wireBytes().size());
        // Two full handshakes were counted, one of them resumed.
        EXPECT_EQ(server.tlsHandshakes(), 2);
        EXPECT_EQ(server.resumedHandshakes(), 1);
        ASSERT_TRUE(server.waitForRequests(2));
        EXPECT_FALSE(server.request(0).sessionResumed);
        EXPECT_TRUE(server.request(1).sessionResumed);
    }
}

TEST(DmServer, ServesTheBadCertificatesThatAClientMustRefuse) {
    struct Case {
        CertKind kind;
        std::string host;
        bool accepted;
    };
    // `accepted` is whether the handshake with verification and the host check for `host` should
    // succeed.
    const std::vector<Case> cases = {
        {CertKind::Good, "localhost", true},           {CertKind::Good, "127.0.0.1", true},
        {CertKind::SanOnly, "localhost", true},        {CertKind::CnUpperCase, "localhost", true},
        {CertKind::CnOnly, "localhost", true},         {CertKind::WrongHost, "localhost", false},
        {CertKind::Expired, "localhost", false},       {CertKind::SelfSigned, "localhost", false},
        {CertKind::UnknownIssuer, "localhost", false}, {CertKind::NulInCn, "localhost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(certKindName(c.kind)) + " for " + c.host);
        DmServer server(DmServer::Options{.tls = true, .cert = c.kind});
        Client client(server, true, nullptr, c.host);
        EXPECT_EQ(client.connected(), c.accepted);
    }
}

TEST(DmServer, ComesBackOnThePortOfAStoppedServer) {
    uint16_t port;
    {
        DmServer first;
        port = first.port();
        Client client(first);
        client.send(post("x"));
        client.receive(3000ms, Reply::ok(soap::statusBundle(0)).wireBytes().size());
    }
    // The first server's port is free again once it has stopped, and the new one binds it as
    // asked.
    DmServer again(DmServer::Options{.port = port});
    EXPECT_EQ(again.port(), port);
    Client client(again);
    ASSERT_TRUE(client.connected());
    client.send(post("x", "Connection: close\r\n"));
    EXPECT_NE(client.receive().find("200 OK"), std::string::npos);
}

TEST(DmServer, ReadsABadRequestAsA400) {
    DmServer server;
    Client client(server);
    client.send("NONSENSE\r\n\r\n");
    // The first 25 bytes are the 400 status line up to its CR.
    EXPECT_EQ(client.receive().substr(0, 25), "HTTP/1.1 400 Bad Request\r");
    EXPECT_TRUE(client.closedByPeer());
}

TEST(DmServer, ListensOnIpv6Loopback) {
    DmServer server(DmServer::Options{.ipv6 = true});
    EXPECT_EQ(server.url("/eMessage"),
              "http://[::1]:" + std::to_string(server.port()) + "/eMessage");
    // Client connects over IPv4 only, so this test opens a raw IPv6 socket to ::1.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(server.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = post("x", "Connection: close\r\n");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Success means the server recorded the request; the reply is not read.
    EXPECT_TRUE(server.waitForRequests(1));
    ::close(fd);
}

}  // namespace
}  // namespace support
