// The score graph on the headless host: where its parts land to the pixel where their numbers
// are fixed, what it draws for no, one and several results, its one- and two-finger gestures
// from the window's touches, and its debug log lines.
#include "service/screens/QADataGraphView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/log.h"
#include "platform/gfx/font.h"
#include "platform/host/headless.h"
#include "platform/host/pinch.h"
#include "service/screens/QADataGraphGeometry.h"
#include "tests/service/screens/overview_fixture.h"

namespace service {
namespace {

using overview_testing::kDay;
using overview_testing::kNow;

// The graph at (0, 0, 1000, 700) in a blue screen, so the plot area is (100, 42, 790, 532):
// every number below is whole. The screen is below the 20-point status bar.
constexpr float kTop = 20;
constexpr gfx::Rect kPlot{100, 42, 790, 532};
constexpr gfx::Pixel kBlue{0, 0, 255, 255};
constexpr gfx::Pixel kRed{255, 0, 0, 255};
constexpr gfx::Pixel kWhite{255, 255, 255, 255};
constexpr gfx::Pixel kAxisGrey{191, 191, 191, 255};
// The Good band, grey (0.557, 0.553, 0.573) at alpha 0.1 over white.
constexpr gfx::Pixel kGoodBand{243, 243, 244, 255};

class GraphScreen : public ui::ViewController {
  public:
    explicit GraphScreen(NorvaneQAService* qa) : qa_(qa) {}
    void loadView() override {
        auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 1000, 700});
        root->setBackgroundColor(gfx::Color::rgb(0, 0, 1));
        graph = std::make_shared<QADataGraphView>(gfx::Rect{0, 0, 1000, 700}, qa_);
        graph->setAutoresizingMask(ui::FlexibleSize);
        root->addSubview(graph);
        setView(root);
    }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    std::shared_ptr<QADataGraphView> graph;

  private:
    NorvaneQAService* qa_;
};

class GraphTest : public ::testing::Test, protected overview_testing::ServiceFixture {
  protected:
    void SetUp() override { open(); }

    void open(float scale = 1) {
        screen_.reset();
        host_.reset();
        host_ = std::make_unique<host::Headless>(gfx::Size{1000, 720}, scale);
        screen_ = std::make_shared<GraphScreen>(&qa());
        host_->setRootViewController(screen_);
        host_->runPending();
    }

