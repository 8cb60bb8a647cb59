// The stand-in servers' request reader: what it reads from a whole request, that every shorter
// prefix only asks for more, what it refuses, and where a pipelined request begins.
#include "tests/support/http_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::HttpRequest;
using support::ParseResult;

// The size bound passed to every parse. The TooLarge cases below are built to land just past it.
constexpr size_t kMax = 1024;

// Collects parseRequest's result together with its two out-parameters.
struct Read {
    ParseResult result;
    HttpRequest request;
    size_t consumed = 0;
};

Read Parse(const std::string& bytes) {
    // A fresh value-initialised Read for each call, so nothing carries over from an earlier parse.
    Read r{};
    r.result = support::parseRequest(bytes, kMax, r.request, r.consumed);
    return r;
}

// Each case is parsed whole and must be Complete. Then every shorter prefix, the empty one
// included, must give NeedMore rather than Bad or Complete.
TEST(HttpRequest, WholeRequestsAreReadAndEveryPrefixAsksForMore) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string method, target, version, body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool chunked;
        bool xmlPrefixed;
    } cases[] = {
        {"a body by its length",
         "POST /eMessage HTTP/1.1\r\nHost:  h \r\nContent-Length: 13\r\n\r\n<?xml ?><a/>x",
         "POST",
         "/eMessage",
         "HTTP/1.1",
         "<?xml ?><a/>x",
         {{"Host", "h"}, {"Content-Length", "13"}},
         false,
         true},
        {"no body, bare line feeds, empty lines before it",
         "\r\n\nGET http://h:80/x HTTP/1.0\nA: b\n\n",
         "GET",
         "http://h:80/x",
         "HTTP/1.0",
         "",
         {{"A", "b"}},
         false,
         false},
        {"a chunked body with an extension and trailers",
         "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nT: "
         "1\r\n\r\n",
         "POST",
         "/",
         "HTTP/1.1",
         "abcde",
         {{"Transfer-Encoding", "Chunked"}},
         true,
         false},
        {"equal repeated lengths",
         "PUT /p HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok",
         "PUT",
         "/p",
         "HTTP/1.1",
         "ok",
         {{"Content-Length", "2"}, {"content-length", "2"}},
         false,
         false},
    };
    for (const Case& k : cases) {
        Read r = Parse(k.bytes);
        ASSERT_EQ(r.result, ParseResult::Complete) << k.name;
        EXPECT_EQ(r.consumed, k.bytes.size()) << k.name;
        EXPECT_EQ(r.request.method, k.method) << k.name;
        EXPECT_EQ(r.request.target, k.target) << k.name;
        EXPECT_EQ(r.request.version, k.version) << k.name;
        EXPECT_EQ(r.request.headers, k.headers) << k.name;
        EXPECT_EQ(r.request.body, k.body) << k.name;
        EXPECT_EQ(r.request.chunked, k.chunked) << k.name;
        EXPECT_EQ(r.request.xmlPrefixed, k.xmlPrefixed) << k.name;
        // raw starts at the first byte that is neither CR nor LF, so skipped empty lines are not
        // part of it.
        EXPECT_EQ(r.request.raw, k.bytes.substr(k.bytes.find_first_not_of("\r\n"))) << k.name;
        // For the first case, the prefix that lacks the final "x" holds 12 of the 13 body bytes
        // and must still ask for more.
        for (size_t n = 0; n < k.bytes.size(); ++n)
            EXPECT_EQ(Parse(k.bytes.substr(0, n)).result, ParseResult::NeedMore)
                << k.name << ": the first " << n << " bytes";
    }
}

// consumed stops at the end of the first request's body, and the bytes after it parse as the next
// request.
TEST(HttpRequest, APipelinedRequestStaysForTheNextRead) {
    std::string first = "POST /a HTTP/1.1\r\nContent-Length: 1\r\n\r\nx";
    std::string second = "GET /b HTTP/1.1\r\n\r\n";
    Read r = Parse(first + second);
    ASSERT_EQ(r.result, ParseResult::Complete);
    EXPECT_EQ(r.consumed, first.size());
    EXPECT_EQ(Parse((first + second).substr(r.consumed)).request.target, "/b");
}

TEST(HttpRequest, MalformedAndOversizedRequestsAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        ParseResult result;
    } cases[] = {
        {"no version", "GET /\r\n\r\n", ParseResult::Bad},
        {"not HTTP", "GET / FTP/1.1\r\n\r\n", ParseResult::Bad},
        {"a header without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", ParseResult::Bad},
        {"a header without a name", "GET / HTTP/1.1\r\n: v\r\n\r\n", ParseResult::Bad},
        {"a coding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
         ParseResult::Bad},
        {"a chunk size that is no number",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ParseResult::Bad},
        {"chunk data past its size",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
         ParseResult::Bad},
        {"a signed length", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", ParseResult::Bad},
        {"lengths that differ",
         "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", ParseResult::Bad},
        {"a head past the bound", "GET / HTTP/1.1\r\nX: " + std::string(kMax, 'x'),
         ParseResult::TooLarge},
        {"a length past the bound",
         "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kMax + 1) + "\r\n\r\n",
         ParseResult::TooLarge},
        {"chunks past the bound", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n",
         ParseResult::TooLarge},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Parse(k.bytes).result, k.result) << k.name;
}

// HTTP/1.1 keeps the connection unless asked otherwise. "Connection: Close" (any case) or
// "Proxy-Connection: close" ends it. HTTP/1.0 ends it unless the request sends Keep-Alive.
TEST(HttpRequest, TheClientAsksForTheConnectionToEnd) {
    struct Case {
        const char* head;
        bool close;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", false},
    };
    for (const Case& k : cases) {
        Read r = Parse(k.head);
        ASSERT_EQ(r.result, ParseResult::Complete) << k.head;
        EXPECT_EQ(support::requestWantsClose(r.request), k.close) << k.head;
    }
}

}  // namespace
