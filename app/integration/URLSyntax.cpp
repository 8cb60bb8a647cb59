/*
 * Checks URL text against RFC 3986 with a hand-written splitter: parse cuts off the fragment, then
 * the query, then an optional '//' authority, validating each piece's characters and returning
 * views into the caller's text. The public functions each call parse afresh and read its Parts;
 * isAcceptableCallback adds a length cap and a case-insensitive refused-scheme list.
 */
#include "app/integration/URLSyntax.h"

#include <arpa/inet.h>

#include <array>

namespace app {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// RFC 3986 §2.3
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// RFC 3986 §2.2
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a "%" HEX HEX.
bool allOf(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // The bounds check rejects a truncated escape: in "a%4", i is 1 and 1 + 2 >= 3. A
            // valid escape advances i past both digits.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// RFC 3986 §3.2.2: IP-literal, IPv4address or reg-name.
bool isHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        // Requiring three characters refuses "[]", so inner is never empty when front() reads it.
        if (host.size() < 3 || host.back() != ']')
            return false;
        const std::string_view inner = host.substr(1, host.size() - 2);
        if (inner.front() == 'v' || inner.front() == 'V') {  // IPvFuture
            const std::size_t dot = inner.find('.');
            // dot < 2 refuses "v.x", which lacks a hex digit after 'v'; dot + 1 >= size refuses an
            // empty part after the dot.
            if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inner.size())
                return false;
            for (char c : inner.substr(1, dot - 1)) {
                if (!isHex(c))
                    return false;
            }
            for (char c : inner.substr(dot + 1)) {
                if (!isUnreserved(c) && !isSubDelim(c) && c != ':')
                    return false;
            }
            return true;
        }
        // A literal this long cannot be a textual IPv6 address, so it is refused before the copy;
        // inet_pton returns 1 only on success.
        if (inner.size() >= INET6_ADDRSTRLEN)
            return false;
        std::array<unsigned char, 16> address{};
        return inet_pton(AF_INET6, std::string(inner).c_str(), address.data()) == 1;
    }
    return allOf(host, "");
}

struct Parts {
    std::string_view scheme;
    bool hasAuthority = false;
    std::string_view host;
    std::string_view path;
};

std::optional<Parts> parse(std::string_view text) {
    Parts parts;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) (§3.1)
    const std::size_t colon = text.find(':');
    // This refuses an empty or digit-first scheme; the first ':' ends the scheme, so "a:b:c" has
    // scheme "a".
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    parts.scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    // query and fragment = *( pchar / "/" / "?" ) (§3.4, §3.5)
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment is cut first because it may itself contain '?'.
        if (!allOf(rest.substr(hash + 1), ":@/?"))
            return std::nullopt;
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        if (!allOf(rest.substr(question + 1), ":@/?"))
            return std::nullopt;
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        // authority = [ userinfo "@" ] host [ ":" port ] (§3.2), then path-abempty
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        parts.path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        parts.hasAuthority = true;
        if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
            if (!allOf(authority.substr(0, at), ":"))
                return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        const std::size_t bracket = authority.rfind(']');
        const std::size_t portColon = authority.rfind(':');
        // A ':' counts as the port only after the last ']': "[::1]" keeps its colons, "[::1]:80"
        // drops ":80", and an empty port, as in "h:", is allowed.
        if (portColon != std::string_view::npos &&
            (bracket == std::string_view::npos || portColon > bracket)) {
            for (char c : authority.substr(portColon + 1)) {
                if (!isDigit(c))
                    return std::nullopt;
            }
            authority = authority.substr(0, portColon);
        }
        if (!isHost(authority))
            return std::nullopt;
        parts.host = authority;
    } else {
        parts.path = rest;  // path-absolute, path-rootless or path-empty
    }
    // Paths with or without authority may hold ':' and '@', so "mailto:a@b" passes here.
    if (!allOf(parts.path, ":@/"))
        return std::nullopt;
    return parts;
}

// Only a's letters are lowered, so b must be lowercase, as every refused scheme here is.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

}  // namespace

bool isWellFormedURL(std::string_view text) {
    return parse(text).has_value();
}

std::optional<std::string> urlHost(std::string_view text) {
    const auto parts = parse(text);
    if (!parts || !parts->hasAuthority)
        return std::nullopt;
    return std::string(parts->host);
}

std::optional<std::string> urlPath(std::string_view text) {
    const auto parts = parse(text);
    if (!parts)
        return std::nullopt;
    return std::string(parts->path);
}

bool isAcceptableCallback(std::string_view text) {
    // The cap is on raw bytes and is checked before any parsing.
    if (text.size() > kMaxCallbackLength)
        return false;
    const auto parts = parse(text);
    if (!parts)
        return false;
    for (std::string_view refused : {kURLScheme, "file", "http", "https", "ftp", "smb", "sftp",
                                     "data", "javascript", "mailto"}) {
        if (equalsNoCase(parts->scheme, refused))
            return false;
    }
    return true;
}

std::string printable(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            continue;
        // Control bytes are dropped before this check and do not count; "..." is added only when
        // another printable byte follows the first limit bytes, so out can reach limit + 3.
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        out += c;
    }
    return out;
}

}  // namespace app
