// The score graph's arithmetic: fraction rectangles, the world/plot map, pan and zoom steps,
// and the day lines across daylight-saving changes.
#include "service/screens/QADataGraphGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/base/date.h"
#include "tests/service/screens/scoped_time_zone.h"

namespace service {
namespace {

using overview_testing::ScopedTimeZone;

// Seconds since 2001-01-01 UTC of a UTC date and hour.
double utc(int year, int month, int day, int hour = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:00:00Z", year, month, day, hour);
    return base::Date::parseIso8601(text).value().timeIntervalSinceReferenceDate();
}

TEST(GraphGeometry, FractionRectanglesRoundEachEdgeToWholePoints) {
    struct Case {
        const char* name;
        gfx::Rect base;
        gfx::Rect plot;  // with the graph's fractions (0.10, 0.06, 0.89, 0.82)
    };
    const Case cases[] = {
        {"landscape overview", {0, 0, 1024, 608}, {102, 36, 809, 462}},
        {"portrait overview", {0, 0, 768, 864}, {77, 52, 607, 657}},
        {"a round size", {0, 0, 1000, 700}, {100, 42, 790, 532}},
        {"an offset base", {10, 20, 200, 100}, {30, 26, 158, 76}},
        {"nothing", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphPlotRect(c.base), c.plot) << c.name;

    // Halves round up, also below zero.
    EXPECT_EQ(whole(2.5f), 3);
    EXPECT_EQ(whole(-2.5f), -2);
    EXPECT_EQ(whole(2.49f), 2);
    // The date labels' strip above a plot of (100, 42, 790, 532).
    EXPECT_EQ(fractionRect({100, 0, 790, 42}, 0.01f, 0, 0.99f, 0.75f),
              (gfx::Rect{108, 0, 774, 32}));
}

TEST(GraphGeometry, WorldAndPlotMapOntoEachOther) {
    const gfx::Rect plot{100, 42, 790, 532};
    const float start = 788832000;  // 2025-12-31 00:00 UTC, a whole multiple of the float step
    const gfx::Rect world{start, 10, 172800, -10};
    struct Case {
        gfx::Point world;
        gfx::Point plot;
    };
    const Case cases[] = {
        {{start, 10}, {100, 42}},                  // top left: the range's start, score 10
        {{start + 172800, 0}, {890, 574}},         // bottom right: its end, score 0
        {{start + 86400, 5}, {495, 308}},          // the middle
        {{start + 17280, 7.5f}, {179, 175}},       // a fifth of a day in, score 7.5
        {{start - 86400, -0.5f}, {-295, 600.6f}},  // outside the range: outside the plot
    };
    for (const Case& c : cases) {
        const gfx::Point p = plotFromWorld(plot, world, c.world);
        EXPECT_NEAR(p.x, c.plot.x, 1e-3) << c.world.x;
        EXPECT_NEAR(p.y, c.plot.y, 1e-3) << c.world.y;
        const gfx::Point back = worldFromPlot(plot, world, c.plot);
        EXPECT_NEAR(back.x, c.world.x, 64) << c.plot.x;  // times are quantised to 64 s here
        EXPECT_NEAR(back.y, c.world.y, 1e-4) << c.plot.y;
    }
}

TEST(GraphGeometry, PanningRightShowsEarlierTimes) {
    const gfx::Rect plot{100, 42, 790, 532};
    const gfx::Rect world{788832000, 10, 172800, -10};
    struct Case {
        const char* name;
        float fromX, toX;
        double shift;  // seconds the start moves
    };
    const Case cases[] = {
        {"right by 79 points: 4.8 hours earlier", 300, 379, -17280},
        {"left by 79 points: later", 379, 300, 17280},
        {"vertical only: nothing", 300, 300, 0},
    };
    for (const Case& c : cases) {
        const float start = pannedStart(plot, world, {c.fromX, 100}, {c.toX, 300});
        EXPECT_NEAR(start - world.x(), c.shift, 64) << c.name;
    }
}

TEST(GraphGeometry, ZoomStepsKeepTheMiddleAndStayWithinTheLimits) {
    const float day = 86400;
    const float start = 788832000;
    const float plotWidth = 790;  // fingers closer than 39.5 points change nothing
    struct Case {
        const char* name;
        float span, reference, distance;
        double newSpan;
        float newReference;
    };
    const Case cases[] = {
        {"spreading zooms in", 2 * day, 400, 500, 2 * day * 0.8, 500},
        {"pinching zooms out", 2 * day, 500, 400, 2 * day * 1.25, 400},
        {"the distance's sign does not matter", 2 * day, 500, -400, 2 * day * 1.25, 400},
        {"the distance is truncated to whole points", 2 * day, 400, 500.9f, 2 * day * 0.8, 500},
        {"not below two hours", 3 * 3600, 100, 800, kMinimumSpan, 800},
        {"not beyond 364 days", 300 * day, 800, 100, kMaximumSpan, 100},
        {"exactly at the upper limit", 182 * day, 200, 100, kMaximumSpan, 100},
        {"fingers too close: unchanged", 2 * day, 400, 39, 2 * day, 400},
        {"from fingers too close: only a new reference", 2 * day, 20, 400, 2 * day, 400},
        {"from one vertical: only a new reference", 2 * day, 0, 400, 2 * day, 400},
        {"both too close: unchanged", 2 * day, 0, 3, 2 * day, 0},
    };
    for (const Case& c : cases) {
        const ZoomStep step = zoomStep(start, c.span, c.reference, c.distance, plotWidth);
        EXPECT_NEAR(step.span, c.newSpan, 1) << c.name;
        EXPECT_EQ(step.reference, c.newReference) << c.name;
        // The middle stays where it was, to the float step of the times (64 s).
        EXPECT_NEAR(static_cast<double>(step.start) + step.span / 2.0,
                    static_cast<double>(start) + c.span / 2.0, 64)
            << c.name;
    }
}

TEST(GraphGeometry, DayLinesStartEveryLocalDay) {
    struct Case {
        const char* name;
        const char* zone;
        double start, end;
        std::vector<double> lines;
    };
    const Case cases[] = {
        {"UTC, two days from midnight",
         "UTC",
         utc(2025, 12, 31),
         utc(2026, 1, 2),
         {utc(2025, 12, 31), utc(2026, 1, 1)}},
        {"UTC, the first line lies before the range",
         "UTC",
         utc(2025, 12, 31, 15),
         utc(2026, 1, 1, 1),
         {utc(2025, 12, 31), utc(2026, 1, 1)}},
        {"Berlin in spring: a 23-hour day",
         "Europe/Berlin",
         utc(2026, 3, 28, 11),
         utc(2026, 3, 30, 23),
         {utc(2026, 3, 27, 23), utc(2026, 3, 28, 23), utc(2026, 3, 29, 22), utc(2026, 3, 30, 22)}},
        {"Berlin in autumn: a 25-hour day",
         "Europe/Berlin",
         utc(2026, 10, 24, 11),
         utc(2026, 10, 26, 12),
         {utc(2026, 10, 23, 22), utc(2026, 10, 24, 22), utc(2026, 10, 25, 23)}},
        {"New York in spring",
         "America/New_York",
         utc(2026, 3, 8, 12),
         utc(2026, 3, 9, 12),
         {utc(2026, 3, 8, 5), utc(2026, 3, 9, 4)}},
        {"an empty range", "UTC", utc(2026, 1, 1), utc(2026, 1, 1), {}},
        // The same range in two zones that share a midnight but not the next one.
        {"UTC as London begins summer time",
         "UTC",
         utc(2026, 3, 29),
         utc(2026, 3, 31),
         {utc(2026, 3, 29), utc(2026, 3, 30)}},
        {"London as it begins summer time",
         "Europe/London",
         utc(2026, 3, 29),
         utc(2026, 3, 31),
         {utc(2026, 3, 29), utc(2026, 3, 29, 23), utc(2026, 3, 30, 23)}},
    };
    // A new graph's DayLines works every day out; one graph's remembers days from draw to
    // draw, across the zones in turn.
    DayLines remembered;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            ScopedTimeZone zone(c.zone);
            EXPECT_EQ(DayLines().times(c.start, c.end), c.lines) << c.name;
            EXPECT_EQ(remembered.times(c.start, c.end), c.lines) << c.name << " " << pass;
        }
    }
    // A whole year of lines: one a day.
    ScopedTimeZone zone("Europe/Berlin");
    const auto year = DayLines().times(utc(2026, 1, 1, 12), utc(2026, 1, 1, 12) + kMaximumSpan);
    EXPECT_EQ(year.size(), 365u);
    for (std::size_t i = 1; i < year.size(); ++i) {
        const double hours = (year[i] - year[i - 1]) / 3600;
        EXPECT_TRUE(hours == 23 || hours == 24 || hours == 25) << i;
    }
}

}  // namespace
}  // namespace service
