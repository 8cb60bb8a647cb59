#include "platform/base/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/base/clock.h"
#include "platform/base/locale.h"

namespace {

using base::Date;

// Runs the test body in a time zone, restoring the previous one afterwards.
class TimeZone {
  public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

// Seconds since 1970 of a UTC calendar time.
double utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<double>(timegm(&tm));
}

TEST(Date, ReferenceDateAndEpoch) {
    EXPECT_EQ(Date().timeIntervalSince1970(), 978307200.0);
    EXPECT_EQ(Date::since1970(utc(2001, 1, 1)).timeIntervalSinceReferenceDate(), 0.0);
    EXPECT_EQ(Date::sinceReferenceDate(1.5).timeIntervalSince1970(), 978307201.5);
    EXPECT_LT(Date::sinceReferenceDate(1), Date::sinceReferenceDate(2));
    base::ManualClock clock(utc(2026, 12, 15, 8, 30));
    EXPECT_EQ(Date::now().timeIntervalSince1970(), utc(2026, 12, 15, 8, 30));
    EXPECT_EQ(Date::now().description(), "2026-12-15 08:30:00 +0000");
}

TEST(Date, Iso8601RoundTripAndRejects) {
    const Date d = Date::since1970(utc(2026, 2, 28, 23, 59, 58));
    EXPECT_EQ(d.iso8601(), "2026-02-28T23:59:58Z");
    EXPECT_EQ(Date::parseIso8601("2026-02-28T23:59:58Z"), d);
    for (const char* bad : {"2026-02-30T00:00:00Z", "2026-13-01T00:00:00Z", "2026-02-28 23:59:58Z",
                            "2026-02-28T23:59:58", "2026-02-28T24:00:00Z", "x"}) {
        EXPECT_EQ(Date::parseIso8601(bad), std::nullopt) << bad;
    }
}

// São Paulo began daylight saving time on 2018-11-04 at 00:00, going straight to 01:00: that
// local day has no midnight and is 23 hours long.
TEST(Calendar, StartOfDayInAZoneWithASkippedMidnight) {
    TimeZone tz("America/Sao_Paulo");
    struct Case {
        const char* name;
        double at;
        double startOfDay;
    };
    const Case cases[] = {
        // 2018-11-04 15:00 local (UTC-2) → the day starts at 01:00 local = 03:00 UTC.
        {"day without midnight", utc(2018, 11, 4, 17), utc(2018, 11, 4, 3)},
        {"first instant of that day", utc(2018, 11, 4, 3), utc(2018, 11, 4, 3)},
        {"last second of the day before", utc(2018, 11, 4, 2, 59, 59), utc(2018, 11, 3, 3)},
        {"ordinary day (UTC-3)", utc(2018, 11, 2, 12), utc(2018, 11, 2, 3)},
        {"day after the change (UTC-2)", utc(2018, 11, 5, 12), utc(2018, 11, 5, 2)},
        // 2019-02-16 is 25 hours long: at its 24:00 (02:00 UTC) the clocks went back to 23:00.
        {"25-hour day", utc(2019, 2, 16, 12), utc(2019, 2, 16, 2)},
        {"day after the 25-hour day", utc(2019, 2, 17, 12), utc(2019, 2, 17, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::startOfDay(Date::since1970(c.at)).timeIntervalSince1970(), c.startOfDay);
    }
}

TEST(Calendar, NextDayIsTheNextLocalDate) {
    TimeZone tz("America/Sao_Paulo");
    // Day lines the way the graph walks them: start of day, add a day, start of day again.
    Date d = base::startOfDay(Date::since1970(utc(2018, 11, 2, 12)));
    std::vector<double> lines;
    for (int i = 0; i < 4; ++i) {
        lines.push_back(d.timeIntervalSince1970());
        d = base::startOfDay(base::addingDays(d, 1));
    }
    EXPECT_EQ(lines, (std::vector<double>{utc(2018, 11, 2, 3), utc(2018, 11, 3, 3),
                                          utc(2018, 11, 4, 3), utc(2018, 11, 5, 2)}));
    // Adding a day keeps the local time of day across the change: noon to noon is 23 hours.
    const Date noon = Date::since1970(utc(2018, 11, 3, 15));  // 12:00 UTC-3
    EXPECT_EQ(base::addingDays(noon, 1).timeIntervalSince1970(), utc(2018, 11, 4, 14));
    EXPECT_EQ(base::addingDays(noon, -1).timeIntervalSince1970(), utc(2018, 11, 2, 15));
    // 00:30 on the day before the change lands after the gap on the day itself (01:00 or later).
    const Date halfPastMidnight = Date::since1970(utc(2018, 11, 3, 3, 30));
    const Date next = base::addingDays(halfPastMidnight, 1);
    EXPECT_EQ(base::startOfDay(next).timeIntervalSince1970(), utc(2018, 11, 4, 3));
    EXPECT_GE(next.timeIntervalSince1970(), utc(2018, 11, 4, 3));
}

// Sets an environment variable for the scope, restoring it after.
class Env {
  public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value, 1);
    }
    ~Env() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DateFormat, StylesFollowTheUsersLocaleAndTimeZone) {
    using base::DateStyle;
    const Date d = Date::since1970(utc(2026, 12, 15, 7, 5, 9));  // a Tuesday, 08:05:09 in Berlin
    struct Case {
        const char* locale;
        const char* zone;
        DateStyle date, time;
        const char* expected;
    };
    // ICU writes a narrow no-break space (U+202F) before "AM" and "PM".
    const Case cases[] = {
        {"en_US.UTF-8", "Europe/Berlin", DateStyle::Medium, DateStyle::None, "Dec 15, 2026"},
        {"en_US.UTF-8", "Europe/Berlin", DateStyle::None, DateStyle::Short, "8:05\u202fAM"},
        {"en_US.UTF-8", "Europe/Berlin", DateStyle::Medium, DateStyle::Short,
         "Dec 15, 2026, 8:05\u202fAM"},
        {"en_US.UTF-8", "Europe/Berlin", DateStyle::Full, DateStyle::Short,
         "Tuesday, December 15, 2026 at 8:05\u202fAM"},
        {"en_US.UTF-8", "Europe/Berlin", DateStyle::Short, DateStyle::None, "12/15/26"},
        {"C", "Europe/Berlin", DateStyle::Medium, DateStyle::None, "Dec 15, 2026"},
        {"de_DE.UTF-8", "Europe/Berlin", DateStyle::Medium, DateStyle::Short, "15.12.2026, 08:05"},
        {"de_DE.UTF-8", "Europe/Berlin", DateStyle::Full, DateStyle::None,
         "Dienstag, 15. Dezember 2026"},
        {"fr_FR.UTF-8", "Europe/Berlin", DateStyle::Medium, DateStyle::None, "15 d\u00e9c. 2026"},
        // The zone moves the day: 08:05 in Berlin is the evening before in Honolulu.
        {"en_US.UTF-8", "Pacific/Honolulu", DateStyle::Full, DateStyle::Short,
         "Monday, December 14, 2026 at 9:05\u202fPM"},
        {"en_US.UTF-8", "Europe/Berlin", DateStyle::None, DateStyle::None, ""},
    };
    for (const Case& c : cases) {
        Env locale("LC_ALL", c.locale);  // wins over LC_TIME and LANG
        TimeZone tz(c.zone);
        EXPECT_EQ(base::formatDate(d, c.date, c.time), c.expected) << c.locale << " " << c.zone;
    }
}

TEST(DateFormat, UserLocaleComesFromTheEnvironment) {
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", "", "en_US"},
        {"", "", "de_DE.UTF-8", "de_DE"},
        {"", "fr_CA.UTF-8", "de_DE.UTF-8", "fr_CA"},
        {"sv_SE@euro", "fr_CA.UTF-8", "de_DE.UTF-8", "sv_SE"},
        {"POSIX", "", "", "en_US"},
        {"../../etc", "", "", "en_US"},
    };
    for (const Case& c : cases) {
        Env all("LC_ALL", c.lcAll), time("LC_TIME", c.lcTime), lang("LANG", c.lang);
        EXPECT_EQ(base::userLocale(base::LocaleCategory::Time), c.expected) << c.lcAll;
    }
}

}  // namespace
