/*
 * Drives QATestFlow through whole checks and verifies what it asks of its view, its scores and its
 * pattern layout. RecordingHost logs every view call as a string so tests compare the exact order,
 * counts redraws apart, and supplies bounds the tests can change mid-run. The flow goes from not
 * started to method choice on initQATest, to testing on setMethod, to finished after twenty
 * answered steps, and back to method choice on a tap at the results. Steps alternate calibrated
 * and non-calibrated, with levels from qaBaseLevel and qaPatternLevel; base::FixedRandomSeed makes
 * random layouts repeatable.
 */
#include "service/qatest/QATestFlow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/random.h"

namespace service {
namespace {

// Records what the flow asks of its view, in order.
class RecordingHost : public QATestFlowHost {
  public:
    // placementBounds reads bounds_ on each call, so setBounds changes the room the flow sees
    // without rebuilding it.
    explicit RecordingHost(gfx::Rect b = {0, 0, 1024, 704}) : bounds_(b) {}
    gfx::Rect placementBounds() const override { return bounds_; }
    void setBounds(gfx::Rect b) { bounds_ = b; }

    void prepareMethodChoice() override { calls.push_back("prepareMethodChoice"); }
    void cleanupMethodChoice() override { calls.push_back("cleanupMethodChoice"); }
    void prepareMethod1() override { calls.push_back("prepareMethod1"); }
    void cleanupMethod1() override { calls.push_back("cleanupMethod1"); }
    void prepareMethod2() override { calls.push_back("prepareMethod2"); }
    void cleanupMethod2() override { calls.push_back("cleanupMethod2"); }
    void prepareShowResults(const std::string& text) override {
        calls.push_back("prepareShowResults");
        resultsText = text;
    }
    void cleanupShowResults() override { calls.push_back("cleanupShowResults"); }
    void processResults(int32_t calibrated, int32_t uncalibrated) override {
        calls.push_back("processResults " + std::to_string(calibrated) + " " +
                        std::to_string(uncalibrated));
    }
    void stepStarted(int32_t step) override {
        calls.push_back("stepStarted " + std::to_string(step));
    }
    // Method 1 steps arrive through this overload with their pattern value; method 2 steps use the
    // one-argument form.
    void stepStarted(int32_t step, int32_t shape) override {
        calls.push_back("stepStarted " + std::to_string(step) + " withPattern " +
                        std::to_string(shape));
    }
    // Redraws are only counted, so they never show up in the ordered call list.
    void requestRedraw() override { ++redraws; }

    std::vector<std::string> calls;
    std::string resultsText;
    int redraws = 0;

