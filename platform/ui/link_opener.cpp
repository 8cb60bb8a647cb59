/*
 * Names links for failure alerts and opens them through sys::UrlOpener, whose failure callback
 * shows an alert. hostOf() pulls out the host, linkName() turns it into a phrase, and openLink()
 * capitalises that phrase to start the alert's sentence.
 */
#include "platform/ui/link_opener.h"

#include <utility>

#include "platform/system/url_opener.h"
#include "platform/ui/alert_view.h"

namespace ui {
namespace {

// The longest host an alert names; a longer one is cut.
constexpr std::size_t kMaxNamedHost = 64;

char upper(char c) {
    // ASCII letters only; every other byte passes through unchanged.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The host of "scheme://[user@]host[:port]/...", or empty.
std::string_view hostOf(std::string_view url) {
    const std::size_t start = url.find("://");
    if (start == std::string_view::npos)
        return {};
    std::string_view authority = url.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos)
        authority = authority.substr(0, colon);
    return authority;
}

}  // namespace

std::string linkName(std::string_view url) {
    if (sys::isMailtoURL(url))
        return "the e-mail link";
    std::string host(hostOf(url));
    if (host.empty())
        return "the link";
    // A 70-character host becomes its first 64 characters followed by "...".
    if (host.size() > kMaxNamedHost)
        host = host.substr(0, kMaxNamedHost) + "...";
    return "the link to " + host;
}

bool openLink(std::string_view url, std::string title, std::string name) {
    if (name.empty())
        name = linkName(url);
    if (!name.empty())
        name.front() = upper(name.front());
    return sys::UrlOpener::openURL(
        url, [title = std::move(title), name = std::move(name)](const std::string& reason) {
            AlertView::showClose(title, name + " could not be opened: " + reason + ".");
        });
}

}  // namespace ui