    QADataGraphView& graph() { return *screen_->graph; }
    // A pixel of the frame at a point of the graph (whole points; at scale 2 the pixel at the
    // point's top-left).
    gfx::Pixel at(float x, float y) {
        const gfx::Image& frame = host_->snapshot();
        return frame.pixel(static_cast<int>(x * frame.scale()),
                           static_cast<int>((y + kTop) * frame.scale()));
    }
    void redraw() {
        graph().setNeedsDisplay();
        host_->runPending();
    }
    // The graph's y of a score, and its x of a time, in the fixed plot.
    static float yOf(float score) { return kPlot.y() + (10 - score) * kPlot.height() / 10; }
    static float xOf(double time) {
        return kPlot.x() + static_cast<float>((time - (kNow - kDay)) * kPlot.width() / (2 * kDay));
    }
    // The dark ink (below grey 0.5) inside a rectangle of the graph: its bounding box.
    std::optional<gfx::Rect> inkIn(const gfx::Rect& area) {
        const gfx::Image& frame = host_->snapshot();
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
            for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
                const gfx::Pixel p = frame.pixel(x, y + static_cast<int>(kTop));
                if (p.r < 128 && p.g < 128 && p.b < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
        if (right < 0)
            return std::nullopt;
        return gfx::Rect(static_cast<float>(left), static_cast<float>(top),
                         static_cast<float>(right - left), static_cast<float>(bottom - top));
    }

    // Fingers in graph coordinates.
    void down(float x, float y, int finger) { host_->touchDown({x, y + kTop}, finger); }
    void move(float x, float y, int finger) { host_->touchMove({x, y + kTop}, finger); }
    void up(float x, float y, int finger) { host_->touchUp({x, y + kTop}, finger); }

    std::string snapshotPath(const std::string& name) {
        const char* folder = std::getenv("TAVRIX_SNAPSHOT_DIR");
        return (std::filesystem::path(folder ? folder : dir().string()) / name).string();
    }

    overview_testing::ScopedTimeZone utc_{"UTC"};
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<GraphScreen> screen_;
};

bool near(gfx::Pixel a, gfx::Pixel b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

TEST_F(GraphTest, ThePlotAreaTheAxesAndTheBandsLieWhereTheirFractionsSay) {
    EXPECT_EQ(graph().plotMap(), kPlot);
    EXPECT_FALSE(graph().isOpaque());
    const float midY = yOf(5);
    // Left: the vertical axis is two points wide just outside the plot; beyond it the screen.
    EXPECT_EQ(at(97, midY), kBlue);
    EXPECT_EQ(at(98, midY), kAxisGrey);
    EXPECT_EQ(at(99, midY), kAxisGrey);
    EXPECT_NE(at(100, midY), kBlue);
    // Right: the plot's last column, then the screen.
    EXPECT_NE(at(889, midY), kBlue);
    EXPECT_EQ(at(890, midY), kBlue);
    // Top: the row above the plot is the screen's (between the date labels).
    EXPECT_EQ(at(300, 41), kBlue);
    EXPECT_NE(at(300, 42), kBlue);
    // Bottom: the plot's last row, then the horizontal axis two points high, then the screen.
    EXPECT_NE(at(300, 573), kAxisGrey);
    EXPECT_EQ(at(300, 574), kAxisGrey);
    EXPECT_EQ(at(300, 575), kAxisGrey);
    EXPECT_EQ(at(300, 576), kBlue);
    // The axis starts two points left of the plot and ends at its right edge.
    EXPECT_EQ(at(98, 574), kAxisGrey);
    EXPECT_EQ(at(889, 574), kAxisGrey);
    EXPECT_EQ(at(890, 574), kBlue);

    // Each band's colour at alpha 0.1 over white, away from the shadowed edges.
    struct Band {
        const char* name;
        float score;
        gfx::Pixel colour;
    };
    const Band bands[] = {
        {"Poor", 1.5f, {255, 229, 229, 255}},
        {"Good", 5, kGoodBand},
        {"Excellent", 8.5f, {229, 255, 229, 255}},
    };
    for (const Band& b : bands)
        EXPECT_TRUE(near(at(300, yOf(b.score)), b.colour, 1)) << b.name;
    // The inner shadow darkens each of the plot's four edges.
    EXPECT_LT(at(101, midY).g, at(140, midY).g) << "left";
    EXPECT_LT(at(888, midY).g, at(850, midY).g) << "right";
    EXPECT_LT(at(300, 43).g, at(300, 80).g) << "top";
    EXPECT_LT(at(300, 572).g, at(300, 540).g) << "bottom";
}

TEST_F(GraphTest, TheRedLineStandsAtTheClocksMomentAndTheDayLinesAtMidnight) {
    // 2026-01-01 00:00 UTC is the middle of the range: its day line lies under the red line.
    const float midY = yOf(5);
    EXPECT_EQ(at(495, midY), kRed);
    EXPECT_NE(at(494, midY), kRed);
    EXPECT_NE(at(496, midY), kRed);
    // 4.8 hours later (79 points), the red line has moved and the day line shows.
    host_->clock().advance(17280);
    redraw();
    EXPECT_EQ(at(574, midY), kRed);
    const gfx::Pixel dayLine = at(495, midY);
    EXPECT_TRUE(near(dayLine, {179, 179, 255, 255})) << int(dayLine.r) << " " << int(dayLine.b);
    // The range's first day line lies on its left edge (under the inner shadow).
    EXPECT_GT(at(100, midY).b, at(100, midY).r + 30);
    EXPECT_LT(at(102, midY).b, at(102, midY).r + 10);
}

TEST_F(GraphTest, CalibrationsAreBlackLinesAndResultsDotsOverShadedSegments) {
    storeCalibration(kNow - 3 * 17280);  // 237 points left of the middle
    storeTest(kNow - 17280, 5);          // one result: a dot alone
    redraw();
    const float midY = yOf(5);
    EXPECT_EQ(at(xOf(kNow - 3 * 17280), 200), (gfx::Pixel{0, 0, 0, 255}));
    // The dot: white inside the circle of diameter 7 in the square whose top-left is
    // (px - 3, py - 2), so its centre is (px + 0.5, py + 1.5); a grey rim.
    const float px = xOf(kNow - 17280), py = midY;  // (416, 308)
    EXPECT_EQ(at(px, py + 1), kWhite);
    for (auto [dx, dy] : {std::pair{-4, 1}, {4, 1}, {0, -3}, {0, 5}}) {
        EXPECT_LT(at(px + dx, py + dy).g, 200) << dx << "," << dy;
    }
    // Beyond the rim the band shows again; one result gives no area and no segment.
    EXPECT_TRUE(near(at(px - 7, py + 1), kGoodBand));
    EXPECT_TRUE(near(at(px + 8, py + 1), kGoodBand));
    EXPECT_TRUE(near(at(px, yOf(2)), {255, 229, 229, 255}, 1));

    // A second result: a grey segment between the two and a shaded area under it.
    storeTest(kNow + 17280, 5);
    redraw();
    const gfx::Pixel segment = at(xOf(kNow + 17280) - 60, py);
    EXPECT_LT(segment.g, 160);
    EXPECT_EQ(segment.r, segment.b);
    // Under the segment: the band darkened by black at alpha 0.2, down to the plot's edge.
    const gfx::Pixel area = at(xOf(kNow + 17280) - 60, yOf(2));
    EXPECT_TRUE(near(area, {204, 183, 183, 255}, 2)) << int(area.r) << " " << int(area.g);
    EXPECT_EQ(at(xOf(kNow + 17280) - 60, 576), kBlue);
    // Outside the pair nothing is shaded.
    EXPECT_TRUE(near(at(xOf(kNow + 17280) + 30, yOf(2)), {255, 229, 229, 255}, 1));
    host_->saveSnapshot(snapshotPath("graph-two-results.png"));
}

TEST_F(GraphTest, TextsStandAtTheirPoints) {
    const auto advance = [](const char* text, float size) {
        return gfx::Font("Helvetica", static_cast<float>(size * 4 / 3 * 1.045)).advance(text);
    };
    // Score numbers: 80 % of their width left of x - 20, baseline 5 below the tick.
    for (int score : {0, 4, 10}) {
        const std::string text = std::to_string(score) + ".0";
        const float width = advance(text.c_str(), 10);
        const float left = 80 - width * 0.8f;
        const float baseline = yOf(static_cast<float>(score)) + 5;
        auto ink = inkIn({40, baseline - 12, 55, 15});
        ASSERT_TRUE(ink) << score;
        EXPECT_NEAR(ink->minX(), left, 1.5) << score;
        EXPECT_NEAR(ink->maxX(), left + width, 1.5) << score;
        EXPECT_NEAR(ink->maxY(), baseline, 1) << score;
    }
    // The ticks: 5 x 2 at x - 6 and the score's y.
    for (float py : {yOf(10), yOf(0)}) {
        EXPECT_EQ(at(94, py), kAxisGrey) << py;
        EXPECT_EQ(at(96, py + 1), kAxisGrey) << py;
        EXPECT_EQ(at(93, py), kBlue) << py;
        EXPECT_EQ(at(94, py + 2), kBlue) << py;
        EXPECT_EQ(at(94, py - 1), kBlue) << py;
    }

    // The date labels: centred on the label strip's left end, middle and right end, with
    // their baseline at its bottom (108, 0, 774, 32).
    struct Label {
        float centre;
        std::string text;
    };
    const Label labels[] = {
        {108, base::formatDate(base::Date::sinceReferenceDate(kNow - kDay), base::DateStyle::Medium,
                               base::DateStyle::None)},
        {495, base::formatDate(base::Date::sinceReferenceDate(kNow), base::DateStyle::Medium,
                               base::DateStyle::Short)},
        {882, base::formatDate(base::Date::sinceReferenceDate(kNow + kDay), base::DateStyle::Medium,
                               base::DateStyle::None)},
    };
    for (const Label& l : labels) {
        const float width = advance(l.text.c_str(), 12);
        // Down to the row below the baseline: a comma's tail ends there.
        auto ink = inkIn({l.centre - width / 2 - 10, 8, width + 20, 25});
        ASSERT_TRUE(ink) << l.text;
        EXPECT_NEAR(ink->minX(), l.centre - width / 2, 1.5) << l.text;
        EXPECT_NEAR(ink->maxX(), l.centre + width / 2, 1.5) << l.text;
        EXPECT_NEAR(ink->maxY(), 32, 1) << l.text;
    }
    // The band labels end 10 points inside the plot's right edge, 24 below the band's top.
    // They are black at alpha 0.25: ink is what is darker than the same column above the text
    // (the inner shadow darkens the columns near the edge).
    const gfx::Image& frame = host_->snapshot();
    for (float upper : {3.34f, 6.67f, 10.0f}) {
        const int baseline = static_cast<int>(yOf(upper) + 24);
        int right = -1;
        for (int x = 780; x < 890; ++x) {
            const int clear = frame.pixel(x, baseline - 16 + static_cast<int>(kTop)).g;
            for (int y = baseline - 10; y < baseline; ++y) {
                if (frame.pixel(x, y + static_cast<int>(kTop)).g + 25 < clear)
                    right = std::max(right, x + 1);
            }
        }
        EXPECT_NEAR(right, 880, 1.5) << upper;
    }
}

TEST_F(GraphTest, NothingStoredDrawsTheFrameOnly) {
    // No results, no calibrations: no black line, no dot, no shading anywhere in the plot.
    // (The red line of the present moment stands in the middle.)
    const gfx::Image& frame = host_->snapshot();
    for (int y = 60; y < 560; y += 3) {
        for (int x = 120; x < 780; x += 1) {
            if (x >= 494 && x <= 496)
                continue;
            const gfx::Pixel p = frame.pixel(x, y + static_cast<int>(kTop));
            ASSERT_GE(std::min({p.r, p.g, p.b}), 170) << x << "," << y;
        }
    }
}

TEST_F(GraphTest, OneFingerPansAndLiftingDoesNotJump) {
    const gfx::Rect before = graph().worldMap();
    const float secondsPerPoint = before.width() / kPlot.width();
    down(300, 300, 1);
    move(310, 300, 1);  // the first move only takes the reference
    EXPECT_TRUE(graph().isPanning());
    EXPECT_EQ(graph().worldMap(), before);
    move(389, 300, 1);  // 79 points right: 4.8 hours earlier
    EXPECT_NEAR(graph().worldMap().x() - before.x(), -79 * secondsPerPoint, 64);
    EXPECT_EQ(graph().worldMap().width(), before.width());
    up(389, 300, 1);
    EXPECT_FALSE(graph().isPanning());

    // The next drag starts from where its finger comes down.
    const float x1 = graph().worldMap().x();
    down(700, 300, 1);
    move(690, 300, 1);
    EXPECT_EQ(graph().worldMap().x(), x1);
    move(611, 300, 1);  // 79 points left: later again
    EXPECT_NEAR(graph().worldMap().x() - x1, 79 * secondsPerPoint, 64);
    up(611, 300, 1);

    // A result just outside the range comes into view.
    storeTest(kNow - 1.2 * kDay, 9);
    redraw();
    EXPECT_EQ(at(xOf(kNow - 1.2 * kDay), yOf(9) + 1), kBlue);
    host_->drag({300, 300 + kTop}, {500, 300 + kTop}, 20);
    const gfx::Point dot = graph().getPlotFromWorld({static_cast<float>(kNow - 1.2 * kDay), 9});
    EXPECT_GT(dot.x, kPlot.x());
    EXPECT_EQ(at(std::floor(dot.x), dot.y + 1), kWhite);
}

TEST_F(GraphTest, TwoFingersZoomAroundTheMiddleWithinTheLimits) {
    const gfx::Rect before = graph().worldMap();
    const double middle = before.x() + before.width() / 2.0;
    down(300, 300, 1);
    down(700, 320, 2);
    move(300, 300, 1);  // the first move of two fingers takes the reference: 400 apart
    EXPECT_TRUE(graph().isZooming());
    EXPECT_FALSE(graph().isPanning());
    EXPECT_EQ(graph().worldMap(), before);
    move(200, 300, 1);  // 500 apart: spreading zooms in
    EXPECT_NEAR(graph().worldMap().width(), before.width() * 0.8, 1);
    EXPECT_NEAR(graph().worldMap().x() + graph().worldMap().width() / 2.0, middle, 64);
    move(800, 320, 2);  // 600 apart
    const double span = before.width() * 0.8 * 5 / 6;
    EXPECT_NEAR(graph().worldMap().width(), span, 1);
    // Closer than a twentieth of the plot width (39.5 points): no change, and the step after
    // it goes on from the last distance that counted (600 to 200 points: three times out).
    move(770, 320, 1);
    EXPECT_NEAR(graph().worldMap().width(), span, 1);
    move(600, 320, 1);
    EXPECT_NEAR(graph().worldMap().width(), span * 3, 1);
    EXPECT_NEAR(graph().worldMap().x() + graph().worldMap().width() / 2.0, middle, 64 * 4);

    // Lifting one finger ends both gestures: the other then pans from where it is, no jump.
    up(600, 320, 1);
    EXPECT_FALSE(graph().isZooming());
    const gfx::Rect zoomed = graph().worldMap();
    move(810, 320, 2);
    EXPECT_EQ(graph().worldMap(), zoomed);
    move(800, 320, 2);
    EXPECT_NEAR(graph().worldMap().x() - zoomed.x(), 10 * zoomed.width() / kPlot.width(), 64);
    EXPECT_EQ(graph().worldMap().width(), zoomed.width());
    up(800, 320, 2);
}

TEST_F(GraphTest, AScriptedPinchMovesBothFingersInOneEvent) {
    const gfx::Rect before = graph().worldMap();
    const double middle = before.x() + before.width() / 2.0;
    // Ten steps from 400 to 200 points apart: the first (380) takes the reference.
    host_->pinch({500, 300 + kTop}, 400, 200, 10);
    EXPECT_FALSE(graph().isZooming());
    EXPECT_NEAR(graph().worldMap().width(), before.width() * 380 / 200, 2);
    EXPECT_NEAR(graph().worldMap().x() + graph().worldMap().width() / 2.0, middle, 64 * 10);
    host_->pinch({500, 300 + kTop}, 200, 400, 10);
    EXPECT_NEAR(graph().worldMap().width(), before.width() * 380 / 200 * 220 / 400, 2);
}

TEST_F(GraphTest, EveryNotchOfCtrlWheelZoomsOneStepSlowOrFast) {
    // Bursts of notches as a mouse gives them, the host's loop lifting the fingers whenever
    // the gesture rests: each notch towards the user widens the span by 10 %, away narrows it.
    struct Burst {
        const char* name;
        int notches;
        float direction;
        double apart;    // seconds between notches
        int touchDowns;  // how often the fingers go down for it
    };
    const Burst bursts[] = {
        {"one notch", 1, 1, 0, 1},
        {"four notches 0.5 s apart", 4, 1, 0.5, 4},
        {"three notches 0.3 s apart", 3, -1, 0.3, 3},
        {"three fast notches", 3, -1, 0.02, 1},
        {"a long fast burst", 25, -1, 0.02, 4},
    };
    host::SyntheticPinch pinch;
    double now = 100;
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.name);
        const double before = graph().worldMap().width();
        for (int i = 0; i < burst.notches; ++i) {
            pinch.idle(host_->window(), now);
            pinch.step(host_->window(), {500, 300 + kTop}, host::wheelZoomFactor(burst.direction),
                       now);
            now += burst.apart;
        }
        now += host::SyntheticPinch::kRestSeconds;
        pinch.idle(host_->window(), now);
        ASSERT_FALSE(pinch.active());
        // The fingers stand whole points apart, at least 100: up to half a point, 0.5 %, off
        // each time they go down; a lost notch would be 10 %.
        const double expected = before * std::pow(1.1, -burst.direction * burst.notches);
        EXPECT_NEAR(graph().worldMap().width() / expected, 1, 0.005 * burst.touchDowns);
    }
}

