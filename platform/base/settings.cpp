/*
 * Loads one settings file into a map that keeps only the known keys, and serves lookups and
 * in-memory overrides under a mutex. The constructor reads the file through readSmallFile and
 * parses it into a temporary map. It then logs the numbers of bad lines and the names of unknown
 * keys, each capped at ten, before copying the known keys into values_. Values are never written
 * to the log. parse is static and touches no state. set and setFromArgument apply the same
 * known-key and single-line checks.
 */
#include "platform/base/settings.h"

#include "platform/base/log.h"
#include "platform/base/paths.h"
#include "platform/base/small_file.h"

namespace base {
namespace {

// Carriage returns count as blanks, so a file with CRLF line ends reads the same as one with LF.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

Settings& Settings::standard() {
    // Allocated on first use, which reads the file, and never deleted, so the reference stays
    // valid until the process ends.
    static Settings* settings = new Settings(paths::configDirectory() / "tavrix.conf");
    return *settings;
}

namespace {

// At most this many unreadable lines, and as many unknown keys, are named one by one; the
// rest are counted.
constexpr size_t kMaxBadLinesLogged = 10;

}  // namespace

Settings::Settings(std::filesystem::path file) {
    std::string text;
    std::string why;
    bool missing = false;
    // On any read failure values_ stays empty. Only a missing file is passed over silently.
    if (!readSmallFile(file, kMaxFileSize, text, why, &missing)) {
        if (!missing)
            logf("cannot read the settings %s: %s; none of it is used", file.c_str(), why.c_str());
        return;
    }
    std::map<std::string, std::string> read;
    const std::vector<int> bad = parse(text, read);
    for (size_t i = 0; i < bad.size() && i < kMaxBadLinesLogged; ++i)
        logf("%s:%d: not a \"key = value\" line, skipped", file.c_str(), bad[i]);
    if (bad.size() > kMaxBadLinesLogged) {
        logf("%s: %zu more lines that are not \"key = value\" lines, skipped", file.c_str(),
             bad.size() - kMaxBadLinesLogged);
    }
    // A key this version does not read is told by its name (a key is no secret; its value may
    // be), and the file is used all the same: a newer version may have written it.
    size_t unknown = 0;
    // `read` is a sorted map, so the unknown keys that get named are the first ten in key order,
    // not in file order.
    for (auto& [key, v] : read) {
        if (settings::isKnownKey(key)) {
            values_[key] = std::move(v);
        } else if (++unknown <= kMaxBadLinesLogged) {
            logf("%s: \"%s\" is not a key this program reads, skipped", file.c_str(), key.c_str());
        }
    }
    if (unknown > kMaxBadLinesLogged) {
        logf("%s: %zu more keys this program does not read, skipped", file.c_str(),
             unknown - kMaxBadLinesLogged);
    }
}

std::string settings::knownKeysText() {
    std::string text;
    for (const char* key : kKnownKeys)
        text += (text.empty() ? "" : ", ") + std::string(key);
    return text;
}

// Checks ASCII ranges directly, so the result does not depend on the locale.
bool Settings::isValidKey(std::string_view key) {
    if (key.empty())
        return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::vector<int> Settings::parse(std::string_view text, std::map<std::string, std::string>& out) {
    std::vector<int> bad;
    int number = 0;
    // The `<=` reads a last line that has no newline. A text ending in '\n' gives one more empty
    // line, which is counted and skipped. Empty text gives one empty line.
    for (size_t pos = 0; pos <= text.size();) {
        ++number;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        // Splits at the first '=', so "x = a=b" gives key "x" and value "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || !isValidKey(trim(line.substr(0, eq))) ||
            line.find('\0') != std::string_view::npos) {
            bad.push_back(number);
            continue;
        }
        // A later line for the same key overwrites the earlier one. "k =" stores an empty value.
        out[std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
    }
    return bad;
}

std::optional<std::string> Settings::value(settings::Key key) const {
    std::lock_guard lock(mutex_);
    // values_ uses std::less<>, so the string_view is looked up without building a string.
    const auto it = values_.find(key.name());
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool Settings::set(std::string_view key, std::string value) {
    if (!settings::isKnownKey(key) || value.find('\n') != std::string::npos)
        return false;
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
    return true;
}

// Neither half is trimmed here, so "reporting.server =x" has a trailing space in its key and is
// refused as unknown.
bool Settings::setFromArgument(std::string_view argument) {
    const size_t eq = argument.find('=');
    if (eq == std::string_view::npos)
        return false;
    return set(argument.substr(0, eq), std::string(argument.substr(eq + 1)));
}

}  // namespace base
