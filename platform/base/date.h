// A point in time: seconds (with fraction) since the reference date 2001-01-01 00:00:00 UTC,
// the platform's own measure; conversions to and from the Unix epoch; the user's calendar
// (start of a local day, adding local days) and the date and time styles shown on screen.
// Local time is the user's time zone (TZ, else /etc/localtime).
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Date {
  public:
    // Seconds from 1970-01-01 to 2001-01-01, both UTC.
    static constexpr double kReferenceSince1970 = 978307200.0;

    // The reference date itself.
    constexpr Date() = default;

    // The wall clock now.
    static Date now();
    static constexpr Date sinceReferenceDate(double seconds) { return Date(seconds); }
    static constexpr Date since1970(double seconds) { return Date(seconds - kReferenceSince1970); }

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + kReferenceSince1970; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }

    constexpr auto operator<=>(const Date&) const = default;

    // The platform's description for the log: "2026-12-15 08:27:00 +0000" (UTC).
    std::string description() const;

    // ISO 8601 in UTC with whole seconds, as property lists store dates:
    // "2026-12-15T08:27:00Z". parseIso8601 takes that form; nullopt for anything else.
    std::string iso8601() const;
    static std::optional<Date> parseIso8601(std::string_view text);

  private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

// The user's calendar, in the local time zone.
// The first instant of the local date that contains the date. Where a daylight-saving change
// skips midnight, that is the first instant that exists (01:00 on that day), never a moment of
// the day before.
Date startOfDay(Date date);
// The same local time of day on the local date `days` later (earlier when negative); where that
// time does not exist on the new date, the first time after the gap.
Date addingDays(Date date, int days);

// Date and time styles of the user interface.
enum class DateStyle { None, Short, Medium, Full };
// The date written in the user's locale (base::userLocale, LocaleCategory::Time) and time zone
// by ICU's formatter for the styles, joined as the locale joins a date and a time. In en_US:
// short date "12/15/26", medium "Dec 15, 2026", full "Tuesday, December 15, 2026", short time
// "8:27 AM" (with U+202F before "AM"), medium and short "Dec 15, 2026, 8:27 AM". Both None
// gives "".
std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle);

}  // namespace base