TEST_F(GraphTest, ZoomingStopsAtTwoHoursAndAt364Days) {
    // One pinch from `from` to `to` points apart around x = 500: the span changes by from / to.
    auto pinch = [&](float from, float to) {
        down(500 - from / 2, 300, 1);
        down(500 + from / 2, 300, 2);
        move(500 - from / 2, 300, 1);
        move(500 - to / 2, 300, 1);
        move(500 + to / 2, 300, 2);
        up(500 - to / 2, 300, 1);
        up(500 + to / 2, 300, 2);
    };
    const gfx::Rect before = graph().worldMap();
    const double middle = before.x() + before.width() / 2.0;
    pinch(100, 200);
    EXPECT_NEAR(graph().worldMap().width(), before.width() / 2, 1);
    for (int i = 0; i < 4; ++i)
        pinch(100, 700);
    EXPECT_EQ(graph().worldMap().width(), kMinimumSpan);
    EXPECT_NEAR(graph().worldMap().x() + graph().worldMap().width() / 2.0, middle, 64 * 6);
    for (int i = 0; i < 6; ++i)
        pinch(700, 100);
    EXPECT_EQ(graph().worldMap().width(), kMaximumSpan);
    EXPECT_NEAR(graph().worldMap().x() + graph().worldMap().width() / 2.0, middle, 64 * 12);
    redraw();
    host_->saveSnapshot(snapshotPath("graph-year.png"));
}

