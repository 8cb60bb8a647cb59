// The adjust field of the calibration screen: three grey patches one level below, at and one
// above the level being matched, each with a reference square of the step's 2x2 dither, the
// middle one framed in red. The view's background is clear, so the screen's black shows in
// the side patches' margins and where a patch is not drawn.
#pragma once

#include <cstdint>

#include "platform/ui/view.h"
#include "service/calibration/AdjustFieldPainting.h"

namespace service {

class AdjustFieldView : public ui::View {
  public:
    explicit AdjustFieldView(const gfx::Rect& frame = {});

    // The level being matched; marks the field for redrawing.
    void setPatternLevel(float level);
    // The two levels of the reference dither (the caller asks for the redraw).
    void setDitherPatternLevel1(float level1, float level2);
    void setCalibrationPointIndex(int32_t step);

    float m_Level() const { return state_.level; }
    float m_Level1() const { return state_.level1; }
    float m_Level2() const { return state_.level2; }
    int32_t calibrationPointIndex() const { return state_.step; }

  protected:
    void drawRect(const gfx::Rect& rect) override;

  private:
    // Our own: the fixed fields m_Level, m_Level1, m_Level2 and calibrationPointIndex.
    AdjustFieldState state_;
};

}  // namespace service
