// User defaults: the program's small per-user settings ("upload", "uuid", "accepted" …).
// Two domains are searched in order: the persistent domain, kept in an XML property list file
// and written atomically on every change, and the registration domain of fallbacks, kept in
// memory only (several registrations merge; a later one wins for the same key).
// Every function is safe from any thread (the upload worker reads and writes settings).
//
// Coercions, as the settings' readers expect:
//   boolValue:    a boolean as it is; a number is true when not zero; a string is true when,
//                 after leading spaces and an optional sign and zeros, it starts with Y, y, T,
//                 t or a digit 1-9 ("YES", "true", "1"); anything else or missing is false.
//   integerValue: a number (reals cut toward zero), a boolean as 1 or 0, a string's leading
//                 decimal integer; anything else or missing is 0.
//   stringValue:  a string, or a number's or boolean's text ("5", "1.5", "1"); nullopt when
//                 missing or of another kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/property_list.h"

namespace base {

class UserDefaults {
  public:
    // The program's defaults: the file "defaults.plist" in the configuration directory
    // (base::paths::configDirectory(), read at first use).
    static UserDefaults& standard();

    // Defaults kept in this file. A missing file is an empty domain; a damaged one is
    // logged, moved aside ("defaults-damaged-<date>-<time>.plist", see paths::moveAside;
    // setAside() says where) and replaced by an empty domain. What is not a regular file of
    // at most kMaxFileSize bytes (a folder, a pipe, a device) is not read and never written:
    // the domain stays in memory for this run, and the log says why.
    explicit UserDefaults(std::filesystem::path file);
    static constexpr std::size_t kMaxFileSize = 1 << 20;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Merges fallbacks into the registration domain. They are never written to the file.
    void registerDefaults(const PlistDictionary& fallbacks);

    // The stored value, else the registered fallback, else nullopt.
    std::optional<PlistValue> object(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    bool boolValue(std::string_view key) const;
    std::int64_t integerValue(std::string_view key) const;

    // A damaged file the constructor moved aside: where it is kept, and why it could not be
    // read ("XML error at line 1: …").
    struct SetAside {
        std::filesystem::path keptAs;
        std::string why;
    };
    const std::optional<SetAside>& setAside() const { return setAside_; }

    // Store a value in the persistent domain and write the file. False when the file could
    // not be written (the value is kept in memory all the same, the line is logged, and the
    // write-failure handler hears of the first such write).
    bool setObject(std::string_view key, PlistValue value);
    bool setString(std::string_view key, std::string value) {
        return setObject(key, PlistValue(std::move(value)));
    }
    bool setBool(std::string_view key, bool value) { return setObject(key, PlistValue(value)); }
    bool setInteger(std::string_view key, std::int64_t value) {
        return setObject(key, PlistValue(value));
    }
    // Removes the stored value; the fallback, if any, answers again.
    bool removeObject(std::string_view key);

    const std::filesystem::path& file() const { return file_; }

    // Told of the first write that fails in the life of these defaults, once (at once, when
    // one has failed already): what is set from then on is kept in memory only. `why` says it
    // for a person ("the file /home/a/.config/tavrix/defaults.plist cannot be written (No space
    // left on device)"). Called on the thread that wrote, outside the defaults' lock, so a
    // layer that shows it to the user takes it to its own thread.
    using WriteFailureHandler = std::function<void(const std::string& why)>;
    void setWriteFailureHandler(WriteFailureHandler handler);

    // Coercions of one value, as the accessors above apply them.
    static bool toBool(const PlistValue& value);
    static std::int64_t toInteger(const PlistValue& value);
    static std::optional<std::string> toString(const PlistValue& value);

  private:
    void load();
    // Writes the file; false when it could not, keeping why of the first failure.
    bool writeLocked();
    // Outside the lock: tells the handler of the first failure, once.
    void tellFirstFailure();
    std::optional<PlistValue> lookupLocked(std::string_view key) const;

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    PlistDictionary persistent_;
    PlistDictionary registration_;
    std::optional<SetAside> setAside_;
    // Why the file is never written in this run (not read, or damaged and not moved aside);
    // empty while it is written.
    std::string neverWritten_;
    // The first write that failed, for a handler set after it; whether the handler heard it.
    std::string firstFailure_;
    bool failureTold_ = false;
    WriteFailureHandler onWriteFailure_;
};

}  // namespace base