TEST_F(GraphTest, ACancelledTouchEndsTheGesture) {
    down(300, 300, 1);
    move(320, 300, 1);
    ASSERT_TRUE(graph().isPanning());
    host_->touchCancel(1);
    EXPECT_FALSE(graph().isPanning());
}

TEST_F(GraphTest, RotatingRedrawsForTheNewSizeAndKeepsTheRange) {
    const gfx::Rect range = graph().worldMap();
    host_->rotate();
    host_->advance(1);
    EXPECT_EQ(graph().worldMap(), range);
    const gfx::Rect bounds = graph().bounds();
    EXPECT_NE(bounds.size, (gfx::Size{1000, 700}));
    EXPECT_EQ(graph().plotMap(), graphPlotRect(bounds));
}

TEST_F(GraphTest, DayLinesAreLoggedOnlyAtTheDebugLevel) {
    base::LogCapture log;
    redraw();
    EXPECT_FALSE(log.contains("date = "));
    base::setDebugLogging(true);
    redraw();
    base::setDebugLogging(false);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "2025-12-31 00:00:00 +0000"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "date = 2025-12-31 00:00:00 +0000"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "date = 2026-01-01 00:00:00 +0000"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("date = ", 0) == 0; }),
              2);
}

TEST_F(GraphTest, ADaylightSavingDayGetsItsLineAtTheNextMidnight) {
    overview_testing::ScopedTimeZone berlin("Europe/Berlin");
    // 2026-03-28 23:00 UTC is midnight in Berlin before the 23-hour day; the next midnight
    // is 23 hours later.
    // The range starts at 2026-03-28 11:00 UTC (to the float step).
    const float start = static_cast<float>(796431600.0 - 43200);
    graph().setWorldMap({start, 10, 3 * 86400, -10});
    base::setDebugLogging(true);
    base::LogCapture log;
    host_->runPending();
    base::setDebugLogging(false);
    const auto lines = log.lines();
    for (const char* line :
         {"date = 2026-03-27 23:00:00 +0000", "date = 2026-03-28 23:00:00 +0000",
          "date = 2026-03-29 22:00:00 +0000", "date = 2026-03-30 22:00:00 +0000"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    // And the line is drawn there: 23 hours after the day before's, in plot columns.
    const float first = graph().getPlotFromWorld({796431600.0f, 0}).x;
    const float second = graph().getPlotFromWorld({796431600.0f + 82800, 0}).x;
    for (float x : {first, second}) {
        // The pixel that holds the middle of the line is at least half covered by it.
        const gfx::Pixel p = at(std::floor(x + 0.5f), yOf(5));
        EXPECT_GT(p.b, p.r + 30) << x;
    }
}

TEST_F(GraphTest, AtScaleTwoTheSamePointsHoldTwiceThePixels) {
    open(2);
    EXPECT_EQ(graph().plotMap(), kPlot);
    EXPECT_EQ(at(97, yOf(5)), kBlue);
    EXPECT_EQ(at(98, yOf(5)), kAxisGrey);
    EXPECT_EQ(at(495, yOf(5)), kRed);
    EXPECT_EQ(host_->snapshot().pixel(495 * 2 + 1, static_cast<int>((yOf(5) + kTop) * 2)), kRed);
}

}  // namespace
}  // namespace service
