// The HTTP transaction against a scripted connection: the exact request heads, and every way a
// response can be framed, fed in pieces of every size (the parser must not depend on how the
// bytes are split).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/http/AeWebAuth.h"
#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWeb.h"
#include "agent/os/AeLog.h"
#include "tests/agent/transaction/FakeConnection.h"

namespace {

using faketx::FakeConnection;
using faketx::Seen;
using faketx::SeenOf;
using faketx::TransactionTest;

const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The request head and body, byte for byte, for each way the request goes out.
TEST_F(TransactionTest, RequestHeadsAreExact) {
    struct Case {
        const char* name;
        const char* url;
        const char* version;
        bool persistent;
        const char* proxy;  // agent's HTTP proxy "host:port", or none
        const char* body;
        std::vector<std::string> sends;
    };
    const Case cases[] = {
        {"direct POST",
         "http://127.0.0.1:8080/eMessage",
         "1.1",
         false,
         nullptr,
         "hello",
         {"POST /eMessage HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
          "application/octet-stream\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
          "hello"}},
        {"version 1.0 has neither Host nor Connection",
         "http://127.0.0.1:8080/eMessage",
         "1.0",
         false,
         nullptr,
         "hello",
         {"POST /eMessage HTTP/1.0\r\nContent-Type: application/octet-stream\r\nContent-Length: "
          "5\r\n\r\n",
          "hello"}},
        {"persistent",
         "http://127.0.0.1/a?b=c",
         "1.1",
         true,
         nullptr,
         "x",
         {"POST /a?b=c HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
          "application/octet-stream\r\nContent-Length: 1\r\nConnection: Keep-Alive\r\n\r\n",
          "x"}},
        {"no body",
         "http://127.0.0.1/",
         "1.1",
         false,
         nullptr,
         nullptr,
         {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"}},
        {"absolute form through an HTTP proxy, port always written",
         "http://localhost/eMessage",
         "1.1",
         false,
         "127.0.0.1:3128",
         "hello",
         {"POST http://localhost:80/eMessage HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
          "application/octet-stream\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
          "hello"}},
        {"CONNECT opens the tunnel of a secure request, without the body",
         "https://localhost:8443/eMessage",
         "1.1",
         false,
         "127.0.0.1:3128",
         "hello",
         {"CONNECT localhost:8443 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(AeWebSetHTTPProxy(c.proxy ? "127.0.0.1" : nullptr, 3128, nullptr, nullptr),
                  AeEOK);
        AeWebRequest* r = Request(c.url, c.body);
        AeWebRequestSetVersion(r, c.version);
        r->bPersistent = c.persistent;
        // The server never answers: the test looks only at what went out.
        FakeConnection* f = m_manager.own(faketx::NewFake({}, false, false));
        Run(r, f);
        EXPECT_EQ(f->sends, c.sends);
    }
    AeWebSetHTTPProxy(nullptr, 0, nullptr, nullptr);
}

// One response, fed in pieces of every size, and what the caller sees.
struct ResponseCase {
    const char* name;
    std::string reply;
    bool close;        // the server closes after the reply
    AeError error;     // 0: completes
    int status;        // the status delivered (0: none)
    const char* body;  // the body delivered
};

std::string Chunked(const std::string& framing) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + framing;
}
std::string WithLength(const std::string& value, const std::string& body = "hello") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + value + "\r\n\r\n" + body;
}

std::vector<ResponseCase> ResponseCases() {
    std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 99; ++i)  // with Content-Length: 100 headers
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    std::vector<ResponseCase> cases = {
        {"length", kOk, false, 0, 200, "ok"},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + std::string(kOk), false, 0, 200, "ok"},
        {"102 and 103 with headers skipped",
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
             std::string(kOk),
         false, 0, 200, "ok"},
        {"lowercase protocol", "http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 0, 200,
         "ok"},
        {"bare LF line ends and no reason", "HTTP/1.1 200\nContent-Length: 2\n\nok", false, 0, 200,
         "ok"},
        {"length 0 completes without a body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false,
         0, 200, ""},
        {"close-delimited", "HTTP/1.1 200 OK\r\n\r\nhello", true, 0, 200, "hello"},
        {"close-delimited, empty", "HTTP/1.0 200 OK\r\n\r\n", true, 0, 200, ""},
        {"chunked with trailers",
         Chunked(
             "5\r\nhello\r\n4;ext=1\r\n abc\r\nA \r\n0123456789\r\n0\r\nX-T: 1\r\nY: 2\r\n\r\n"),
         false, 0, 200, "hello abc0123456789"},
        {"chunked, upper-case hex", Chunked("0B\r\nhello world\r\n0\r\n\r\n"), false, 0, 200,
         "hello world"},
        {"bytes past the length are not handed on", WithLength("5", "helloEXTRA"), false, 0, 200,
         "hello"},
        {"repeated equal lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5, 5\r\n\r\nhello", false, 0, 200,
         "hello"},
        {"404 with a body: status, no body",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", false, 0, 404, ""},
        {"404 chunked: status, no body",
         "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nnope\r\n0\r\n\r\n",
         false, 0, 404, ""},
        {"404 without length completes at once", "HTTP/1.1 404 Not Found\r\n\r\n", false, 0, 404,
         ""},
        {"204 has no body whatever its length says",
         "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, 0, 204, ""},
        {"a hundred headers", manyHeaders + "Content-Length: 2\r\n\r\nok", false, 0, 0, ""},
        // Errors.
        {"protocol not HTTP", "HTTX/1.1 200 OK\r\n\r\n", false, AeEWebBadResponse, 0, ""},
        {"no protocol", "ICY 200 OK\r\n\r\n", false, AeEWebBadResponse, 0, ""},
        {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, AeEWebBadResponse, 0, ""},
        {"status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", false, AeEWebBadResponse, 0, ""},
        {"empty first line", "\r\nHTTP/1.1 200 OK\r\n\r\n", false, AeEWebBadResponse, 0, ""},
        {"header without colon", "HTTP/1.1 200 OK\r\nContent-Length 2\r\n\r\nok", false,
         AeEWebBadResponse, 0, ""},
        {"header without name", "HTTP/1.1 200 OK\r\n: 2\r\n\r\nok", false, AeEWebBadResponse, 0,
         ""},
        {"header line over 8 KiB", "HTTP/1.1 200 OK\r\nX: " + std::string(8200, 'a') + "\r\n\r\n",
         false, AeEWebBadResponse, 0, ""},
        {"101 header lines", manyHeaders + "X-99: v\r\nContent-Length: 2\r\n\r\nok", false,
         AeEWebBadResponse, 0, ""},
        {"chunk data longer than its size", Chunked("3\r\nhello\r\n0\r\n\r\n"), false,
         AeEWebBadResponse, 200, "hel"},
        {"chunked body cut by the close", Chunked("5\r\nhel"), true, AeENetConnLost, 200, "hel"},
        {"length body cut by the close", WithLength("5", "hel"), true, AeENetConnLost, 200, "hel"},
        {"close before the status line", "", true, AeENetConnLost, 0, ""},
        {"close in the head", "HTTP/1.1 200 OK\r\nContent-Len", true, AeENetConnLost, 0, ""},
    };
    // Content-Length values that frame nothing.
    for (const char* v : {"", "abc", "-1", "+5", "5x", "0x5", "5 5", "5,", "5, 6", "1e3",
                          "99999999999999999999", "16777217"})
        cases.push_back({"bad Content-Length", WithLength(v), false, AeEWebBadResponse, 0, ""});
    cases.push_back({"differing Content-Length headers",
                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
                     false, AeEWebBadResponse, 0, ""});
    cases.push_back({"Content-Length with chunked",
                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: "
                     "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                     false, AeEWebBadResponse, 0, ""});
    // Chunk-size lines that frame nothing.
    for (const char* v :
         {"", "zz", "-5", "+5", " 5", "5 x", "0x5", "ffffffffffffffffff", "1000001"})
        cases.push_back({"bad chunk size", Chunked(std::string(v) + "\r\nhello\r\n0\r\n\r\n"),
                         false, AeEWebBadResponse, 200, ""});
    return cases;
}

TEST_F(TransactionTest, ResponsesInPiecesOfEverySize) {
    for (const ResponseCase& c : ResponseCases()) {
        size_t longest = std::min<size_t>(c.reply.size(), 64);
        std::vector<size_t> pieces;
        for (size_t p = 1; p <= longest; ++p)
            pieces.push_back(p);
        pieces.push_back(4095);
        pieces.push_back(c.reply.size() + 1);
        for (size_t piece : pieces) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ": " +
                         c.reply.substr(0, 80));
            AeWebRequest* r = Request();
            FakeConnection* f = m_manager.own(faketx::NewFake({c.reply}, false, c.close));
            AeWebTransaction* t = Run(r, f, piece);
            Seen& s = SeenOf(r);
            EXPECT_TRUE(AeWebTransactionIsDone(t));
            if (c.error == AeEOK) {
                EXPECT_EQ(s.errors.size(), 0u);
                EXPECT_EQ(s.completions, 1);
                if (c.status) {
                    EXPECT_EQ(s.statuses, std::vector<int>{c.status});
                    EXPECT_EQ(r->iResponseStatus, c.status);
                }
            } else {
                EXPECT_EQ(s.errors, std::vector<AeError>{c.error});
                EXPECT_EQ(s.completions, 0);
                EXPECT_EQ(s.statuses.empty(), c.status == 0);
            }
            if (c.status) {
                EXPECT_EQ(s.body, c.body);
            }
            // Nothing is ever kept of a non-persistent request's connection.
            EXPECT_EQ(f->base.iState, AeWebConnectionClosed);
            if (HasFailure())
                return;
        }
    }
}

// Whether the connection stays open after a response to a persistent request.
TEST_F(TransactionTest, KeepAliveRules) {
    struct Case {
        const char* name;
        std::string reply;
        bool persistent;
        bool kept;
    };
    const Case cases[] = {
        {"1.1 keeps", kOk, true, true},
        {"1.1 with close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
         true, false},
        {"1.1 with Proxy-Connection close",
         "HTTP/1.1 200 OK\r\nProxy-Connection: close\r\nContent-Length: 2\r\n\r\nok", true, false},
        {"1.0 without Keep-Alive", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true, false},
        {"1.0 with Keep-Alive",
         "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true, true},
        {"not persistent", kOk, false, false},
        {"bytes after the response", std::string(kOk) + "HTTP/1.1 200 OK\r\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AeWebRequest* r = Request();
        r->bPersistent = c.persistent;
        FakeConnection* f = m_manager.own(faketx::NewFake({c.reply}, false, false));
        AeWebTransaction* t = Run(r, f);
        EXPECT_EQ(SeenOf(r).completions, 1);
        EXPECT_EQ(f->base.iState == AeWebConnectionConnected, c.kept);
        EXPECT_EQ(t->pConnection != nullptr, c.kept);
    }
}

// The caller can refuse a response at its status or at a piece of its body.
TEST_F(TransactionTest, RefusedResponsesEndWithoutCompletion) {
    AeWebRequest* r = Request();
    SeenOf(r).refuseStatus = 200;
    r->bPersistent = 1;
    FakeConnection* f = m_manager.own(faketx::NewFake({kOk}, false, false));
    AeWebTransaction* t = Run(r, f);
    EXPECT_TRUE(AeWebTransactionIsDone(t));
    EXPECT_EQ(SeenOf(r).completions, 0);
    EXPECT_EQ(SeenOf(r).errors.size(), 0u);
    EXPECT_EQ(SeenOf(r).body, "");
    EXPECT_EQ(f->base.iState, AeWebConnectionClosed);
}

// 401: without a challenge the response is bad; with one the request goes again with the
// credentials on the kept connection, and a second 401 ends the exchange.
TEST_F(TransactionTest, ServerChallenges) {
    const std::string challenge =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
        "Content-Length: 4\r\n\r\ndeny";
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // one per request head
        AeError error;
        int heads;  // request heads sent
    };
    const Case cases[] = {
        {"401 without challenge",
         {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"},
         AeEWebBadResponse,
         1},
        {"401 with an unusable challenge",
         {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nContent-Length: 0\r\n\r\n"},
         AeEWebAuthUnsupported,
         1},
        {"401 then 200", {challenge, kOk}, AeEOK, 2},
        {"401 twice", {challenge, challenge}, AeEWebAuthFailed, 2},
        {"407 without a proxy",
         {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
          "realm=\"r\"\r\n\r\n"},
         AeEWebAuthFailed,
         1},
    };
    AeLogLevel = AeLogTrace;  // every line, to check that no credential is logged
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AeWebRequest* r = Request("http://alice:s3cret@127.0.0.1:8080/eMessage");
        r->bPersistent = 1;
        FakeConnection* f = m_manager.own(faketx::NewFake(c.replies, false, false));
        Run(r, f, 7);
        Seen& s = SeenOf(r);
        if (c.error == AeEOK) {
            EXPECT_EQ(s.statuses, std::vector<int>{200});
            EXPECT_EQ(s.body, "ok");
            EXPECT_EQ(s.completions, 1);
        } else {
            EXPECT_EQ(s.errors, std::vector<AeError>{c.error});
        }
        std::string sent = f->sent();
        size_t heads = 0;
        for (size_t at = 0; (at = sent.find("POST /eMessage", at)) != std::string::npos; ++at)
            ++heads;
        EXPECT_EQ(heads, static_cast<size_t>(c.heads));
        if (c.heads == 2) {  // "alice:s3cret" in Base64
            EXPECT_NE(sent.find("\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n"),
                      std::string::npos);
        }
        AeCleanup();  // a fresh credential cache for the next case
        ASSERT_EQ(AeInitialize(), AeEOK);
        AeSetLogHandler(agenttest::CaptureLog);
        AeLogLevel = AeLogTrace;
    }
    for (const auto& line : agenttest::Log()) {
        EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("YWxpY2U6czNjcmV0"), std::string::npos) << line.text;
    }
}

}  // namespace
