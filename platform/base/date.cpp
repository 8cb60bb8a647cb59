#include "platform/base/date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/base/clock.h"
#include "platform/base/locale.h"
#include "platform/base/number_format.h"

namespace base {
namespace {

std::time_t toTimeT(Date date) {
    return static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
}

std::tm localTime(std::time_t t) {
    tzset();  // follow a TZ changed since the last call
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Local calendar dates compare as (year, month, day).
long dateKey(const std::tm& tm) {
    return (static_cast<long>(tm.tm_year) * 13 + tm.tm_mon) * 32 + tm.tm_mday;
}

std::time_t localNoon(const std::tm& day, int dayOffset) {
    std::tm tm{};
    tm.tm_year = day.tm_year;
    tm.tm_mon = day.tm_mon;
    tm.tm_mday = day.tm_mday + dayOffset;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace

Date Date::now() {
    return since1970(Clock::wallNow());
}

std::string Date::description() const {
    const std::time_t t = toTimeT(*this);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return formatCLocale("%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1,
                         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string Date::iso8601() const {
    const std::time_t t = toTimeT(*this);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return formatCLocale("%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<Date> Date::parseIso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ, exactly.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    auto field = [&](size_t at, size_t n) -> int {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    if (tm.tm_mday != day && second != 60)
        return std::nullopt;  // 31 of a 30-day month
    return Date::since1970(static_cast<double>(t));
}

Date startOfDay(Date date) {
    const std::time_t t = toTimeT(date);
    const std::tm day = localTime(t);
    const long key = dateKey(day);
    // The day begins between noon of the day before and noon of the day itself (noon always
    // exists); find the first whole second whose local date is this day.
    std::time_t before = localNoon(day, -1);
    std::time_t after = std::min(localNoon(day, 0), t);
    while (after - before > 1) {
        const std::time_t mid = before + (after - before) / 2;
        if (dateKey(localTime(mid)) >= key) {
            after = mid;
        } else {
            before = mid;
        }
    }
    return Date::since1970(static_cast<double>(after));
}

Date addingDays(Date date, int days) {
    const double since1970 = date.timeIntervalSince1970();
    const double whole = std::floor(since1970);
    std::tm tm = localTime(static_cast<std::time_t>(whole));
    const int hour = tm.tm_hour, minute = tm.tm_min, second = tm.tm_sec;
    tm.tm_mday += days;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // mktime may land a nonexistent time before the gap; the first time after it is wanted.
    std::tm check = localTime(t);
    if (check.tm_hour * 3600 + check.tm_min * 60 + check.tm_sec <
            hour * 3600 + minute * 60 + second &&
        dateKey(check) == dateKey(tm)) {
        // Walk forward to the end of the gap: the local clock shows at least the wanted time.
        std::time_t lo = t, hi = t + std::time_t{4 * 3600};
        while (hi - lo > 1) {
            const std::time_t mid = lo + (hi - lo) / 2;
            const std::tm m = localTime(mid);
            if (m.tm_hour * 3600 + m.tm_min * 60 + m.tm_sec >= hour * 3600 + minute * 60 + second ||
                dateKey(m) != dateKey(tm)) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        t = hi;
    }
    return Date::since1970(static_cast<double>(t) + (since1970 - whole));
}

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::None:
            return icu::DateFormat::kNone;
        case DateStyle::Short:
            return icu::DateFormat::kShort;
        case DateStyle::Medium:
            return icu::DateFormat::kMedium;
        case DateStyle::Full:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// ICU's formatters are costly to make and not thread-safe: one per thread, locale and pair of
// styles, kept for the thread's life.
icu::DateFormat* formatterFor(const std::string& locale, DateStyle dateStyle, DateStyle timeStyle) {
    thread_local std::map<std::tuple<std::string, DateStyle, DateStyle>,
                          std::unique_ptr<icu::DateFormat>>
        formatters;
    auto& slot = formatters[{locale, dateStyle, timeStyle}];
    if (!slot) {
        slot.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle),
                                                           icu::Locale(locale.c_str())));
    }
    return slot.get();
}

}  // namespace

std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle) {
    if (dateStyle == DateStyle::None && timeStyle == DateStyle::None) {
        return "";
    }
    icu::DateFormat* formatter =
        formatterFor(userLocale(LocaleCategory::Time), dateStyle, timeStyle);
    if (!formatter) {
        return date.description();  // ICU without its data: the log's form rather than nothing
    }
    // The zone is looked up at each call (TZ, else /etc/localtime), as the calendar does.
    formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace base