  private:
    gfx::Rect bounds_;
};

// Tapping this point lands on pattern i, since it is the pattern's centre.
gfx::Point centreOf(const QATestFlow& flow, int i) {
    return {static_cast<float>(flow.patchX(i)), static_cast<float>(flow.patchY(i))};
}

// A view with a flow in state 2 for the method.
struct Started {
    // host is declared before flow, so it is constructed first and the flow receives a live
    // reference.
    explicit Started(int32_t method, gfx::Rect b = {0, 0, 1024, 704}) : host(b), flow(host) {
        flow.initQATest();
        flow.setMethod(method);
    }
    RecordingHost host;
    QATestFlow flow;
};

TEST(QATestFlowTest, BaseAndPatternLevelsWalkFromWhiteToBlack) {
    struct Row {
        int k;
        double base, base255, pattern, pattern255;
    };
    const Row rows[] = {
        {0, 1.000000, 255.00, 0.992157, 253.00}, {1, 0.995357, 253.82, 0.987514, 251.82},
        {2, 0.980406, 250.00, 0.972563, 248.00}, {3, 0.950625, 242.41, 0.942782, 240.41},
        {4, 0.884521, 225.55, 0.876678, 223.55}, {5, 0.115479, 29.45, 0.131165, 33.45},
        {6, 0.049375, 12.59, 0.065061, 16.59},   {7, 0.019594, 5.00, 0.035281, 9.00},
        {8, 0.004643, 1.18, 0.020330, 5.18},     {9, 0.000000, 0.00, 0.015686, 4.00},
    };
    // Each row holds the level k shared by steps 2k and 2k + 1, so ten rows cover all twenty
    // steps, checked both as a fraction and scaled by 255. In rows 0 to 4 the pattern sits 2/255
    // below the base, for example 253 against 255; in rows 5 to 9 it sits 4/255 above, for example
    // 33.45 against 29.45.
    for (const Row& r : rows) {
        for (int step : {2 * r.k, 2 * r.k + 1}) {
            const double base = qaBaseLevel(step);
            EXPECT_NEAR(base, r.base, 1e-6) << "k " << r.k;
            EXPECT_NEAR(base * 255, r.base255, 0.005) << "k " << r.k;
            EXPECT_NEAR(qaPatternLevel(base), r.pattern, 1e-6) << "k " << r.k;
            EXPECT_NEAR(qaPatternLevel(base) * 255, r.pattern255, 0.005) << "k " << r.k;
        }
    }
    EXPECT_EQ(qaBaseLevel(0), 1.0);
    EXPECT_EQ(qaBaseLevel(19), 0.0);
    EXPECT_EQ(qaPatternLevel(1.0), 1.0 - 2.0 / 255);
    EXPECT_EQ(qaPatternLevel(0.0), 4.0 / 255);
    EXPECT_EQ(qaPatternLevel(0.5), 0.5 + 4.0 / 255);  // the dark rule includes 0.5
}

TEST(QATestFlowTest, StepsAlternateCalibratedAndKeepTheirLevel) {
    Started s(kQAMethod2);
    // Even steps are calibrated. preparePatterns, as on a rotation, re-lays the current step
    // without moving it on or changing its level, and only resends its step message; a
    // question-mark answer then moves on.
    for (int step = 0; step < 20; ++step) {
        ASSERT_EQ(s.flow.patchCnt(), step);
        EXPECT_EQ(s.flow.isCalibratedPattern(), step % 2 == 0) << step;
        EXPECT_DOUBLE_EQ(s.flow.patchLevel(), qaBaseLevel(step)) << step;
        // A rotation lays the step out anew: same step and level, message sent again.
        s.host.calls.clear();
        s.flow.preparePatterns();
        EXPECT_EQ(s.flow.patchCnt(), step);
        EXPECT_DOUBLE_EQ(s.flow.patchLevel(), qaBaseLevel(step));
        EXPECT_EQ(s.host.calls, std::vector<std::string>{"stepStarted " + std::to_string(step)});
        s.flow.setAnswer(kAnswerQuestionMark);
    }
    EXPECT_EQ(s.flow.state(), kQAStateFinished);
}

TEST(QATestFlowTest, MethodOneRunAnsweredRightScoresTenAndTenInOrder) {
    Started s(kQAMethod1);
    // Tapping pattern 0's centre every step scores all twenty, ten of each kind, since steps
    // alternate.
    for (int step = 0; step < 20; ++step)
        s.flow.touchesEnded(centreOf(s.flow, 0));
    EXPECT_EQ(s.flow.state(), kQAStateFinished);
    EXPECT_EQ(s.flow.checkCalibrated(), 10);
    EXPECT_EQ(s.flow.checkNonCalibrated(), 10);

    const std::vector<std::string>& c = s.host.calls;
    // Three calls to enter method 1, one step message per step, then cleanup, results text and
    // scores.
    ASSERT_EQ(c.size(), 3u + 20u + 3u);
    EXPECT_EQ(c[0], "prepareMethodChoice");
    EXPECT_EQ(c[1], "cleanupMethodChoice");
    EXPECT_EQ(c[2], "prepareMethod1");
    for (int step = 0; step < 20; ++step) {
        EXPECT_EQ(c[3 + step].rfind("stepStarted " + std::to_string(step) + " withPattern ", 0), 0u)
            << c[3 + step];
    }
    EXPECT_EQ(c[23], "cleanupMethod1");
    EXPECT_EQ(c[24], "prepareShowResults");
    EXPECT_EQ(c[25], "processResults 10 10");
    EXPECT_EQ(s.host.resultsText,
              "Calibrated pattern detection: 10 / 10\nNon-calibrated pattern detection: 10 / 10");
    // One redraw for "start", the Start button and each of the twenty taps.
    EXPECT_EQ(s.host.redraws, 22);
}

TEST(QATestFlowTest, MethodTwoAnswersScoreByShape) {
    struct Case {
        const char* name;
        int answerRule;  // 0 right button, 1 question mark, 2 a wrong shape, 3 tap inside
        int calibrated, uncalibrated;
        const char* lastCalls;
    };
    const Case cases[] = {
        {"right button", 0, 10, 10, "processResults 10 10"},
        {"question mark", 1, 0, 0, "processResults 0 0"},
        {"wrong shape", 2, 0, 0, "processResults 0 0"},
        {"tap inside pattern", 3, 10, 10, "processResults 10 10"},
    };
    for (const Case& tc : cases) {
        Started s(kQAMethod2);
        for (int step = 0; step < 20; ++step) {
            // The right answer is taken from pattern 0's shape before answering, because any
            // answer ends the step and lays out the next one.
            const int32_t right = qaAnswerForShape(s.flow.patchShape(0));
            switch (tc.answerRule) {
                case 0:
                    s.flow.setAnswer(right);
                    break;
                case 1:
                    s.flow.setAnswer(kAnswerQuestionMark);
                    break;
                case 2:
                    // Picks horizontal oval when the disk is right and disk otherwise, so the
                    // answer is always wrong.
                    s.flow.setAnswer(right == kAnswerDisk ? kAnswerHorizontalOval : kAnswerDisk);
                    break;
                default:
                    s.flow.touchesEnded(centreOf(s.flow, 0));
            }
        }
        EXPECT_EQ(s.flow.checkCalibrated(), tc.calibrated) << tc.name;
        EXPECT_EQ(s.flow.checkNonCalibrated(), tc.uncalibrated) << tc.name;
        ASSERT_GE(s.host.calls.size(), 3u);
        // After cleanupMethod2 come prepareShowResults and processResults, so it is third from
        // last.
        EXPECT_EQ(s.host.calls[s.host.calls.size() - 3], "cleanupMethod2") << tc.name;
        EXPECT_EQ(s.host.calls.back(), tc.lastCalls) << tc.name;
    }
}

TEST(QATestFlowTest, AnswerTagsMatchShapes) {
    // Tags 1 to 3 follow the shape; any other shape value gives -1.
    EXPECT_EQ(qaAnswerForShape(kShapeHorizontalOval), 1);
    EXPECT_EQ(qaAnswerForShape(kShapeVerticalOval), 2);
    EXPECT_EQ(qaAnswerForShape(kShapeDisk), 3);
    EXPECT_EQ(qaAnswerForShape(7), -1);
}

TEST(QATestFlowTest, TapsScoreOnlyInsidePatternZerosRectangle) {
    using Where = gfx::Point (*)(const QATestFlow&);
    struct Case {
        const char* name;
        Where where;
        bool hit;
    };
    // The hit area is pattern 0's rectangle taken half-open: the left and top edges and the origin
    // corner score, the right and bottom edges do not. The corner scores though it lies outside
    // the oval, so the test is on the box, not the shape.
    const Case cases[] = {
        {"left edge",
         [](const QATestFlow& f) {
             return gfx::Point{f.patternRect(0).minX(), f.patternRect(0).midY()};
         },
         true},
        {"top edge",
         [](const QATestFlow& f) {
             return gfx::Point{f.patternRect(0).midX(), f.patternRect(0).minY()};
         },
         true},
        {"box corner outside the ellipse",
         [](const QATestFlow& f) { return f.patternRect(0).origin; }, true},
        {"right edge",
         [](const QATestFlow& f) {
             return gfx::Point{f.patternRect(0).maxX(), f.patternRect(0).midY()};
         },
         false},
        {"bottom edge",
         [](const QATestFlow& f) {
             return gfx::Point{f.patternRect(0).midX(), f.patternRect(0).maxY()};
         },
         false},
        {"pattern 1", [](const QATestFlow& f) { return centreOf(f, 1); }, false},
        {"outside the view",
         [](const QATestFlow&) {
             return gfx::Point{-50, -50};
         },
         false},
    };
    for (const Case& tc : cases) {
        Started s(kQAMethod1);
        const bool calibrated = s.flow.isCalibratedPattern();
        s.flow.touchesEnded(tc.where(s.flow));
        EXPECT_EQ(calibrated ? s.flow.checkCalibrated() : s.flow.checkNonCalibrated(),
                  tc.hit ? 1 : 0)
            << tc.name;
        EXPECT_EQ(s.flow.patchCnt(), 1) << tc.name << ": every tap ends the step";
    }
}

TEST(QATestFlowTest, ShapesDifferAndAreEquallyLikely) {
    Started s(kQAMethod1);
    int counts[3] = {0, 0, 0};
    constexpr int kRuns = 3000;
    for (int i = 0; i < kRuns; ++i) {
        s.flow.preparePatterns();
        ASSERT_NE(s.flow.patchShape(0), s.flow.patchShape(1));
        ++counts[s.flow.patchShape(0)];
    }
    // Pattern 0's shape should be near uniform: with p = 1/3 the count's standard deviation is
    // sqrt(3000 * 2 / 9), about 25.8, so the allowed gap of five deviations is about 129 around
    // 1000.
    for (int c : counts)
        EXPECT_NEAR(c, kRuns / 3.0, 5 * std::sqrt(kRuns * 2.0 / 9));
}

TEST(QATestFlowTest, ExtentsOfEachShapeHaveTheSameArea) {
    struct Case {
        int32_t shape;
        double h, v;
    };
    const Case cases[] = {{kShapeDisk, 100, 100},
                          {kShapeVerticalOval, 70.71067811865476, 141.4213562373095},
                          {kShapeHorizontalOval, 141.4213562373095, 70.71067811865476}};
    Started s(kQAMethod2);
    // For extent 100 a disk is 100 by 100, and an oval stretches one axis by sqrt(2) and shrinks
    // the other by the same factor, so 141.42 times 70.71 keeps the area at 10000.
    for (const Case& tc : cases) {
        s.flow.getDimAndPosWithIndex(0, tc.shape, 100);
        EXPECT_NEAR(s.flow.patchDiamH(0), tc.h, 1e-9);
        EXPECT_NEAR(s.flow.patchDiamV(0), tc.v, 1e-9);
        EXPECT_NEAR(s.flow.patchDiamH(0) * s.flow.patchDiamV(0), 10000, 1e-6);
    }
}

TEST(QATestFlowTest, CentresStayInTheUsableArea) {
    const gfx::Rect b{10, 20, 800, 600};
    for (int32_t method : {kQAMethod1, kQAMethod2}) {
        Started s(method, b);
        // In method 2 the button bar at the bottom is not usable height.
        const double usable = method == kQAMethod1 ? 600 : 600 - kQAButtonBarHeight;
        // Every centre stays at least half its extent inside the bounds, the upper limits allowing
        // one extra point, and method 1's two patterns must never overlap.
        for (int i = 0; i < 2000; ++i) {
            s.flow.preparePatterns();
            for (int p = 0; p < s.flow.patternCount(); ++p) {
                const double h = s.flow.patchDiamH(p);
                const double v = s.flow.patchDiamV(p);
                ASSERT_GE(s.flow.patchX(p), 10 + h / 2);
                ASSERT_LT(s.flow.patchX(p), 10 + 800 - h / 2 + 1);
                ASSERT_GE(s.flow.patchY(p), 20 + v / 2);
                ASSERT_LT(s.flow.patchY(p), 20 + usable - v / 2 + 1);
            }
            if (method == kQAMethod1) {
                ASSERT_FALSE(QATestFlow::patternsOverlap(
                    s.flow.patchX(0), s.flow.patchY(0), s.flow.patchDiamH(0), s.flow.patchDiamV(0),
                    s.flow.patchX(1), s.flow.patchY(1), s.flow.patchDiamH(1),
                    s.flow.patchDiamV(1)));
            }
        }
    }
}

TEST(QATestFlowTest, OverlapComparesWholePointDifferences) {
    struct Case {
        const char* name;
        double dx, dy;
        bool overlap;
    };
    // Two disks of 100: apart when a whole-point difference reaches 100 in either axis.
    const Case cases[] = {
        {"same centre", 0, 0, true},
        {"exactly the half sum apart in x", 100, 0, false},
        {"exactly the half sum apart in y", 0, 100, false},
        {"99.9 truncates to 99", 99.9, 0, true},
        {"-99.9 truncates to -99", -99.9, 50, true},
        {"100.5 truncates to 100", 100.5, 99, false},
        {"apart in y only", 10, -150, false},
    };
    // The centre differences are truncated toward zero and the patterns are apart once either
    // whole difference reaches half the summed extents, 50 + 50 = 100. So 100.5 becomes 100 and is
    // apart, while -99.9 becomes -99 with dy 50, both under 100, and overlaps.
    for (const Case& tc : cases) {
        EXPECT_EQ(
            QATestFlow::patternsOverlap(500, 300, 100, 100, 500 + tc.dx, 300 + tc.dy, 100, 100),
            tc.overlap)
            << tc.name;
    }
}

TEST(QATestFlowTest, RandomWithMinMaxPicksEveryWholeNumberEvenly) {
    base::FixedRandomSeed seed(77);
    int counts[4] = {0, 0, 0, 0};
    for (int i = 0; i < 30000; ++i) {
        // randomWithMin(0, 2) returns values in [0, 3), so each whole number from min to max, 2
        // included, gets about a third of the draws and 3 never appears.
        const double r = QATestFlow::randomWithMin(0, 2);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 3.0);
        ++counts[static_cast<int>(r)];
    }
    EXPECT_EQ(counts[3], 0);
    // The allowed 400 is about five standard deviations, sqrt(30000 * 2 / 9) being about 82.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(counts[k], 10000, 400) << k;
}

TEST(QATestFlowTest, SmallViewsEndTheOverlapRetryAndSeparateThePatterns) {
    struct Case {
        const char* name;
        gfx::Rect bounds;
    };
    const Case cases[] = {
        {"before layout", {0, 0, 0, 0}},
        {"too small for two", {0, 0, 150, 150}},
        {"offset and just one pattern wide", {20, 30, 120, 120}},
    };
    for (const Case& tc : cases) {
        base::LogCapture log;
        Started s(kQAMethod1, tc.bounds);  // the Start button lays out step 1
        const auto lines = log.lines();
        // Exactly kQAMaxOverlapRetries retry lines must appear before the fallback placement is
        // logged, in every small view.
        int retries = 0;
        for (const std::string& l : lines) {
            if (l == "Pattern 2 recalculation because of overlap with pattern 1")
                ++retries;
        }
        EXPECT_EQ(retries, kQAMaxOverlapRetries) << tc.name;
        EXPECT_TRUE(log.contains("Pattern 2 placed as far from pattern 1 as the view allows"))
            << tc.name;
        // Pattern 1 sits at the corner of its range farthest from pattern 0.
        const double h = s.flow.patchDiamH(1);
        const double v = s.flow.patchDiamV(1);
        // Pattern 1's centre range on each axis runs from half its extent inside one edge to half
        // inside the other; it must sit at whichever end lies farther from pattern 0.
        const double left = tc.bounds.x() + h / 2;
        const double right = tc.bounds.x() + tc.bounds.width() - h / 2;
        const double top = tc.bounds.y() + v / 2;
        const double bottom = tc.bounds.y() + tc.bounds.height() - v / 2;
        const double x0 = s.flow.patchX(0);
        const double y0 = s.flow.patchY(0);
        EXPECT_DOUBLE_EQ(std::fabs(s.flow.patchX(1) - x0),
                         std::max(std::fabs(left - x0), std::fabs(right - x0)))
            << tc.name;
        EXPECT_DOUBLE_EQ(std::fabs(s.flow.patchY(1) - y0),
                         std::max(std::fabs(top - y0), std::fabs(bottom - y0)))
            << tc.name;
        // The test goes on: every step is laid out and answered.
        for (int step = 0; step < 20; ++step)
            s.flow.touchesEnded({0, 0});
        EXPECT_EQ(s.flow.state(), kQAStateFinished) << tc.name;
    }
    // A view of the intended size never needs the bound.
    base::LogCapture log;
    // At full size, 500 layouts never reach the fallback placement.
    Started big(kQAMethod1, {0, 0, 1024, 704});
    for (int i = 0; i < 500; ++i)
        big.flow.preparePatterns();
    EXPECT_FALSE(log.contains("as far from pattern 1"));
}

TEST(QATestFlowTest, EventsOutsideTheTableChangeNothingButRedraw) {
    Started s(kQAMethod1);
    const int step = s.flow.patchCnt();
    const int redraws = s.host.redraws;
    s.flow.setAnswer(kAnswerDisk);     // method 1 has no buttons to answer with
    s.flow.processEvent("start");      // not in state 2
    s.flow.processEvent("something");  // not an event
    EXPECT_EQ(s.flow.patchCnt(), step);
    EXPECT_EQ(s.flow.state(), kQAStateTesting);
    // Each of the three ignored events still requests one redraw.
    EXPECT_EQ(s.host.redraws, redraws + 3);

    // Before a method is chosen a rotation sends nothing.
    RecordingHost host;
    // initQATest alone stops at method choice, so preparePatterns has no patterns to lay out.
    QATestFlow fresh(host);
    fresh.initQATest();
    host.calls.clear();
    fresh.preparePatterns();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(fresh.patternCount(), 0);
}

TEST(QATestFlowTest, TapOnTheResultsStartsANewCheckFromTheMethodChoice) {
    Started s(kQAMethod2);
    for (int step = 0; step < 20; ++step)
        s.flow.setAnswer(kAnswerQuestionMark);
    ASSERT_EQ(s.flow.state(), kQAStateFinished);

    // A rotation while the results show sends the step message with step 20.
    s.host.calls.clear();
    // The finished flow's step count is 20, so the repeated step message carries 20.
    s.flow.preparePatterns();
    EXPECT_EQ(s.host.calls, std::vector<std::string>{"stepStarted 20"});

    s.host.calls.clear();
    // A tap at the results ends them and returns to method choice with no method.
    s.flow.touchesEnded({300, 300});
    EXPECT_EQ(s.flow.state(), kQAStateMethodChoice);
    EXPECT_EQ(s.flow.method(), kQAMethodNone);
    EXPECT_EQ(s.host.calls,
              (std::vector<std::string>{"cleanupShowResults", "prepareMethodChoice"}));

    // The new check runs in the method the user now picks, from fresh counters.
    s.host.calls.clear();
    s.flow.setMethod(kQAMethod1);
    EXPECT_EQ(s.flow.patchCnt(), 0);
    EXPECT_EQ(s.flow.checkCalibrated(), 0);
    for (int step = 0; step < 20; ++step)
        s.flow.touchesEnded(centreOf(s.flow, 0));
    EXPECT_EQ(s.host.calls.back(), "processResults 10 10");
    // The first call after the clear is cleanupMethodChoice, so prepareMethod1 is second.
    EXPECT_EQ(s.host.calls[1], "prepareMethod1");
}

// Every change of state is one trace line, in order, and only while tracing is on.
TEST(QATestFlowTest, StateChangesAreTracedByName) {
    auto transitions = [](bool tracing) {
        // Tracing is switched off again inside the lambda, so the global setting never stays on
        // for later tests; only lines with the transition prefix are kept.
        base::setTraceEnabled(tracing);
        base::LogCapture log;
        Started s(kQAMethod2);
        for (int step = 0; step < 20; ++step)
            s.flow.setAnswer(kAnswerQuestionMark);
        s.flow.touchesEnded({300, 300});
        base::setTraceEnabled(false);
        std::vector<std::string> lines;
        for (const std::string& line : log.lines()) {
            if (line.rfind("QA test [", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    };
    EXPECT_EQ(transitions(true), (std::vector<std::string>{
                                     "QA test [not started] -> [method choice]",
                                     "QA test [method choice] -> [testing]",
                                     "QA test [testing] -> [finished]",
                                     "QA test [finished] -> [method choice]",
                                 }));
    // With tracing off, the same run logs no transition line.
    EXPECT_TRUE(transitions(false).empty());
}

// Whether the view still holds the step's patterns: a view that shrank from under one does
// not, one that grew does.
TEST(QATestFlowTest, PatternsFitTellsWhetherTheViewStillHoldsThem) {
    for (int32_t method : {kQAMethod1, kQAMethod2}) {
        SCOPED_TRACE(method);
        Started s(method, {0, 0, 1024, 704});
        ASSERT_TRUE(s.flow.patternsFit());
        const gfx::Rect r = s.flow.patternRect(0);
        // Cut just inside the pattern's right edge: it no longer fits.
        s.host.setBounds({0, 0, r.maxX() - 2, 704});
        EXPECT_FALSE(s.flow.patternsFit());
        s.host.setBounds({0, 0, 2048, 1408});
        EXPECT_TRUE(s.flow.patternsFit());
        // In method 2 the shape bar's 66 points at the bottom are not room for patterns.
        float lowest = 0;
        for (int i = 0; i < s.flow.patternCount(); ++i)
            lowest = std::max(lowest, s.flow.patternRect(i).maxY());
        const float bottom = lowest + (method == kQAMethod2 ? 66 : 0);
        s.host.setBounds({0, 0, 1024, bottom - 2});
        EXPECT_FALSE(s.flow.patternsFit());
        // Exactly the lowest pattern's bottom, plus the bar in method 2, is enough room again.
        s.host.setBounds({0, 0, 1024, bottom});
        EXPECT_TRUE(s.flow.patternsFit());
    }
}

TEST(QATestFlowTest, FixedSeedReproducesAWholeRun) {
    auto run = [] {
        std::vector<double> trace;
        Started s(kQAMethod1);
        for (int step = 0; step < 20; ++step) {
            for (int p = 0; p < 2; ++p) {
                trace.push_back(s.flow.patchX(p));
                trace.push_back(s.flow.patchY(p));
                trace.push_back(s.flow.patchShape(p));
            }
            // Whether a tap at (512, 352), the centre of the default view, hits depends on the
            // random layout, so the scores join the trace.
            s.flow.touchesEnded({512, 352});
        }
        trace.push_back(s.flow.checkCalibrated());
        trace.push_back(s.flow.checkNonCalibrated());
        return trace;
    };
    std::vector<double> a, b;
    {
        // Each seed is scoped in braces so it ends before the next run starts from the same value.
        base::FixedRandomSeed seed(2024);
        a = run();
    }
    {
        base::FixedRandomSeed seed(2024);
        b = run();
    }
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace service
