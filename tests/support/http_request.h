// The stand-in servers' reading of an HTTP/1.1 request (RFC 9112): the request line, headers,
// and a body framed by Content-Length or chunked, read strictly from the front of what a
// connection has received so far. Tested once, in selftest/http_request_test.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

// One request as the server received it.
struct HttpRequest {
    std::string raw{};      // every byte of the request: head, then body as on the wire
    std::string rawHead{};  // request line and headers up to and including the empty line
    std::string rawBody{};  // the body as on the wire (chunk framing included)
    std::string method{};
    std::string target{};   // as written on the request line ("/eMessage", or absolute form)
    std::string version{};  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers{};  // in order, values trimmed
    std::string body{};         // decoded (chunked framing removed)
    bool chunked = false;       // the body came with Transfer-Encoding: chunked
    bool xmlPrefixed = false;   // the body began with exactly "<?xml ?>"
    int connection = 0;         // 0-based number of the connection it came on
    int indexOnConnection = 0;  // 0 for the first request of its connection
    bool tls = false;
    bool sessionResumed = false;  // the connection's TLS session was resumed
    std::string serverName{};     // SNI the client sent ("" when none or not TLS)

    // The first header of that name (compared without regard to case), or "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Every value of the header, in order.
    std::vector<std::string> headerValues(std::string_view name) const;
    // The body without the "<?xml ?>" prefix the agent sends (which is not well-formed XML
    // on its own); the body unchanged when it has no such prefix.
    std::string xmlBody() const;
};

enum class ParseResult { Complete, NeedMore, Bad, TooLarge };

// Reads one request from the front of `pending`; on Complete, `consumed` is its length (a
// request pipelined behind it stays for the next call). A head without its end, or a body, past
// `maxBytes` is TooLarge.
ParseResult parseRequest(const std::string& pending, size_t maxBytes, HttpRequest& request,
                         size_t& consumed);

// The client asked for the connection to end after the response: "Connection: close" (or
// "Proxy-Connection"), or HTTP/1.0 without "keep-alive".
bool requestWantsClose(const HttpRequest& request);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Strict decimal digits: no sign, no blank, no overflow past size_t.
bool parseDecimal(std::string_view text, size_t& value);

}  // namespace support
