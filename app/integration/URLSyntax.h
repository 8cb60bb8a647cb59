// URL texts as this program reads them: the syntax of RFC 3986, the host and path of an
// incoming request, the check of a caller's callback before it is opened, and log-safe text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The scheme under which other applications reach this program.
inline constexpr const char* kURLScheme = "tavrix";
// The longest callback that is opened (the result adds some 4,300 characters to it).
inline constexpr std::size_t kMaxCallbackLength = 4096;

// True when the text is a URI of RFC 3986 §3: scheme ":" hier-part ["?" query] ["#" fragment],
// every character allowed where it stands and every '%' followed by two hexadecimal digits.
bool isWellFormedURL(std::string_view text);

// The host of a well-formed URL with an authority ("scheme://host/..."): without user
// information and port, as written. Nullopt for a URL without an authority or not well formed.
std::optional<std::string> urlHost(std::string_view text);
// The path (as written, before any '?' or '#'); nullopt when not well formed.
std::optional<std::string> urlPath(std::string_view text);

// Whether a caller's callback may be opened: a well-formed URL of at most kMaxCallbackLength
// characters whose scheme (compared without case) is none of ours and none that would reach
// files, the web, mail or script: file, http, https, ftp, smb, sftp, data, javascript, mailto.
bool isAcceptableCallback(std::string_view text);

// The text with control characters (below 0x20, and 0x7f) taken out and cut to `limit` bytes
// ("..." marks a cut), for log lines that carry outside text.
std::string printable(std::string_view text, std::size_t limit = kMaxCallbackLength);

}  // namespace app
