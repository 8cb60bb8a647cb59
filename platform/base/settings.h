// The program's settings: values the build would hold fixed (the reporting server's base
// address, its CA file, ...), read from "tavrix.conf" in the configuration directory and
// overridden from the command line. Secret values (keys, access codes) live here, never in
// the source tree, and are never logged: the reader's messages name lines and keys, never
// values.
//
// The file holds one "key = value" a line. Blank lines and lines whose first non-blank
// character is '#' are ignored; spaces and tabs around the key and the value are trimmed; a
// value may contain '=' and '#'. A key of letters, digits, '.', '_' or '-' only; a later line
// wins for the same key. A line the reader cannot read is skipped with a log line that gives
// its number. A key the program does not read (one a newer version wrote, or a mistyped one) is
// skipped with a log line that names it; the rest of the file is used. Every function is safe
// from any thread.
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

// The keys the program reads, each a constant here and in kKnownKeys.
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
// The transport key text shared with the calling applications (app::TransportKey), or a file
// that holds it. A secret: never logged or shown.
inline constexpr const char* kTransportKey = "transport.key";
inline constexpr const char* kTransportKeyFile = "transport.keyFile";

// Every key above: the only ones the command line takes, the file is read for, and a reader can
// ask for (Key), so a key added above and forgotten here does not compile where it is read.
inline constexpr const char* kKnownKeys[] = {
    kReportingServer, kReportingCAFile, kPartnerAccessCode,
    kProductWebPage,  kTransportKey,    kTransportKeyFile,
};

constexpr bool isKnownKey(std::string_view key) {
    for (const char* known : kKnownKeys) {
        if (key == known)
            return true;
    }
    return false;
}

// The known keys as a message lists them: "reporting.server, reporting.caFile, ...".
std::string knownKeysText();

// A key as a reader asks for it: one of kKnownKeys, checked as the program compiles.
class Key {
  public:
    // Not explicit: readers pass the constants above as they stand.
    consteval Key(const char* name) : name_(name) {
        if (!isKnownKey(name_))
            throw "a key read from the settings must be one of base::settings::kKnownKeys";
    }
    constexpr std::string_view name() const { return name_; }

  private:
    std::string_view name_;
};

}  // namespace settings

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
    std::optional<std::string> value(settings::Key key) const;
    // Sets a value in memory (the command line's "--setting KEY=VALUE"); the file is not
    // written. False, and nothing changes, for a key that is not one of settings::kKnownKeys
    // or a value of more than one line.
    bool set(std::string_view key, std::string value);
    // "KEY=VALUE" as the command line gives it; false when it has no '=', a key that is not
    // known, or a value of more than one line.
    bool setFromArgument(std::string_view argument);

    // A key the file format can hold (known to the program or not).
    static bool isValidKey(std::string_view key);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace base
