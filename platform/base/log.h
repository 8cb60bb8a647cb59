// The system log: plain diagnostic lines to standard error and syslog. Safe from any thread.
// Tests capture the lines with a LogCapture instead of reading stderr.
//
// Two levels below the plain lines are off by default: debug lines (TAVRIX_LOG=debug, or
// setDebugLogging) and trace lines, the state changes of the state machines, "[old] -> [new]"
// (TAVRIX_LOG=trace, or setTraceEnabled). TAVRIX_LOG takes words joined by commas
// ("quiet,debug,trace").
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The longest line the log writes, in bytes: room for any URL the program opens (a callback of
// 4,096 characters with a sealed LUT after it) and its words. A longer line is cut at a
// character's end and closed with "[... N more bytes]", so a cut never goes unseen.
inline constexpr std::size_t kMaximumLogLine = 16384;

// Writes one line (without a trailing newline; one is added) to the log.
void log(std::string_view line);

// printf-style formatting into one line, however long (then written as log() writes it). The
// format is always the program's own text: outside text goes in as an argument ("%s"), never
// as the format.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug lines, off by default: on when the environment variable TAVRIX_LOG holds the word
// "debug" (words joined by commas: "quiet,debug"), or after setDebugLogging(true). A caller
// that must format much for a debug line tests debugLogging() first.
bool debugLogging();
void setDebugLogging(bool on);
// As logf, while debug logging is on; nothing otherwise.
void debugLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A trace line, formatted as logf does, logged only while tracing is on (TAVRIX_LOG holds the
// word "trace", or after setTraceEnabled(true)).
void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool traceEnabled();
void setTraceEnabled(bool enabled);

// While one exists, every logged line is also kept in it, in order.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some captured line contains the text.
    bool contains(std::string_view text) const;
    void clear();

  private:
    friend void log(std::string_view line);
    void add(std::string_view line);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace base
