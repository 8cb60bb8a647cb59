/*
 * Writes each line, first cut to kMaximumLogLine bytes by fitted, to stderr unless quiet, to
 * syslog and to every live LogCapture, all under one registry mutex. logf, debugLogf and tracef
 * format through logv and then call log. The debug and trace switches start from TAVRIX_LOG and
 * can be changed later, while quiet is read only once. Captures add themselves to the shared list
 * when constructed and remove themselves when destroyed.
 */
#include "platform/base/log.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace base {
namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> c;
    return c;
}

// True when TAVRIX_LOG, a list of words joined by commas, holds the word.
bool logOption(std::string_view word) {
    const char* v = std::getenv("TAVRIX_LOG");
    std::string_view rest = v ? v : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // Words match whole: "quiet,debug" holds "debug", but "debugger" does not.
        if (rest.substr(0, comma) == word)
            return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

// TAVRIX_LOG=quiet keeps lines off stderr (they still reach syslog and captures).
bool quiet() {
    // Read on first use and kept, so changing TAVRIX_LOG afterwards does not affect it.
    static const bool q = logOption("quiet");
    return q;
}

std::atomic<bool>& debugSwitch() {
    static std::atomic<bool> on{logOption("debug")};
    return on;
}

std::atomic<bool>& tracing() {
    static std::atomic<bool> on{logOption("trace")};
    return on;
}

// The line as written: whole when it fits, else cut (at the start of a character, never inside
// one) and closed with how many bytes were left out.
std::string_view fitted(std::string_view line, std::string& storage) {
    if (line.size() <= kMaximumLogLine) {
        return line;
    }
    // The mark's length depends on the number in it: room for the longest number there is.
    constexpr std::size_t kMarkRoom = sizeof(" [... 18446744073709551615 more bytes]");
    // kMarkRoom is 39 (38 characters plus the terminator), so keep starts at 16345.
    std::size_t keep = kMaximumLogLine - kMarkRoom;
    // Bytes of the form 10xxxxxx continue a UTF-8 character; backing off over them makes the cut
    // fall on a character's first byte.
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    char mark[kMarkRoom];
    // A 20000-byte ASCII line keeps 16345 bytes and ends with " [... 3655 more bytes]", which
    // stays under the limit.
    std::snprintf(mark, sizeof mark, " [... %zu more bytes]", line.size() - keep);
    storage.assign(line.substr(0, keep));
    storage += mark;
    return storage;
}

}  // namespace

void log(std::string_view whole) {
    std::string storage;
    const std::string_view line = fitted(whole, storage);
    // Holding the lock through every write keeps lines from different threads whole and in the
    // same order on all outputs, and stops a capture from leaving while it is being written to.
    std::lock_guard lock(registryMutex());
    static const bool opened = [] {
        openlog("tavrix", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    if (!quiet()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    for (LogCapture* c : captures())
        c->add(line);
}

namespace {
void logv(const char* format, va_list args) {
    char buffer[2048];
    va_list again;
    // vsnprintf consumes the argument list, so a copy is kept for the second pass, which runs when
    // the text does not fit the buffer.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        va_end(again);
        log(std::string("(a log line that could not be formatted: ") + format + ")");
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        va_end(again);
        log(std::string_view(buffer, static_cast<std::size_t>(length)));
        return;
    }
    // length excludes the terminator, so one extra byte is allocated for vsnprintf to write it,
    // and that byte is removed afterwards.
    std::string whole(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    whole.pop_back();
    log(whole);
}
}  // namespace

void logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(format, args);
    va_end(args);
}

bool debugLogging() {
    return debugSwitch().load(std::memory_order_relaxed);
}

void setDebugLogging(bool on) {
    debugSwitch().store(on, std::memory_order_relaxed);
}

void debugLogf(const char* format, ...) {
    if (!debugLogging())
        return;
    va_list args;
    va_start(args, format);
    logv(format, args);
    va_end(args);
}

void tracef(const char* format, ...) {
    if (!traceEnabled())
        return;
    va_list args;
    va_start(args, format);
    logv(format, args);
    va_end(args);
}

bool traceEnabled() {
    return tracing().load(std::memory_order_relaxed);
}

void setTraceEnabled(bool enabled) {
    tracing().store(enabled, std::memory_order_relaxed);
}

LogCapture::LogCapture() {
    std::lock_guard lock(registryMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(registryMutex());
    auto& c = captures();
    // Taking the registry lock waits for any log call in progress, so no line is added to this
    // capture after it is gone.
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

void LogCapture::add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace base
