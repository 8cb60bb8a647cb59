// The QA test's logic: twenty steps of faint patterns on grey, alternately drawn through the
// calibration and without it, scored out of ten for each. The flow is a state machine driven
// by three events ("start", "buttonPressed", "tap"); it draws random shapes and places, scores
// the answers and tells its host (the QA view) what to show, when a step starts and when the
// test ends. It knows nothing of views, so it runs and is tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gfx/geometry.h"

namespace service {

// Shape codes of a pattern.
inline constexpr int32_t kShapeDisk = 0;
inline constexpr int32_t kShapeVerticalOval = 1;    // taller than wide
inline constexpr int32_t kShapeHorizontalOval = 2;  // wider than tall

// Tags of the shape buttons, the answers of method 2.
inline constexpr int32_t kAnswerQuestionMark = 0;
inline constexpr int32_t kAnswerHorizontalOval = 1;
inline constexpr int32_t kAnswerVerticalOval = 2;
inline constexpr int32_t kAnswerDisk = 3;

// States of the flow.
inline constexpr int32_t kQAStateNotStarted = -1;
inline constexpr int32_t kQAStateMethodChoice = 0;
inline constexpr int32_t kQAStateTesting = 2;
inline constexpr int32_t kQAStateFinished = 3;

// Methods: -1 none chosen yet, 0 tap the named one of two patterns, 1 press the shape's button.
inline constexpr int32_t kQAMethodNone = -1;
inline constexpr int32_t kQAMethod1 = 0;
inline constexpr int32_t kQAMethod2 = 1;

// Height of the shape-button bar at the bottom of the view in method 2, which patterns avoid.
inline constexpr double kQAButtonBarHeight = 66.0;

// How often pattern 1 is placed anew when it overlaps pattern 0 before it is put as far from
// pattern 0 as the view allows (a view too small to hold both apart would otherwise never end).
inline constexpr int kQAMaxOverlapRetries = 100;

// The base grey level (0 to 1) of a step: it walks from white to black in pairs of steps.
double qaBaseLevel(int32_t patchCnt, int32_t numPatches = 20);
// The pattern's level for a base level: 4/255 lighter on dark grounds, 2/255 darker on light.
double qaPatternLevel(double baseLevel);
// The answer tag that scores for a shape; -1 for a code that is no shape.
int32_t qaAnswerForShape(int32_t shape);

// What the flow asks of the view that shows it. Every call comes on the main thread from
// inside a flow operation.
class QATestFlowHost {
  public:
    virtual ~QATestFlowHost() = default;

    // The view's bounds at the time of the call: the space the patterns are placed in.
    virtual gfx::Rect placementBounds() const = 0;

    // Subview visibility at the flow's transitions.
    virtual void prepareMethodChoice() {}
    virtual void cleanupMethodChoice() {}
    virtual void prepareMethod1() {}
    virtual void cleanupMethod1() {}
    virtual void prepareMethod2() {}
    virtual void cleanupMethod2() {}
    // Shows the results panel with the two-line results text.
    virtual void prepareShowResults(const std::string& /*text*/) {}
    // Hides the results panel again when a new check starts after the results.
    virtual void cleanupShowResults() {}
    // Stores, uploads and announces the finished test's scores.
    virtual void processResults(int32_t /*calibratedScore*/, int32_t /*uncalibratedScore*/) {}

    // The step messages: method 2, and method 1 with the shape to look for.
    virtual void stepStarted(int32_t /*step*/) {}
    virtual void stepStarted(int32_t /*step*/, int32_t /*shape*/) {}

    // Asks for a redraw; the flow asks after every event.
    virtual void requestRedraw() {}
};

class QATestFlow {
  public:
    explicit QATestFlow(QATestFlowHost& host) : host_(host) {}
    QATestFlow(const QATestFlow&) = delete;
    QATestFlow& operator=(const QATestFlow&) = delete;

    // Resets the counters and the method, then handles "start": the method choice.
    void initQATest();

    // The state machine: "start", "buttonPressed" or "tap"; anything else changes nothing.
    // Always ends by asking the host for a redraw.
    void processEvent(std::string_view event);

    // A touch ended at the point (view coordinates): logs "tap" and handles "tap".
    void touchesEnded(gfx::Point point);
    // A "Start" button (tag 0 method 1, tag 1 method 2) was pressed.
    void setMethod(int32_t tag);
    // A shape button (its answer tag) was pressed.
    void setAnswer(int32_t tag);

    // Sets up the current step: level, shapes, sizes and places, and tells the host. Called
    // again after a rotation: the same step with new shapes and places.
    void preparePatterns();
    // Extents and a random centre of pattern `index` (0 or 1) of the shape, size in points.
    void getDimAndPosWithIndex(int index, int32_t shape, int32_t size);
    // A random number in [min, max + 1): truncated, a whole number from min to max.
    static double randomWithMin(double min, double max);

    // Scoring of the current step.
    void processUserInputMethod1();
    void processUserInputMethod2();

    // The results text of the label shown at the end.
    std::string resultsText() const;

    // Whether two pattern boxes overlap (centres compared in whole points).
    static bool patternsOverlap(double x0, double y0, double h0, double v0, double x1, double y1,
                                double h1, double v1);

    int32_t method() const { return m_method; }
    int32_t state() const { return m_state; }
    int32_t answer() const { return m_answer; }
    int32_t patchCnt() const { return m_patchCnt; }
    int32_t numPatches() const { return m_numPatches; }
    bool isCalibratedPattern() const { return m_isCalibratedPattern; }
    double patchDiamV(int i) const { return m_patchDiamV[i]; }
    double patchDiamH(int i) const { return m_patchDiamH[i]; }
    double patchX(int i) const { return m_patchX[i]; }
    double patchY(int i) const { return m_patchY[i]; }
    int32_t patchShape(int i) const { return m_patchShape[i]; }
    double patchLevel() const { return m_patchLevel; }
    int32_t checkCalibrated() const { return m_checkCalibrated; }
    int32_t checkNonCalibrated() const { return m_checkNonCalibrated; }
    // The number of patterns drawn in the current method: 2, 1, or 0 with none chosen.
    int patternCount() const;
    // Pattern i's rectangle (centre minus half the extents, the extents) in single precision.
    gfx::Rect patternRect(int i) const;
    // Whether every pattern of the step lies within the room the view gives patterns now (its
    // bounds, less the shape bar in method 2), give or take a point of rounding.
    bool patternsFit() const;

  private:
    // The one place the state changes; traces "[old] -> [new]" (base::tracef).
    void setState(int32_t state);
    void endStep();
    void placeSecondPattern();
    double usableHeight(const gfx::Rect& bounds) const;

    // Our own.
    QATestFlowHost& host_;
    // Fixed names: the test's fields of the view.
    int32_t m_method = kQAMethodNone;
    int32_t m_state = kQAStateNotStarted;
    int32_t m_answer = 0;
    int32_t m_patchCnt = 0;
    int32_t m_numPatches = 20;
    gfx::Point m_touchPoint;
    bool m_isCalibratedPattern = false;
    double m_patchDiam = 100.0;
    double m_patchDiamV[2] = {0, 0};
    double m_patchDiamH[2] = {0, 0};
    double m_patchX[2] = {0, 0};
    double m_patchY[2] = {0, 0};
    int32_t m_patchShape[2] = {0, 0};
    double m_patchLevel = 0;
    int32_t m_checkCalibrated = 0;
    int32_t m_checkNonCalibrated = 0;
};

}  // namespace service
