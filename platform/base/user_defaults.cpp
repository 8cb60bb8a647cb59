/*
 * Loads the defaults file once, in the constructor, into the in-memory persistent dictionary,
 * answers lookups from it and then from the registered fallbacks, and rewrites the whole file
 * after each change. One mutex guards all state. Writes go through writeAtomically under that
 * lock, and the write-failure handler is called by tellFirstFailure only once the lock is
 * released. When load could not read the file, or could not move a damaged one aside, it sets
 * neverWritten_, and every later write fails with that reason without touching the file.
 */
#include "platform/base/user_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/base/log.h"
#include "platform/base/number_format.h"
#include "platform/base/paths.h"
#include "platform/base/small_file.h"

namespace base {
namespace {

// Checks the same six characters as isspace in the C locale, but does not depend on the current
// locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Writes the bytes to a temporary file beside the target, flushes it to the disk and renames
// it over the target, so a reader sees the old file or the new one, never a part.
bool writeAtomically(const std::filesystem::path& file, const std::string& bytes,
                     std::string& why) {
    // The temporary file is created beside the target so that the later rename stays within one
    // file system.
    if (!paths::ensureDirectory(file.parent_path())) {
        why = "cannot create its directory";
        return false;
    }
    std::string temp = file.string() + ".tmp-XXXXXX";
    // mkstemp replaces the six X's in temp itself and creates the file exclusively, so temp then
    // names the file to rename or unlink.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    // write may write fewer bytes than asked, so the loop continues from `done`, and a write
    // interrupted by a signal is retried.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so the target's name never points at a file whose
    // bytes are not yet on the disk.
    if (ok && fsync(fd) != 0)
        ok = false;
    // At this point errno still holds the error of the write or fsync that failed.
    if (!ok)
        why = std::strerror(errno);
    // A close error is reported only when nothing failed earlier, so `why` keeps the first reason.
    if (close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok && std::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dir = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    // If the directory cannot be opened or flushed, that is ignored and the write still counts as
    // done.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // The function-local static is built once, on the first call, and is never deleted, so the
    // reference stays usable until the process ends.
    static UserDefaults* defaults = new UserDefaults(paths::configDirectory() / "defaults.plist");
    return *defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    // load runs before any other thread can see the object, so it touches the members without
    // taking the lock.
    load();
}

void UserDefaults::load() {
    std::string text;
    std::string why;
    bool missing = false;
    if (!readSmallFile(file_, kMaxFileSize, text, why, &missing)) {
        // A missing file leaves both persistent_ and neverWritten_ empty, so the first set creates
        // the file.
        if (missing)
            return;
        logf("user defaults %s are not read (%s); they are kept for this run only", file_.c_str(),
             why.c_str());
        // Never written over: it may be something else of the user's.
        neverWritten_ = "the file " + file_.string() + " is neither read nor written (" + why + ")";
        return;
    }
    std::optional<PlistValue> root = readPropertyList(text, &why);
    // Only a dictionary at the top level is accepted; an array at the root parses, but it takes
    // the damaged path with its reason replaced.
    if (root && root->as<PlistDictionary>()) {
        persistent_ = std::move(*root->as<PlistDictionary>());
        return;
    }
    if (root)
        why = "its top level is not a dictionary";
    // Keep the damaged file for a person to look at; start again with an empty domain.
    std::error_code ec;
    const auto aside = paths::moveAside(file_, "damaged", ec);
    if (!aside) {
        logf("user defaults %s are damaged (%s) and could not be set aside (%s); not writing them",
             file_.c_str(), why.c_str(), ec.message().c_str());
        // Never overwrite what could not be moved away.
        neverWritten_ = "the file " + file_.string() + " is damaged (" + why +
                        ") and could not be set aside (" + ec.message() + "), so it is not written";
        return;
    }
    // setAside_ is set only when the move worked; neverWritten_ stays empty, so the next set
    // writes a fresh file under the original name.
    setAside_ = SetAside{*aside, why};
    logf("user defaults %s are damaged (%s); set aside as %s", file_.c_str(), why.c_str(),
         aside->c_str());
}

void UserDefaults::registerDefaults(const PlistDictionary& fallbacks) {
    std::lock_guard lock(mutex_);
    // A later registration overwrites the same keys and keeps the others: {a:1, b:2} and then
    // {b:3} gives a=1, b=3.
    for (const auto& [k, v] : fallbacks)
        registration_[k] = v;
}

// The caller must hold mutex_. A stored value hides the fallback until removeObject erases it.
std::optional<PlistValue> UserDefaults::lookupLocked(std::string_view key) const {
    if (auto it = persistent_.find(key); it != persistent_.end())
        return it->second;
    if (auto it = registration_.find(key); it != registration_.end())
        return it->second;
    return std::nullopt;
}

std::optional<PlistValue> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return lookupLocked(key);
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
    auto v = object(key);
    if (!v)
        return std::nullopt;
    // A key that is present but holds another kind, such as a dictionary, also gives nullopt
    // through toString.
    return toString(*v);
}

bool UserDefaults::boolValue(std::string_view key) const {
    auto v = object(key);
    return v && toBool(*v);
}

std::int64_t UserDefaults::integerValue(std::string_view key) const {
    auto v = object(key);
    // A missing key and a stored "0" both give 0; object() tells them apart.
    return v ? toInteger(*v) : 0;
}

bool UserDefaults::setObject(std::string_view key, PlistValue value) {
    bool written;
    {
        std::lock_guard lock(mutex_);
        // The value is stored before the write is tried, so it stays in memory even when the file
        // cannot be written.
        persistent_[std::string(key)] = std::move(value);
        written = writeLocked();
    }
    // This runs after the lock is released, because the handler must be called outside it.
    tellFirstFailure();
    return written;
}

bool UserDefaults::removeObject(std::string_view key) {
    bool written;
    {
        std::lock_guard lock(mutex_);
        auto it = persistent_.find(key);
        // Removing an absent key returns true without writing or recording any failure.
        if (it == persistent_.end())
            return true;
        persistent_.erase(it);
        written = writeLocked();
    }
    tellFirstFailure();
    return written;
}

bool UserDefaults::writeLocked() {
    // When neverWritten_ is set, no write is tried and that reason becomes the failure.
    std::string why = neverWritten_;
    if (why.empty()) {
        std::string error;
        if (writeAtomically(file_, writePropertyList(PlistValue(persistent_)), error))
            return true;
        logf("cannot write the user defaults %s: %s", file_.c_str(), error.c_str());
        why = "the file " + file_.string() + " cannot be written (" + error + ")";
    }
    // Only the first reason is kept; later failures, whatever their cause, are only logged.
    if (firstFailure_.empty())
        firstFailure_ = std::move(why);
    return false;
}

void UserDefaults::tellFirstFailure() {
    WriteFailureHandler handler;
    std::string why;
    {
        std::lock_guard lock(mutex_);
        // failureTold_ is set under the lock, so threads that race here call the handler at most
        // once in the object's life, even if the handler is later replaced.
        if (!onWriteFailure_ || failureTold_ || firstFailure_.empty())
            return;
        failureTold_ = true;
        // The handler and the reason are copied so they can be used after unlocking, even if
        // setWriteFailureHandler replaces the handler meanwhile.
        handler = onWriteFailure_;
        why = firstFailure_;
    }
    handler(why);
}

void UserDefaults::setWriteFailureHandler(WriteFailureHandler handler) {
    {
        std::lock_guard lock(mutex_);
        onWriteFailure_ = std::move(handler);
    }
    // This delivers a failure that happened before the handler was set.
    tellFirstFailure();
}

bool UserDefaults::toBool(const PlistValue& value) {
    if (const auto* b = value.as<bool>())
        return *b;
    if (const auto* i = value.as<std::int64_t>())
        return *i != 0;
    if (const auto* d = value.as<double>())
        return *d != 0;
    if (const auto* s = value.as<std::string>()) {
        // Traces: " -0012" skips the space, the sign and the zeros and stops at '1', giving true;
        // "000" reaches the end, giving false; "no" and "0x1" stop at 'n' or 'x', giving false.
        size_t i = 0;
        while (i < s->size() && isSpace((*s)[i]))
            ++i;
        if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-'))
            ++i;
        while (i < s->size() && (*s)[i] == '0')
            ++i;
        if (i == s->size())
            return false;
        const char c = (*s)[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::int64_t UserDefaults::toInteger(const PlistValue& value) {
    if (const auto* i = value.as<std::int64_t>())
        return *i;
    if (const auto* b = value.as<bool>())
        return *b ? 1 : 0;
    if (const auto* d = value.as<double>()) {
        if (std::isnan(*d))
            return 0;
        // The bounds lie just inside the int64 range, so the cast never sees a value out of range:
        // 1e19 gives INT64_MAX, and -3.7 truncates to -3.
        if (*d >= 9.2e18)
            return INT64_MAX;
        if (*d <= -9.2e18)
            return INT64_MIN;
        return static_cast<std::int64_t>(*d);
    }
    if (const auto* s = value.as<std::string>()) {
        size_t i = 0;
        while (i < s->size() && isSpace((*s)[i]))
            ++i;
        bool negative = false;
        if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-'))
            negative = (*s)[i++] == '-';
        std::int64_t n = 0;
        // Reading stops at the first non-digit (" 42abc" gives 42, "abc" gives 0). The test
        // rejects exactly the n for which n × 10 + digit would exceed INT64_MAX, so
        // "99999999999999999999" clamps to INT64_MAX, or to INT64_MIN with a '-' sign.
        for (; i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9'; ++i) {
            const int digit = (*s)[i] - '0';
            if (n > (INT64_MAX - digit) / 10)
                return negative ? INT64_MIN : INT64_MAX;
            n = n * 10 + digit;
        }
        // n never exceeds INT64_MAX, so negating it cannot overflow.
        return negative ? -n : n;
    }
    return 0;
}

std::optional<std::string> UserDefaults::toString(const PlistValue& value) {
    if (const auto* s = value.as<std::string>())
        return *s;
    if (const auto* i = value.as<std::int64_t>())
        return formatCLocale("%lld", static_cast<long long>(*i));
    if (const auto* b = value.as<bool>())
        return std::string(*b ? "1" : "0");
    // %.15g keeps at most 15 significant digits: 1.5 gives "1.5" and 1e20 gives "1e+20". Booleans
    // become "1" and "0", not words.
    if (const auto* d = value.as<double>())
        return formatCLocale("%.15g", *d);
    return std::nullopt;
}

}  // namespace base
