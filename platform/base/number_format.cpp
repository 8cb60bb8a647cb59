/*
 * Formats and parses numbers without regard to the current locale. Formatting switches the calling
 * thread to the C locale for the call's duration, and parsing uses from_chars, which never reads a
 * locale.
 */
#include "platform/base/number_format.h"

#include <locale.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace base {
namespace {

// The C locale for this thread while it lives; the thread's own locale afterwards.
class CLocaleScope {
  public:
    CLocaleScope() {
        // Created once on first use and shared by all threads; uselocale changes only the calling
        // thread, and the destructor puts back whatever that thread had.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        previous_ = uselocale(c);
    }
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t previous_;
};

}  // namespace

std::string formatCLocale(const char* format, ...) {
    CLocaleScope scope;
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // vsnprintf consumes args, so a copy is kept for a second pass when the result does not fit.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    // A 300-character result returns n = 300, too long for 256 bytes with the terminator, so it is
    // formatted again into 301 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        out.assign(big.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // from_chars does not take a leading '+'; printf never writes one for our formats, but a
    // hand-edited file may.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-')
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range value sets result_out_of_range, and trailing text such as "12abc" leaves end
    // short of the text's end, so both are refused.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace base
