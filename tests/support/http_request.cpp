/*
 * Parses HTTP/1.x requests from a byte buffer. parseRequest finds the end of the head, splits the
 * request line and headers, and then reads a body framed by chunked coding or Content-Length. It
 * reports NeedMore until a whole request is buffered and TooLarge past maxBytes. HttpRequest's
 * lookups match header names without regard to case and return the first match, every match, or
 * presence. requestWantsClose applies the Connection, Proxy-Connection and HTTP/1.0 rules to
 * decide whether the connection ends after the answer.
 */
#include "tests/support/http_request.h"

#include <algorithm>
#include <cctype>

namespace support {

// Compares byte by byte after lowercasing; the unsigned char cast keeps tolower defined for bytes
// above 127.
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

namespace {

// xmlBody strips this prefix, and parseRequest records its presence in xmlPrefixed.
constexpr std::string_view kXmlPrefix = "<?xml ?>";

// Strips spaces and tabs at both ends, and also carriage returns at the end, so the CR left on a
// header line is dropped.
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// HttpRequest

std::string HttpRequest::header(std::string_view name) const {
    // The first matching header wins; a missing header gives the same empty string as an empty
    // value, and hasHeader tells the two apart.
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

// A body without the prefix is returned unchanged.
std::string HttpRequest::xmlBody() const {
    if (body.compare(0, kXmlPrefix.size(), kXmlPrefix) == 0) {
        return body.substr(kXmlPrefix.size());
    }
    return body;
}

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
        // Overflow wraps the value, and the division then no longer gives back the old value: "12"
        // passes through 1 and 12, while any 21-digit number is rejected on a 64-bit size_t.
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
    // The skipped CR/LF bytes are not in rawHead but are counted in consumed, since headEnd is an
    // offset into pending.
    while (start < pending.size() && (pending[start] == '\r' || pending[start] == '\n')) {
        ++start;
    }
    size_t headEnd = std::string::npos;
    // The head ends at the first LF followed by LF or CRLF: in "GET / HTTP/1.1\r\n\r\n" the LF at
    // 15 is followed by CRLF at 16 and 17, so headEnd is 18.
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
    if (headEnd == std::string::npos) {
        // Without a complete head, more than maxBytes buffered is TooLarge; anything less waits
        // for more input.
        return pending.size() > maxBytes ? ParseResult::TooLarge : ParseResult::NeedMore;
    }
    // Reset so that no field from an earlier parse survives.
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
        // rawHead always ends with the empty line, so the loop stops there.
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
    // Two spaces are needed, and the version is everything after the second: "GET / HTTP/1.1"
    // gives GET, / and HTTP/1.1.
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
        // A header line without a colon, or with an empty name, rejects the whole request.
        if (colon == std::string::npos || colon == 0) {
            return ParseResult::Bad;
        }
        request.headers.emplace_back(lines[i].substr(0, colon), trim(lines[i].substr(colon + 1)));
    }

    // Body.
    size_t bodyStart = headEnd;
    // Transfer-Encoding is checked before Content-Length, and any value other than chunked, in any
    // case, is Bad.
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
                // Here the limit counts body bytes buffered so far, chunk framing included.
                return pending.size() - bodyStart > maxBytes ? ParseResult::TooLarge
                                                             : ParseResult::NeedMore;
            }
            std::string sizeLine = pending.substr(p, nl - p);
            if (!sizeLine.empty() && sizeLine.back() == '\r') {
                sizeLine.pop_back();
            }
            size_t semicolon = sizeLine.find(';');
            // Chunk extensions after a semicolon are ignored; the size must be 1 to 15 hex digits.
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
            // Here the limit counts decoded body bytes only.
            if (request.body.size() + chunk > maxBytes) {
                return ParseResult::TooLarge;
            }
            // The chunk data and at least one byte of its line ending must be buffered before the
            // ending is checked.
            if (pending.size() < p + chunk + 1) {
                return ParseResult::NeedMore;
            }
            request.body.append(pending, p, chunk);
            p += chunk;
            // Chunk data may end with CRLF or a bare LF; after a CR, one more byte is needed.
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
            // Only the first value is parsed, but every repeat must match it as text, so "5" and
            // "05" together give Bad.
            if (!parseDecimal(lengths[0], length)) {
                return ParseResult::Bad;
            }
            for (const auto& other : lengths) {
                if (other != lengths[0]) {
                    return ParseResult::Bad;
                }
            }
        }
        // Without Content-Length, the length stays 0 and the body is empty.
        if (length > maxBytes) {
            return ParseResult::TooLarge;
        }
        if (pending.size() - bodyStart < length) {
            return ParseResult::NeedMore;
        }
        request.body = pending.substr(bodyStart, length);
        consumed = bodyStart + length;
    }
    // rawBody keeps the body bytes as sent, including chunk sizes and trailers, while body holds
    // the decoded bytes.
    request.rawBody = pending.substr(bodyStart, consumed - bodyStart);
    request.raw = request.rawHead + request.rawBody;
    request.xmlPrefixed = request.body.compare(0, kXmlPrefix.size(), kXmlPrefix) == 0;
    return ParseResult::Complete;
}

bool requestWantsClose(const HttpRequest& request) {
    std::string connection = request.header("Connection");
    // Proxy-Connection is consulted only when Connection is absent or empty.
    if (connection.empty()) {
        connection = request.header("Proxy-Connection");
    }
    if (equalsIgnoringCase(connection, "close")) {
        return true;
    }
    // HTTP/1.0 closes unless keep-alive is asked for, while other versions stay open unless close
    // is asked: HTTP/1.0 with no header gives true, and HTTP/1.1 with none gives false.
    if (request.version == "HTTP/1.0") {
        return !equalsIgnoringCase(connection, "keep-alive");
    }
    return false;
}

}  // namespace support
