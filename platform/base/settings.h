// The program's settings: values the build would hold fixed (the reporting server's base
// address, its CA file, ...), read from "tavrix.conf" in the configuration directory and
// overridden from the command line. Secret values (keys, access codes) live here, never in
// the source tree, and are never logged: the reader's messages name lines, not their text.
//
// The file holds one "key = value" a line. Blank lines and lines whose first non-blank
// character is '#' are ignored; spaces and tabs around the key and the value are trimmed; a
// value may contain '=' and '#'. A key of letters, digits, '.', '_' or '-' only; a later line
// wins for the same key. A line the reader cannot read is skipped with a log line that gives
// its number. Every function is safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Settings {
  public:
    // The program's settings: "tavrix.conf" in base::paths::configDirectory(), read at
    // first use.
    static Settings& standard();

    // A settings file larger than this is not read.
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    // Settings read from this file; a missing file gives no settings and no message. What is
    // not a readable regular file of at most kMaxFileSize bytes (a directory, a device, a
    // pipe) gives no settings and one log line saying why.
    explicit Settings(std::filesystem::path file);
    // Settings with no file (tests fill them with set()).
    Settings() = default;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Reads the text into `out` (later keys win). Returns the 1-based numbers of the lines
    // that could not be read; those lines change nothing.
    static std::vector<int> parse(std::string_view text, std::map<std::string, std::string>& out);

    // The value, or nullopt when the key is not set. An empty value counts as set.
    std::optional<std::string> value(std::string_view key) const;
    // Sets a value in memory (the command line's "--setting KEY=VALUE"); the file is not
    // written. False, and nothing changes, for a key the file format could not hold.
    bool set(std::string_view key, std::string value);
    // "KEY=VALUE" as the command line gives it; false when it has no '=' or a bad key.
    bool setFromArgument(std::string_view argument);

    static bool isValidKey(std::string_view key);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
};

// The keys the program reads.
namespace settings {
// Base address of the device-management server ("https://host:port"); the upload appends
// "/eMessage".
inline constexpr const char* kReportingServer = "reporting.server";
// A PEM file of certificates trusted for that server, besides the system's roots.
inline constexpr const char* kReportingCAFile = "reporting.caFile";
// The partner access code (six characters): the main menu's report button works only while
// the partner ID the user entered equals it exactly. A secret: never logged or shown.
inline constexpr const char* kPartnerAccessCode = "partner.accessCode";
// The product's web page (an https address), which the main menu opens in the browser.
inline constexpr const char* kProductWebPage = "product.webPage";
}  // namespace settings

}  // namespace base
