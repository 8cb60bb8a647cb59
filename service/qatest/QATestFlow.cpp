/*
 * Runs the QA test as a state machine. Touch and button events enter processEvent, which moves
 * through the method choice, the testing steps and the results, calling the host for each visible
 * change. For each step, preparePatterns picks the base grey level, alternates calibrated and
 * non-calibrated steps, and draws random shapes and places through getDimAndPosWithIndex. In
 * method 1 it keeps redrawing pattern 1 while it overlaps pattern 0. The scoring methods count
 * correct answers per kind of step, and endStep advances the counter and finishes once it reaches
 * m_numPatches. The per-pattern arrays hold the placement, which patternRect and patternsFit read
 * back.
 */
#include "service/qatest/QATestFlow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/base/log.h"
#include "platform/base/random.h"

namespace service {
namespace {

// Same area as a disk of the size: the ovals are s·√½ by s/√½.
constexpr double kOvalRatio = 0.7071067811865476;

// How far a pattern's rectangle may reach past the view and still count as inside: its
// centre and extents are not whole points.
constexpr float kPatternRounding = 1;

// Names for the state trace in setState; any other code prints "?".
const char* stateName(int32_t state) {
    switch (state) {
        case kQAStateNotStarted:
            return "not started";
        case kQAStateMethodChoice:
            return "method choice";
        case kQAStateTesting:
            return "testing";
        case kQAStateFinished:
            return "finished";
        default:
            return "?";
    }
}

}  // namespace

double qaBaseLevel(int32_t patchCnt, int32_t numPatches) {
    // Steps 2k and 2k + 1 share a level, one calibrated and one not. With 20 patches d = 9, so the
    // cosine runs from 1 at k = 0 to −1 at k = 9, giving levels from 1 down to 0. The 0.15 power
    // keeps the sign but pushes magnitudes toward 1, so levels crowd near white and black.
    // Example: k = 3 gives cos(π/3) = 0.5, 0.5^0.15 ≈ 0.901 and a level of about 0.950.
    const int32_t k = patchCnt / 2;
    const int32_t d = numPatches / 2 - 1;
    const double c = std::cos(k * std::numbers::pi / d);
    const double s = c >= 0 ? 1.0 : -1.0;
    return 0.5 + 0.5 * s * std::pow(std::fabs(c), 0.15);
}

double qaPatternLevel(double baseLevel) {
    return baseLevel <= 0.5 ? baseLevel + 4.0 / 255.0 : baseLevel - 2.0 / 255.0;
}

int32_t qaAnswerForShape(int32_t shape) {
    switch (shape) {
        case kShapeHorizontalOval:
            return kAnswerHorizontalOval;
        case kShapeVerticalOval:
            return kAnswerVerticalOval;
        case kShapeDisk:
            return kAnswerDisk;
        default:
            return -1;
    }
}

void QATestFlow::setState(int32_t state) {
    if (state != m_state)
        base::tracef("QA test [%s] -> [%s]", stateName(m_state), stateName(state));
    m_state = state;
}

void QATestFlow::initQATest() {
    m_patchCnt = 0;
    m_numPatches = 20;
    m_method = kQAMethodNone;
    // The state is forced back to not started so that the "start" event below is accepted whatever
    // state the flow was in.
    setState(kQAStateNotStarted);
    processEvent("start");
}

void QATestFlow::processEvent(std::string_view event) {
    if (m_state == kQAStateNotStarted && event == "start") {
        host_.prepareMethodChoice();
        setState(kQAStateMethodChoice);
    } else if (m_state == kQAStateMethodChoice && event == "buttonPressed") {
        setState(kQAStateTesting);
        m_patchCnt = 0;
        m_checkCalibrated = 0;
        m_checkNonCalibrated = 0;
        host_.cleanupMethodChoice();
        if (m_method == kQAMethod1) {
            host_.prepareMethod1();
        } else if (m_method == kQAMethod2) {
            host_.prepareMethod2();
        }
        preparePatterns();
    } else if (m_state == kQAStateTesting) {
        if (event == "tap" && (m_method == kQAMethod1 || m_method == kQAMethod2)) {
            processUserInputMethod1();
            endStep();
        } else if (event == "buttonPressed" && m_method == kQAMethod2) {
            processUserInputMethod2();
            endStep();
        }
    } else if (m_state == kQAStateFinished && event == "tap") {
        // The results invite a tap to start a new check: back to the method choice, where
        // the user picks the method again and "Start" resets the counters.
        host_.cleanupShowResults();
        m_method = kQAMethodNone;
        setState(kQAStateMethodChoice);
        host_.prepareMethodChoice();
    }
    host_.requestRedraw();
}

void QATestFlow::endStep() {
    ++m_patchCnt;
    // The counter is incremented before the check, so with 20 patches steps 0..19 are shown and
    // the twentieth answer ends the test. Results are sent once, on that transition.
    if (m_patchCnt == m_numPatches) {
        setState(kQAStateFinished);
        if (m_method == kQAMethod1) {
            host_.cleanupMethod1();
        } else {
            // Any method other than method 1 gets method 2's cleanup.
            host_.cleanupMethod2();
        }
        host_.prepareShowResults(resultsText());
        host_.processResults(m_checkCalibrated, m_checkNonCalibrated);
    } else {
        preparePatterns();
    }
}

void QATestFlow::touchesEnded(gfx::Point point) {
    m_touchPoint = point;
    base::log("tap");
    processEvent("tap");
}

void QATestFlow::setMethod(int32_t tag) {
    m_method = tag;
    base::log("buttonPressed");
    processEvent("buttonPressed");
}

void QATestFlow::setAnswer(int32_t tag) {
    m_answer = tag;
    base::log("buttonPressed");
    processEvent("buttonPressed");
}

void QATestFlow::preparePatterns() {
    // Even steps use the calibration and odd steps do not; with qaBaseLevel's pairing, each level
    // is shown once each way.
    m_isCalibratedPattern = m_patchCnt % 2 == 0;
    m_patchLevel = qaBaseLevel(m_patchCnt, m_numPatches);

    int32_t shapes[3] = {kShapeHorizontalOval, kShapeVerticalOval, kShapeDisk};
    // randomWithMin(0, 2) lies in [0, 3), and the cast truncates it to 0, 1 or 2; the clamp keeps
    // the index within the array.
    const int first = std::clamp(static_cast<int>(randomWithMin(0, 2)), 0, 2);
    m_patchShape[0] = shapes[first];
    if (m_method == kQAMethod1) {
        // Shifts the shapes after the first pick down over it, removing it from the first two
        // slots, so pattern 1 always differs from pattern 0. Example: first = 0 leaves {vertical
        // oval, disk} to pick from.
        std::copy(shapes + first + 1, shapes + 3, shapes + first);
        const int second = std::clamp(static_cast<int>(randomWithMin(0, 1)), 0, 1);
        m_patchShape[1] = shapes[second];
    }

    m_patchDiam = 100.0;
    getDimAndPosWithIndex(0, m_patchShape[0], 100);
    if (m_method == kQAMethod1)
        placeSecondPattern();

    if (m_method == kQAMethod2) {
        host_.stepStarted(m_patchCnt);
    } else if (m_method == kQAMethod1) {
        host_.stepStarted(m_patchCnt, m_patchShape[0]);
    }
}

void QATestFlow::placeSecondPattern() {
    const auto size = static_cast<int32_t>(m_patchDiam);
    getDimAndPosWithIndex(1, m_patchShape[1], size);
    int retries = 0;
    while (patternsOverlap(m_patchX[0], m_patchY[0], m_patchDiamH[0], m_patchDiamV[0], m_patchX[1],
                           m_patchY[1], m_patchDiamH[1], m_patchDiamV[1])) {
        // Each pass redraws pattern 1's extents and centre. After kQAMaxOverlapRetries redraws,
        // the loop stops drawing and places pattern 1 deterministically.
        if (retries == kQAMaxOverlapRetries) {
            // The view cannot be trusted to hold both apart: take the corner of pattern 1's
            // range of centres farthest from pattern 0, which separates them most.
            const gfx::Rect b = host_.placementBounds();
            const double h = m_patchDiamH[1];
            const double v = m_patchDiamV[1];
            // These are the bounds of pattern 1's centre that keep its box inside the room, the
            // same range getDimAndPosWithIndex draws from.
            const double left = b.x() + h / 2;
            const double right = b.x() + b.width() - h / 2;
            const double top = b.y() + v / 2;
            const double bottom = b.y() + usableHeight(b) - v / 2;
            m_patchX[1] =
                std::fabs(left - m_patchX[0]) >= std::fabs(right - m_patchX[0]) ? left : right;
            m_patchY[1] =
                std::fabs(top - m_patchY[0]) >= std::fabs(bottom - m_patchY[0]) ? top : bottom;
            base::logf("Pattern 2 placed as far from pattern 1 as the view allows after %d tries",
                       retries);
            return;
        }
        base::log("Pattern 2 recalculation because of overlap with pattern 1");
        getDimAndPosWithIndex(1, m_patchShape[1], size);
        ++retries;
    }
}

double QATestFlow::usableHeight(const gfx::Rect& bounds) const {
    // Method 2 keeps patterns above the button bar; with no method chosen the usable height is 0.
    if (m_method == kQAMethod1)
        return bounds.height();
    if (m_method == kQAMethod2)
        return bounds.height() - kQAButtonBarHeight;
    return 0;
}

void QATestFlow::getDimAndPosWithIndex(int index, int32_t shape, int32_t size) {
    if (index < 0 || index > 1)
        return;
    const double s = size;
    double h = s;
    double v = s;
    // Ovals keep the disk's area, h · v = s²; for s = 100 a vertical oval is about 70.71 wide and
    // 141.42 tall.
    if (shape == kShapeVerticalOval) {
        h = s * kOvalRatio;
        v = s / kOvalRatio;
    } else if (shape == kShapeHorizontalOval) {
        h = s / kOvalRatio;
        v = s * kOvalRatio;
    }
    m_patchDiamH[index] = h;
    m_patchDiamV[index] = v;
    const gfx::Rect b = host_.placementBounds();
    // Centres are drawn so the box stays in the room. Because randomWithMin can return up to one
    // more than its max, a box can reach up to one point past the right or bottom edge.
    m_patchX[index] = randomWithMin(b.x() + h / 2, b.x() + b.width() - h / 2);
    m_patchY[index] = randomWithMin(b.y() + v / 2, b.y() + usableHeight(b) - v / 2);
}

double QATestFlow::randomWithMin(double min, double max) {
    // random32 divided by 2^32 gives u in [0, 1). Scaling by max − min + 1 lets truncation give
    // each whole number from min to max over an equal width. Example: min 0 and max 2 give [0, 3).
    const double u = base::random32() / 4294967296.0;
    return (max - min + 1) * u + min;
}

bool QATestFlow::patternsOverlap(double x0, double y0, double h0, double v0, double x1, double y1,
                                 double h1, double v1) {
    // Boxes overlap only if they do so on both axes: the centre distance, truncated to whole
    // points, must be under half the summed extents. Two 100-point disks 99.9 apart truncate to 99
    // and overlap; 100 apart they do not.
    return std::fabs(std::trunc(y0 - y1)) < (v0 + v1) / 2 &&
           std::fabs(std::trunc(x0 - x1)) < (h0 + h1) / 2;
}

void QATestFlow::processUserInputMethod1() {
    // Scores only taps inside pattern 0's bounding rectangle, not its exact outline. A miss scores
    // nothing but still ends the step.
    if (!patternRect(0).contains(m_touchPoint))
        return;
    if (m_isCalibratedPattern) {
        ++m_checkCalibrated;
    } else {
        ++m_checkNonCalibrated;
    }
}

void QATestFlow::processUserInputMethod2() {
    // The question-mark tag 0 never equals the answer for a shape, so it scores nothing.
    if (m_answer != qaAnswerForShape(m_patchShape[0]))
        return;
    if (m_isCalibratedPattern) {
        ++m_checkCalibrated;
    } else {
        ++m_checkNonCalibrated;
    }
}

std::string QATestFlow::resultsText() const {
    char text[160];
    // Each kind of step makes up half the steps, so both denominators are m_numPatches / 2, which
    // is 10 for 20.
    std::snprintf(
        text, sizeof text,
        "Calibrated pattern detection: %d / %d\nNon-calibrated pattern detection: %d / %d",
        m_checkCalibrated, m_numPatches / 2, m_checkNonCalibrated, m_numPatches / 2);
    return text;
}

int QATestFlow::patternCount() const {
    if (m_method == kQAMethod1)
        return 2;
    if (m_method == kQAMethod2)
        return 1;
    return 0;
}

gfx::Rect QATestFlow::patternRect(int i) const {
    return {static_cast<float>(m_patchX[i] - m_patchDiamH[i] / 2),
            static_cast<float>(m_patchY[i] - m_patchDiamV[i] / 2),
            static_cast<float>(m_patchDiamH[i]), static_cast<float>(m_patchDiamV[i])};
}

bool QATestFlow::patternsFit() const {
    const gfx::Rect b = host_.placementBounds();
    // insetBy with negative amounts grows the room by one point on every side.
    const gfx::Rect room = gfx::Rect(b.x(), b.y(), b.width(), static_cast<float>(usableHeight(b)))
                               .insetBy(-kPatternRounding, -kPatternRounding);
    // With no method chosen there are no patterns, and the check passes.
    for (int i = 0; i < patternCount(); ++i) {
        const gfx::Rect r = patternRect(i);
        if (r.minX() < room.minX() || r.minY() < room.minY() || r.maxX() > room.maxX() ||
            r.maxY() > room.maxY())
            return false;
    }
    return true;
}

}  // namespace service
