// Numbers written for files and URLs, and read back from them, always in the C locale
// ("0.250000", never "0,250000"), whatever locale the user or a library has set.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// printf-style formatting in the C locale. The format is the program's own text.
std::string formatCLocale(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The whole text must be a number (no leading or trailing space); nullopt otherwise.
// Doubles accept the forms printf writes ("1.5", "-2e-3", "inf", "nan").
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace base
